/*
 * Offers a list of choices with a filter field, either as a popup or, when the list is short, as a
 * plain submenu. addChoices and openUnder are the ways in; both popup routes construct the widget
 * and then call popup(), which sizes, places and focuses it. List rows, m_choices and
 * m_foldedTexts share one index: filtering hides rows but never removes or reorders them. Clicks
 * and Enter both end in chooseRow, which closes the popup before running the choice.
 */
#include "ui/common/ChoiceListPopup.h"

#include "ui/common/SecondaryText.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace vesk {

namespace {

constexpr int kMargin = 6;
constexpr int kMinimumWidth = 240;
// Room an item's text leaves around itself in the list.
constexpr int kItemPadding = 16;
constexpr int kRowPadding = 3;

// A text as the filter compares it: case folded, accents dropped ("Ärzte"
// is found by "arz").
QString folded(const QString& text)
{
    // Form D splits "Ä" into "A" and a combining mark, which the next step drops. A letter with no
    // such decomposition, like "ø", stays as it is and must be typed as such.
    QString decomposed = text.normalized(QString::NormalizationForm_D);
    decomposed.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    return decomposed.toCaseFolded();
}

// Rows as roomy as a menu's, so that a long list reads like one.
class RoomyRows : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(2 * kRowPadding, 2 * kRowPadding);
    }
};

// A menu takes a single ampersand as the mark of a shortcut letter, so "R&B" is passed as "R&&B"
// to be shown whole.
QString menuText(const QString& text)
{
    return QString(text).replace(u'&', QStringLiteral("&&"));
}

} // namespace

ChoiceListPopup::ChoiceListPopup(QList<Choice> choices, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , m_choices(std::move(choices))
    , m_filter(new QLineEdit(this))
    , m_list(new QListWidget(this))
{
    // The popup is made with new and frees itself once closed, so nothing may rely on a pointer to
    // it after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(kMargin);

    m_filter->setPlaceholderText(QStringLiteral("Filter"));
    m_filter->setAccessibleName(QStringLiteral("Filter"));
    m_filter->setClearButtonEnabled(true);
    followSecondaryText(m_filter);
    m_filter->installEventFilter(this);
    column->addWidget(m_filter);

    m_list->setAccessibleName(QStringLiteral("Choices"));
    m_list->setUniformItemSizes(true);
    m_list->setItemDelegate(new RoomyRows(m_list));
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The keys stay in the filter field, which hands the list its moves.
    m_list->setFocusPolicy(Qt::NoFocus);
    // Without tracking, the entered signal connected below would come only while a mouse button is
    // held, and the current row would not follow the pointer.
    m_list->setMouseTracking(true);
    m_list->viewport()->setMouseTracking(true);
    m_foldedTexts.reserve(m_choices.size());
    for (const Choice& choice : std::as_const(m_choices)) {
        auto* item = new QListWidgetItem(choice.text, m_list);
        item->setToolTip(choice.text);
        // Folded once here, in row order, so that each keystroke folds only the typed text.
        m_foldedTexts.append(folded(choice.text));
    }
    column->addWidget(m_list, 1);

    connect(m_filter, &QLineEdit::textChanged, this, &ChoiceListPopup::applyFilter);
    connect(m_list, &QListWidget::entered, this,
        [this](const QModelIndex& index) { m_list->setCurrentRow(index.row()); });
    connect(m_list, &QListWidget::clicked, this, [this](const QModelIndex& index) { chooseRow(index.row()); });
    // Makes the first row current from the start, so Enter works before anything is typed.
    applyFilter(QString());
}

void ChoiceListPopup::popup(const QPoint& globalPosition)
{
    const QScreen* screen = QGuiApplication::screenAt(globalPosition);
    // A point may lie on no screen, for instance in a gap between monitors.
    if (!screen)
        screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    // The minimum size counts here because openUnder uses it to make the popup at least as wide as
    // its anchor.
    resize(preferredSize(available).expandedTo(minimumSize()));
    move(globalPosition);
    show();
    // Once shown, with whatever frame the window system gives it.
    const QRect frame = frameGeometry();
    // On a screen spanning 0 to 1919, a 300-pixel frame at x = 1700 is moved to 1620. The inner
    // max keeps the upper bound from falling below the lower one, as std::clamp requires; a frame
    // larger than the screen then starts at its left or top edge.
    const int x = std::clamp(frame.x(), available.left(), std::max(available.left(), available.right() + 1 - frame.width()));
    const int y = std::clamp(frame.y(), available.top(), std::max(available.top(), available.bottom() + 1 - frame.height()));
    if (x != frame.x() || y != frame.y())
        move(pos() + QPoint(x - frame.x(), y - frame.y()));
    m_filter->setFocus(Qt::PopupFocusReason);
}

QSize ChoiceListPopup::preferredSize(const QRect& screen) const
{
    const QFontMetrics metrics = m_list->fontMetrics();
    int textWidth = 0;
    for (const Choice& choice : m_choices)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(choice.text));
    const int listFrame = 2 * m_list->frameWidth();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
    const int chrome = 2 * (kMargin + frameWidth());
    // The widest text decides, between 240 pixels and two thirds of the screen: at most 1280 on a
    // 1920-pixel one. Longer texts are elided in the middle and readable in full in their
    // tooltips.
    const int width = std::clamp(textWidth + kItemPadding + listFrame + scrollBar + chrome,
        std::min(kMinimumWidth, screen.width()), std::max(kMinimumWidth, screen.width() * 2 / 3));

    const int rowHeight = m_list->count() > 0 ? m_list->sizeHintForRow(0) : metrics.height();
    // An empty list still gets the height of one row.
    const int rows = std::clamp(int(m_choices.size()), 1, kVisibleRows);
    const int height = chrome + m_filter->sizeHint().height() + kMargin + rows * rowHeight + listFrame;
    return {std::min(width, screen.width()), std::min(height, screen.height())};
}

QStringList ChoiceListPopup::shownTexts() const
{
    QStringList texts;
    for (int row = 0; row < m_list->count(); ++row) {
        if (!m_list->isRowHidden(row))
            texts.append(m_list->item(row)->text());
    }
    return texts;
}

void ChoiceListPopup::applyFilter(const QString& text)
{
    // Each typed word must occur somewhere in the text, in any order: "usb ana" finds "Analog
    // USB". An empty filter yields no words, so all rows are shown.
    const QStringList words = folded(text).split(u' ', Qt::SkipEmptyParts);
    int first = -1;
    for (int row = 0; row < m_list->count(); ++row) {
        const QString& candidate = m_foldedTexts.at(row);
        const bool shown = std::all_of(words.cbegin(), words.cend(),
            [&candidate](const QString& word) { return candidate.contains(word); });
        m_list->setRowHidden(row, !shown);
        if (shown && first < 0)
            first = row;
    }
    // When nothing matches, -1 leaves no current row, and chooseRow then ignores Enter.
    m_list->setCurrentRow(first);
    m_list->scrollToTop();
}

void ChoiceListPopup::chooseRow(int row)
{
    if (row < 0 || row >= m_choices.size() || m_list->isRowHidden(row))
        return;
    // Copied out of m_choices because closing leads to this popup's deletion, which may happen
    // while the choice is still running, for example in a dialog's event loop.
    const std::function<void()> choose = m_choices.at(row).choose;
    // Closed first: what the choice does may open a window of its own.
    close();
    if (choose)
        choose();
}

bool ChoiceListPopup::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_filter && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // Returning true afterwards keeps the field from handling the same key too.
            QCoreApplication::sendEvent(m_list, event);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            chooseRow(m_list->currentRow());
            return true;
        case Qt::Key_Escape:
            close();
            return true;
        default: break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void ChoiceListPopup::fillMenu(QMenu* menu, const QList<Choice>& choices, const QString& noChoicesText)
{
    for (const Choice& choice : choices) {
        QAction* action = menu->addAction(menuText(choice.text));
        // The action holds its own copy of the function, so the list passed in need not outlive
        // this call.
        connect(action, &QAction::triggered, menu, [choose = choice.choose] {
            if (choose)
                choose();
        });
    }
    if (choices.isEmpty() && !noChoicesText.isEmpty())
        menu->addAction(noChoicesText)->setEnabled(false);
}

void ChoiceListPopup::addChoices(QMenu* menu, const QString& title, QList<Choice> choices,
    const QString& noChoicesText)
{
    if (!isLong(choices.size())) {
        fillMenu(menu->addMenu(title), choices, noChoicesText);
        return;
    }
    QAction* opener = menu->addAction(title);
    // The lambda keeps the choices and hands each new popup a copy, so the entry can be triggered
    // again. The popup's parent is the menu's parent, so its life is not tied to the menu's.
    connect(opener, &QAction::triggered, menu, [menu, opener, choices = std::move(choices)] {
        const QPoint beside = menu->mapToGlobal(menu->actionGeometry(opener).topRight());
        (new ChoiceListPopup(choices, menu->parentWidget()))->popup(beside);
    });
}

ChoiceListPopup* ChoiceListPopup::openUnder(QWidget* anchor, QList<Choice> choices)
{
    auto* popup = new ChoiceListPopup(std::move(choices), anchor);
    // Must precede popup(), which reads the minimum size when it sizes the window.
    popup->setMinimumWidth(anchor->width());
    popup->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
    return popup;
}

} // namespace vesk

#include "moc_ChoiceListPopup.cpp"
