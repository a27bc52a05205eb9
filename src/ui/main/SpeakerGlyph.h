#pragma once

#include <QWidget>

namespace vesk {

// A small speaker symbol, silent or with three sound waves, drawn in the
// palette's secondary text colour.
class SpeakerGlyph : public QWidget {
    Q_OBJECT
public:
    SpeakerGlyph(int waves, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_waves;
};

} // namespace vesk
