/*
 * Wraps plain text to the width a layout gives it and reports the height those lines need. The
 * constructor turns the text edit into a label-like box without frame or scroll bars. A change of
 * text or of the laid-out size calls updateGeometry, so the parent layout asks heightForWidth
 * again.
 */
#include "ui/common/WrappedSelectableText.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

#include <cmath>
#include <memory>

namespace vesk {

WrappedSelectableText::WrappedSelectableText(QWidget* parent)
    : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Reached by a click, as a selectable label is; Tab passes it by.
    setFocusPolicy(Qt::ClickFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(0);
    // Drawn on the window's background, like the labels beside it.
    viewport()->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Rewrapping changes the document's size without setText being called, so the layout is told
    // here as well.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
        [this] { updateGeometry(); });
}

void WrappedSelectableText::setText(const QString& text)
{
    // Setting the same text again would drop the user's selection, so equal text returns early.
    if (text == toPlainText())
        return;
    setPlainText(text);
    updateGeometry();
}

int WrappedSelectableText::heightForWidth(int width) const
{
    const int frame = 2 * frameWidth();
    // Measured on a clone, so that trying out a width leaves the shown document's layout alone.
    const std::unique_ptr<QTextDocument> laidOut(document()->clone());
    laidOut->setDefaultFont(font());
    // At least 1, because a text width of -1 would turn wrapping off.
    laidOut->setTextWidth(std::max(1, width - frame));
    // Rounded up so the last line is not cut: 31.2 becomes 32.
    return int(std::ceil(laidOut->size().height())) + frame;
}

QSize WrappedSelectableText::sizeHint() const
{
    const int width = std::max(minimumSizeHint().width(), this->width());
    return {width, heightForWidth(width)};
}

QSize WrappedSelectableText::minimumSizeHint() const
{
    return {fontMetrics().averageCharWidth() * 4, fontMetrics().height()};
}

} // namespace vesk

#include "moc_WrappedSelectableText.cpp"
