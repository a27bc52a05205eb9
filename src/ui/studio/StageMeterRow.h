#pragma once

#include "playback/tap/StageLevelMeasurement.h"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace vesk {

// One stage of the studio's signal path: its name, then for the left and
// the right channel a bar of the sample peak (linear in amplitude, full at
// full scale) and the peak and true peak in decibels, red while that
// channel clips.
class StageMeterRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLabelWidth = 90;
    static constexpr int kLevelTextWidth = 150;
    static constexpr int kBarSteps = 1000;

    StageMeterRow(const QString& stage, QWidget* parent = nullptr);

    void setLevels(const tap::StageLevel& left, const tap::StageLevel& right);

    QProgressBar* bar(int channel) const { return m_bars[channel]; }
    QLabel* levelText(int channel) const { return m_texts[channel]; }
    bool showsClipping(int channel) const { return m_clipping[channel]; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintTexts();

    QProgressBar* m_bars[2] = {};
    QLabel* m_texts[2] = {};
    bool m_clipping[2] = {false, false};
};

} // namespace vesk
