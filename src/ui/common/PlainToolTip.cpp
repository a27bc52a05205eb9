/*
 * Turns plain text into escaped rich text for a tooltip, with the tag chosen by whether lines may
 * wrap.
 */
#include "ui/common/PlainToolTip.h"

#include <QWidget>

namespace vesk {

QString plainToolTip(const QString& text, ToolTipLines lines)
{
    // Without this, an empty text would still yield the tags, which is not an empty tooltip
    // string.
    if (text.isEmpty())
        return {};
    if (lines == ToolTipLines::wrapped)
        return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void setPlainToolTip(QWidget& widget, const QString& text, ToolTipLines lines)
{
    widget.setToolTip(plainToolTip(text, lines));
    widget.setAccessibleDescription(text);
}

} // namespace vesk
