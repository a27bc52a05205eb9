/*
 * Builds the dialog that edits a smart playlist and keeps its widgets in step with one
 * SmartPlaylistEditorState. The constructor fills the widgets from that state and then connects
 * them, so that each change by the user is written back to it at once. The rule rows, the limit's
 * text and the enabled controls are in turn redrawn from the state by showRules(), showLimit() and
 * updateEnabled(). The library is changed only by the confirming button; cancelling drops the
 * state with the dialog.
 */
#include "ui/library/SmartPlaylistEditorView.h"

#include "library/MusicLibraryStore.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/PlayerSymbols.h"
#include "ui/library/LibrarySheetStyle.h"
#include "ui/library/SmartPlaylistRuleRow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vesk {

namespace {

// The rules take the height the other parts leave over, within these bounds; beyond that they
// scroll.
constexpr int kRulesMinimumHeight = 170;
constexpr int kRulesMaximumHeight = 300;
constexpr int kSortFieldWidth = 190;
constexpr int kDirectionWidth = 150;

QString limitText(const QString& number)
{
    return QStringLiteral("Maximum %1 tracks").arg(number);
}

QString limitText(qint64 limit)
{
    // The number is written as the user's locale groups it, so 1000 reads "1,000" in English.
    return limitText(QLocale().toString(limit));
}

// The width of the limit's text at its longest (six digits), written with
// each digit in turn: in a font whose digits differ in width, one of them
// is the widest.
int widestLimitTextWidth(const QFontMetrics& metrics)
{
    // The sample number below has six digits, so a maximum of seven digits would no longer fit the
    // width measured here.
    static_assert(SmartPlaylistEditorState::kMaximumLimit < 1000000);
    const QLocale locale;
    const QString ones = locale.toString(111111);
    const QString one = locale.toString(1);
    int widest = 0;
    for (int digit = 0; digit <= 9; ++digit) {
        // Each pass starts from a fresh copy of the ones, as replace() changes the string it is
        // called on. In English, digit 7 turns "111,111" into "777,777": the grouping marks stay
        // and are measured too.
        const QString number = QString(ones).replace(one, locale.toString(digit));
        widest = std::max(widest, metrics.horizontalAdvance(limitText(number)));
    }
    return widest + 2;
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Without this QLabel guesses the format and would render text that looks like markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

SmartPlaylistEditorView::SmartPlaylistEditorView(std::optional<QUuid> folderID, MusicLibraryStore& library,
    const std::optional<SavedPlaylist>& playlist, QWidget* parent)
    : QDialog(parent)
    , m_library(library)
    , m_state(playlist ? SmartPlaylistEditorState::forExisting(*playlist)
                       : SmartPlaylistEditorState::forNew(folderID))
{
    if (playlist)
        m_state.folderID = playlist->folderID;
    // The state has a playlist id only when an existing playlist was passed in, so the id decides
    // this heading and the text of the confirming button.
    const QString heading = m_state.playlistID ? QStringLiteral("Edit Smart Playlist")
                                               : QStringLiteral("New Smart Playlist");
    setWindowTitle(heading);
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);

    auto* title = plainLabel(heading, this);
    title->setFont(scaledFont(QApplication::font(), 17, QFont::Bold));
    column->addWidget(title);

    m_name = new QLineEdit(m_state.name, this);
    m_name->setPlaceholderText(QStringLiteral("Playlist name"));
    m_name->setAccessibleName(QStringLiteral("Playlist name"));
    column->addWidget(m_name);

    auto* matchRow = new QHBoxLayout;
    matchRow->setSpacing(8);
    matchRow->addWidget(plainLabel(QStringLiteral("Match"), this));
    m_all = new QRadioButton(QStringLiteral("all rules"), this);
    m_any = new QRadioButton(QStringLiteral("any rule"), this);
    auto* match = new QButtonGroup(this);
    match->addButton(m_all);
    match->addButton(m_any);
    (m_state.matchesAllRules ? m_all : m_any)->setChecked(true);
    matchRow->addWidget(m_all);
    matchRow->addWidget(m_any);
    matchRow->addStretch(1);
    column->addLayout(matchRow);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    // The scroll bar is always there, so the rows keep their width when an added rule makes the
    // list taller than its area.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(kRulesMinimumHeight);
    scroll->setMaximumHeight(kRulesMaximumHeight);
    m_rulesColumn = new QWidget(scroll);
    m_rulesLayout = new QVBoxLayout(m_rulesColumn);
    m_rulesLayout->setContentsMargins(6, 6, 6, 6);
    m_rulesLayout->setSpacing(10);
    // This stretch stays the last item and holds the rows at the top; showRules() counts on it
    // when it inserts them.
    m_rulesLayout->addStretch(1);
    scroll->setWidget(m_rulesColumn);
    column->addWidget(scroll, 1);

    auto* box = new QGroupBox(QStringLiteral("Result Order and Limit"), this);
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(6, 6, 6, 6);
    boxColumn->setSpacing(10);
    auto* sortRow = new QHBoxLayout;
    sortRow->setSpacing(8);
    m_sort = new QCheckBox(QStringLiteral("Sort results"), box);
    m_sort->setChecked(m_state.sortResults);
    sortRow->addWidget(m_sort);
    sortRow->addSpacing(8);
    sortRow->addWidget(plainLabel(QStringLiteral("By"), box));
    m_sortField = new QComboBox(box);
    m_sortField->setFixedWidth(kSortFieldWidth);
    m_sortField->setAccessibleName(QStringLiteral("By"));
    for (const SmartPlaylistSortField field : kAllSmartPlaylistSortFields)
        m_sortField->addItem(label(field), int(field));
    // The entry is looked up by the field stored as its data, not by position, so the order of the
    // list is free to change.
    m_sortField->setCurrentIndex(m_sortField->findData(int(m_state.sortField)));
    sortRow->addWidget(m_sortField);
    sortRow->addSpacing(8);
    sortRow->addWidget(plainLabel(QStringLiteral("Direction"), box));
    m_direction = new QComboBox(box);
    m_direction->setFixedWidth(kDirectionWidth);
    m_direction->setAccessibleName(QStringLiteral("Direction"));
    m_direction->addItem(QStringLiteral("Ascending"), true);
    m_direction->addItem(QStringLiteral("Descending"), false);
    // The indexes follow the order of the two entries added above: 0 ascending, 1 descending.
    m_direction->setCurrentIndex(m_state.sortAscending ? 0 : 1);
    sortRow->addWidget(m_direction);
    sortRow->addStretch(1);
    boxColumn->addLayout(sortRow);

    auto* limitRow = new QHBoxLayout;
    limitRow->setSpacing(8);
    m_limit = new QCheckBox(QStringLiteral("Limit results"), box);
    m_limit->setChecked(m_state.limitResults);
    limitRow->addWidget(m_limit);
    m_limitLabel = plainLabel(QString(), box);
    // As wide as the widest limit reads, so that the stepper's buttons stay
    // put while the number grows ("990" to "1,000").
    m_limitLabel->setFixedWidth(widestLimitTextWidth(m_limitLabel->fontMetrics()));
    limitRow->addWidget(m_limitLabel);
    m_limitDown = new QToolButton(box);
    m_limitDown->setText(QStringLiteral("−"));
    m_limitDown->setAccessibleName(QStringLiteral("Fewer tracks"));
    m_limitUp = new QToolButton(box);
    m_limitUp->setText(QStringLiteral("+"));
    m_limitUp->setAccessibleName(QStringLiteral("More tracks"));
    limitRow->addWidget(m_limitDown);
    limitRow->addWidget(m_limitUp);
    limitRow->addStretch(1);
    boxColumn->addLayout(limitRow);
    column->addWidget(box);

    auto* buttons = new QHBoxLayout;
    m_addRule = new QPushButton(QStringLiteral("Add Rule"), this);
    m_addRule->setIcon(playerSymbolIcon(PlayerSymbol::plusSign, palette().color(QPalette::ButtonText),
        palette().color(QPalette::Disabled, QPalette::ButtonText)));
    buttons->addWidget(m_addRule);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_confirm = new QPushButton(m_state.playlistID ? QStringLiteral("Save") : QStringLiteral("Create"), this);
    // No button answers Return: it only ends the edit of a field.
    for (QPushButton* button : {m_addRule, cancel, m_confirm}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    LibrarySheetStyle::makeProminent(m_confirm);
    buttons->addWidget(cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    // The connections are made only after the widgets have their first values, so filling them
    // does not write back into the state. Widgets given a value later than this would report it as
    // an edit.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_state.name = text;
        updateEnabled();
    });
    // One connection serves both buttons: they exclude each other, so choosing "any rule" switches
    // this one off and reports false.
    connect(m_all, &QRadioButton::toggled, this, [this](bool on) { m_state.matchesAllRules = on; });
    connect(m_sort, &QCheckBox::toggled, this, [this](bool on) {
        m_state.sortResults = on;
        updateEnabled();
    });
    connect(m_sortField, &QComboBox::currentIndexChanged, this,
        [this] { m_state.sortField = SmartPlaylistSortField(m_sortField->currentData().toInt()); });
    connect(m_direction, &QComboBox::currentIndexChanged, this,
        [this] { m_state.sortAscending = m_direction->currentData().toBool(); });
    connect(m_limit, &QCheckBox::toggled, this, [this](bool on) {
        m_state.limitResults = on;
        updateEnabled();
    });
    for (const auto& [button, up] : {std::pair{m_limitDown, false}, std::pair{m_limitUp, true}}) {
        // The direction is copied into the lambda, which runs long after the loop's pair is gone.
        connect(button, &QToolButton::clicked, this, [this, up = up] {
            m_state.resultLimit = SmartPlaylistEditorState::steppedLimit(m_state.resultLimit, up);
            showLimit();
        });
    }
    connect(m_addRule, &QPushButton::clicked, this, [this] {
        m_state.addRule();
        showRules();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        // The button is disabled while the name is blank; this keeps the same condition at the
        // point of saving.
        if (!m_state.canSave())
            return;
        // The local id hides the signal of the same name, hence `this->`. The signal is sent only
        // when the store gave back an id, and before the dialog closes.
        if (const std::optional<QUuid> saved = m_state.save(m_library))
            Q_EMIT this->saved(*saved);
        accept();
    });
    showRules();
    showLimit();
    updateEnabled();
}

// Rebuilds every row from the state's rules, after a rule was added or removed. The old rows are
// deleted later, not at once, because a row's own remove request can be what led here, and
// deleting it would destroy the sender while its signal is still being delivered. An edit inside a
// row does not come here, so the row being typed in survives.
void SmartPlaylistEditorView::showRules()
{
    for (SmartPlaylistRuleRow* row : std::as_const(m_rows))
        row->deleteLater();
    m_rows.clear();
    for (const SmartPlaylistRule& rule : std::as_const(m_state.rules)) {
        auto* row = new SmartPlaylistRuleRow(rule, m_rulesColumn);
        connect(row, &SmartPlaylistRuleRow::changed, this, [this](const SmartPlaylistRule& changed) {
            // The rule is found by its id, since positions shift as rules are removed. The loop
            // takes references so that the stored rule itself is overwritten, not a copy.
            for (SmartPlaylistRule& stored : m_state.rules) {
                if (stored.id == changed.id)
                    stored = changed;
            }
        });
        connect(row, &SmartPlaylistRuleRow::removeRequested, this, [this](const QUuid& id) {
            // Removing the last rule puts a default one in its place, so the rebuild shows one row
            // even then.
            m_state.removeRule(id);
            showRules();
        });
        // Inserts just before the stretch. Old rows awaiting deletion may still be counted, but
        // the last item is the stretch all the same: with two old rows the count is 3 and the new
        // row goes in at 2, after them.
        m_rulesLayout->insertWidget(m_rulesLayout->count() - 1, row);
        m_rows.append(row);
    }
}

void SmartPlaylistEditorView::showLimit()
{
    m_limitLabel->setText(limitText(m_state.resultLimit));
    // A step can reach or leave an end of the range, which switches a stepper button off or on.
    updateEnabled();
}

// Derives every enabled state anew from m_state, so callers must change the state first. With the
// limit on, "fewer" goes off at 1 and "more" at 100000; with it off, both are disabled whatever
// the number.
void SmartPlaylistEditorView::updateEnabled()
{
    m_sortField->setEnabled(m_state.sortResults);
    m_direction->setEnabled(m_state.sortResults);
    m_limitLabel->setEnabled(m_state.limitResults);
    m_limitDown->setEnabled(m_state.limitResults && m_state.resultLimit > SmartPlaylistEditorState::kMinimumLimit);
    m_limitUp->setEnabled(m_state.limitResults && m_state.resultLimit < SmartPlaylistEditorState::kMaximumLimit);
    m_confirm->setEnabled(m_state.canSave());
}

} // namespace vesk

#include "moc_SmartPlaylistEditorView.cpp"
