#pragma once

#include <QLabel>

namespace vesk {

// The store's status line under the sidebar: plain text wrapped on at most
// two lines, the second one shortened with an ellipsis when the text is
// longer; the whole text is its tooltip. It leaves room above its first
// line for a capital's accent (AccentRoom.h).
class PodcastStatusLine : public QLabel {
    Q_OBJECT
public:
    static constexpr int kMaximumLines = 2;

    explicit PodcastStatusLine(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return m_fullText; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int linesHeight() const;
    void relayout();

    QString m_fullText;
};

} // namespace vesk
