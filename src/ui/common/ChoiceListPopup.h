#pragma once

#include <QFrame>
#include <QList>
#include <QString>

#include <functional>

class QLineEdit;
class QListWidget;
class QMenu;

namespace vesk {

// A long menu as a popup: a filter field over a list in one column that
// scrolls, instead of a menu in columns across the screen. Typing filters
// (each word typed must appear in an item, ignoring case and accents), the
// arrow and page keys move, Return chooses, Escape closes; a click chooses.
// Every item keeps its whole text (shortened in the middle only where the
// screen is too narrow, whole in its tooltip).
//
// Menus of up to kLongMenuItems items stay ordinary menus: the functions
// below decide, so that every menu of the program draws the line at the
// same count.
class ChoiceListPopup : public QFrame {
    Q_OBJECT
public:
    // One item: its text as the menu would show it, and what choosing it
    // does.
    struct Choice {
        QString text;
        std::function<void()> choose;
    };

    static constexpr int kLongMenuItems = 25;
    // Rows shown at once before the list scrolls.
    static constexpr int kVisibleRows = 18;

    explicit ChoiceListPopup(QList<Choice> choices, QWidget* parent = nullptr);

    static bool isLong(qsizetype count) { return count > kLongMenuItems; }

    // Opens with its top left at `globalPosition`, moved as little as needed
    // to lie on that screen, with the keyboard in the filter field. It goes
    // once closed.
    void popup(const QPoint& globalPosition);

    // Adds `choices` to `menu` under `title`: a submenu while they are few
    // (holding only `noChoicesText`, disabled, when there are none and it is
    // given); while they are many an item of that title that opens the
    // popup beside the menu.
    static void addChoices(QMenu* menu, const QString& title, QList<Choice> choices,
        const QString& noChoicesText = {});
    // Fills `menu` with `choices` as ordinary items (`noChoicesText` as
    // above).
    static void fillMenu(QMenu* menu, const QList<Choice>& choices, const QString& noChoicesText = {});
    // Opens the popup under `anchor` (a button whose choices are many).
    static ChoiceListPopup* openUnder(QWidget* anchor, QList<Choice> choices);

    QLineEdit* filterField() const { return m_filter; }
    QListWidget* list() const { return m_list; }
    // The texts the filter leaves, in order.
    QStringList shownTexts() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFilter(const QString& text);
    void chooseRow(int row);
    QSize preferredSize(const QRect& screen) const;

    QList<Choice> m_choices;
    QList<QString> m_foldedTexts;
    QLineEdit* m_filter;
    QListWidget* m_list;
};

} // namespace vesk
