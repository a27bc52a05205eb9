#pragma once

#include "analysis/VeskWaveformEnvelope.h"

#include <QWidget>

#include <optional>

namespace vesk {

// One file's peak envelope as a row of bars, with the play position as a
// line and the A and B loop points as thinner lines, all in the text
// colour. Times are seconds of the file the envelope covers. It keeps no
// state of its own beyond what it is given and a press in progress: a
// press, each drag position and the release report where they are
// (scrubbed), bracketed by scrubBegan and scrubEnded; the wheel reports
// a step from the last given position (scrubbed only).
class VeskWaveformView : public QWidget {
    Q_OBJECT
public:
    explicit VeskWaveformView(QWidget* parent = nullptr);

    void setEnvelope(const VeskWaveformEnvelope& envelope);
    void setPositions(double progress, std::optional<double> loopA, std::optional<double> loopB);
    const VeskWaveformEnvelope& envelope() const { return m_envelope; }
    double progress() const { return m_progress; }
    std::optional<double> loopA() const { return m_loopA; }
    std::optional<double> loopB() const { return m_loopB; }
    bool isDragging() const { return m_dragging; }

    QSize sizeHint() const override { return {600, 280}; }

Q_SIGNALS:
    void scrubBegan();
    void scrubbed(double seconds);
    void scrubEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void scrubTo(double x);

    VeskWaveformEnvelope m_envelope;
    double m_progress = 0;
    std::optional<double> m_loopA;
    std::optional<double> m_loopB;
    bool m_dragging = false;
};

} // namespace vesk
