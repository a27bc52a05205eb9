#include "ui/common/InlineRenameField.h"

#include "support/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

struct Outcome {
    int commits = 0;
    int cancels = 0;
};

// Opening focuses the field with its text selected, so typing replaces
// the name; Return commits; Escape cancels, and the focus leaving after a
// cancel commits nothing; the focus leaving after an edit commits.
TEST(InlineRenameField, ReturnCommitsEscapeCancelsFocusLossCommits)
{
    QWidget window;
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    auto* field = new InlineRenameField(QStringLiteral("Playlist Name"), QStringLiteral("Old"), &window);
    Outcome outcome;
    QObject::connect(field, &InlineRenameField::committed, [&] { ++outcome.commits; });
    QObject::connect(field, &InlineRenameField::cancelled, [&] { ++outcome.cancels; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Playlist Name"));

    QTest::keyClicks(field, QStringLiteral("New"));
    EXPECT_EQ(field->text(), QStringLiteral("New"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(outcome.commits, 1);

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(outcome.cancels, 1);
    other->setFocus();
    EXPECT_EQ(outcome.commits, 1);

    field->setFocus();
    QTest::keyClick(field, Qt::Key_X);
    other->setFocus();
    EXPECT_EQ(outcome.commits, 2);

    field->setBoundText(QStringLiteral("From outside"));
    EXPECT_EQ(field->text(), QStringLiteral("From outside"));
}

} // namespace
} // namespace vesk
