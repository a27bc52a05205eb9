#include "ui/common/PlainToolTip.h"

namespace vesk {

QString plainToolTip(const QString& text, ToolTipLines lines)
{
    if (lines == ToolTipLines::wrapped)
        return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace vesk
