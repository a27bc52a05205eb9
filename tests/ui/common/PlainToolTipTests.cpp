#include "ui/common/ElidedLabel.h"
#include "ui/common/PlainToolTip.h"

#include <QAccessible>
#include <QLabel>

#include <gtest/gtest.h>

namespace vesk {
namespace {

QString spokenDescription(QWidget& widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&widget);
    return accessible ? accessible->text(QAccessible::Description) : QStringLiteral("(none)");
}

// A screen reader reads a plain tooltip's text, never the markup that keeps
// the tooltip plain; a widget without text has neither a tooltip nor a
// description (an empty tooltip frame would show as an empty bubble).
TEST(PlainToolTip, AssistiveToolsReadTheTextNotTheMarkup)
{
    const struct {
        QString text;
        ToolTipLines lines;
    } cases[] = {
        {QStringLiteral("<b>Rock & Roll</b> Radio"), ToolTipLines::asWritten},
        {QStringLiteral("Öffentliche <Feed> & Co"), ToolTipLines::wrapped},
        {QStringLiteral("/music/a<b>.flac"), ToolTipLines::asWritten},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ElidedLabel label(Qt::ElideRight);
        label.setFullText(c.text);
        setPlainToolTip(label, c.text, c.lines);
        EXPECT_EQ(spokenDescription(label), c.text);
        EXPECT_TRUE(label.toolTip().contains(c.text.toHtmlEscaped()));

        setPlainToolTip(label, QString(), c.lines);
        EXPECT_TRUE(label.toolTip().isEmpty());
        EXPECT_TRUE(spokenDescription(label).isEmpty());
    }
}

} // namespace
} // namespace vesk
