/*
 * Checks that utility windows are kept one per key: presenting an open key again reuses its
 * window, while closing forgets the key and a later present builds new content. The fixture counts
 * how often content is built, which tells reuse from rebuilding. Closed windows are deleted
 * through deferred events, so the tests deliver those events before expecting a window to be gone.
 * The last two tests cover the size calculation and the table of window kinds without opening a
 * window.
 */
#include "app/UtilityWindowPresenter.h"

#include "app/UtilityWindowContents.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

class UtilityWindows : public ::testing::Test {
protected:
    void TearDown() override
    {
        presenter.closeAll();
        // Closing only schedules deletion; delivering those events here keeps one test's windows
        // from lingering into the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Content that counts how often it was built.
    std::function<QWidget*()> content(const QString& text)
    {
        // The count rises when the presenter calls the function, not when the test makes it, so a
        // factory that is passed but not used leaves built unchanged.
        return [this, text] {
            ++built;
            return new QLabel(text);
        };
    }

    UtilityWindowPresenter presenter;
    int built = 0;
};

TEST_F(UtilityWindows, OneWindowPerKeyKeepsItsFirstTitleSizeAndContent)
{
    presenter.present(QStringLiteral("converter"), QStringLiteral("First"), content(QStringLiteral("one")), 400, 300);
    QPointer<QWidget> first = presenter.window(QStringLiteral("converter"));
    ASSERT_TRUE(first);
    // Read back rather than assumed to be 400 x 300, because the window may have been fitted to
    // the screen.
    const QSize size = first->size();

    // Title, content and size all differ from the first call, so whichever of them was taken over
    // would show below.
    presenter.present(QStringLiteral("converter"), QStringLiteral("Second"), content(QStringLiteral("two")), 200, 100);
    EXPECT_EQ(presenter.window(QStringLiteral("converter")), first.data());
    EXPECT_EQ(first->windowTitle(), QStringLiteral("First"));
    EXPECT_EQ(first->size(), size);
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(presenter.openKeys(), QStringList{QStringLiteral("converter")});
}

TEST_F(UtilityWindows, ClosedWindowIsForgottenAndBuiltAfresh)
{
    presenter.present(QStringLiteral("converter"), QStringLiteral("Converter"), content(QStringLiteral("a")), 400, 300);
    QPointer<QWidget> first = presenter.window(QStringLiteral("converter"));
    ASSERT_TRUE(first);
    first->close();
    // The key is free as soon as the window closes, before the widget itself is deleted.
    EXPECT_EQ(presenter.window(QStringLiteral("converter")), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first) << "a closed window is released with its content";

    presenter.present(QStringLiteral("converter"), QStringLiteral("Converter"), content(QStringLiteral("a")), 400, 300);
    EXPECT_NE(presenter.window(QStringLiteral("converter")), nullptr);
    EXPECT_EQ(built, 2);

    // Closing an unknown key does nothing and leaves the open window alone.
    presenter.close(QStringLiteral("no-such-window"));
    EXPECT_EQ(presenter.openKeys(), QStringList{QStringLiteral("converter")});
}

TEST_F(UtilityWindows, CloseAllClosesEveryWindow)
{
    for (const char* key : {"about", "help", "mini-player"})
        presenter.present(QString::fromLatin1(key), QString::fromLatin1(key), content(QString()), 300, 200);
    // Guarded pointers, since closeAll may lead to the windows' deletion while the list still
    // refers to them.
    QList<QPointer<QWidget>> windows;
    for (const QString& key : presenter.openKeys())
        windows.append(presenter.window(key));
    ASSERT_EQ(windows.size(), 3);
    presenter.closeAll();
    EXPECT_TRUE(presenter.openKeys().isEmpty());
    for (const QPointer<QWidget>& window : windows)
        EXPECT_TRUE(!window || !window->isVisible());
    presenter.present(QStringLiteral("about"), QStringLiteral("About"), content(QString()), 300, 200);
    // Three windows before closeAll and one afterwards.
    EXPECT_EQ(built, 4);
}

// Ctrl+W closes the utility window in front, from whichever of its controls
// holds the focus, and the window is then forgotten; Escape, which a text
// field or a list may be using, leaves it open.
TEST_F(UtilityWindows, CtrlWClosesTheWindowInFront)
{
    presenter.present(QStringLiteral("converter"), QStringLiteral("Converter"), [] { return new QLineEdit; }, 400,
        300);
    presenter.present(QStringLiteral("about"), QStringLiteral("About"), content(QString()), 300, 200);
    QPointer<QWidget> converter = presenter.window(QStringLiteral("converter"));
    ASSERT_TRUE(converter);
    auto* field = converter->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    // The "about" window was presented last, so the converter has to be made the active one before
    // the keys are sent.
    QApplication::setActiveWindow(converter);
    field->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == converter; }));

    // Escape goes first, while the window is still there to survive it.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(presenter.window(QStringLiteral("converter")), converter.data());
    QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(presenter.window(QStringLiteral("converter")), nullptr);
    EXPECT_EQ(presenter.openKeys(), QStringList{QStringLiteral("about")}) << "only the window in front closes";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(converter);
}

TEST(UtilityWindowSize, FitsTheVisibleAreaLessTheMargin)
{
    struct Case {
        QSize requested;
        std::optional<QRect> visible;
        QSize expected;
    };
    // The margin is 48 in each direction: 775 - 48 = 727 caps the height and 1280 - 48 = 1232 the
    // width. Where nothing is left after the margin, as with 48 - 48 = 0 or 40 - 48 = -8, or where
    // no area is known, the requested size stays as it is.
    const QRect laptop(0, 25, 1280, 775);
    for (const Case& c : {
             Case{{980, 620}, laptop, {980, 620}},
             Case{{1080, 780}, laptop, {1080, 727}},
             Case{{1300, 600}, laptop, {1232, 600}},
             Case{{980, 620}, QRect(0, 0, 48, 900), {980, 620}},
             Case{{980, 620}, QRect(0, 0, 900, 40), {980, 620}},
             Case{{980, 620}, std::nullopt, {980, 620}},
         }) {
        EXPECT_EQ(fittedUtilityWindowSize(c.requested, c.visible), c.expected)
            << c.requested.width() << "x" << c.requested.height();
    }
}

TEST(UtilityWindowTable, ThirteenKeysEachOnce)
{
    QSet<QString> keys;
    for (const UtilityWindowKind& kind : utilityWindowKinds()) {
        EXPECT_FALSE(kind.title.isEmpty());
        EXPECT_GT(kind.width, 0);
        EXPECT_GT(kind.height, 0);
        keys.insert(kind.key);
    }
    // The set folds repeated keys together, so this counts distinct ones.
    EXPECT_EQ(keys.size(), 13);
    EXPECT_EQ(utilityWindowKind(QStringLiteral("professional-suite"))->title, QStringLiteral("Vesk Professional Suite"));
    EXPECT_EQ(utilityWindowKind(QStringLiteral("nope")), nullptr);
}

} // namespace
} // namespace vesk
