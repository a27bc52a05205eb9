/*
 * Builds the shortcut settings view and keeps it in step with the settings store. Control runs in
 * a loop through the store: the reset button only calls the store, and the store's signals then
 * rebuild the rows, spread new messages over them or show the unavailable notice. An ordinary edit
 * stays between its row and the store and rebuilds nothing here. m_rows points at widgets owned by
 * the scroll area's current list, so it has to be refilled whenever that list is replaced.
 */
#include "ui/hotkeys/GlobalHotKeySettingsView.h"

#include "ui/hotkeys/GlobalHotKeyShortcutRow.h"
#include "ui/common/SecondaryText.h"

#include "state/hotkeys/GlobalHotKeySettingsStore.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vesk {

namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace

GlobalHotKeySettingsView::GlobalHotKeySettingsView(GlobalHotKeySettingsStore& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    auto* title = new QLabel(QStringLiteral("Global Shortcuts"), this);
    QFont titleFont = title->font();
    // Scaled from the inherited font, so a 10 point base gives a 14 point title.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    titles->addWidget(title);
    m_subtitle = new QLabel(QStringLiteral("Choose shortcuts that remain active while another app is in front."), this);
    m_subtitle->setWordWrap(true);
    titles->addWidget(m_subtitle);
    m_unavailable = new QLabel(this);
    m_unavailable->setWordWrap(true);
    m_unavailable->hide();
    titles->addWidget(m_unavailable);
    header->addLayout(titles, 1);
    m_reset = new QPushButton(QStringLiteral("Reset Defaults"), this);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    header->addWidget(m_reset, 0, Qt::AlignTop);
    header->addSpacing(8);
    header->addWidget(m_close, 0, Qt::AlignTop);
    layout->addLayout(header);
    layout->addWidget(divider(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(m_scroll, 1);

    connect(m_reset, &QPushButton::clicked, &settings, &GlobalHotKeySettingsStore::resetToDefaults);
    // The window that shows the view is the utility window of this key;
    // closing it is closing that window.
    connect(m_close, &QPushButton::clicked, this, [this] { window()->close(); });
    // Rows hold working copies of their bindings, so restored defaults show up only once the rows
    // are made anew.
    connect(&settings, &GlobalHotKeySettingsStore::resetGenerationChanged, this, &GlobalHotKeySettingsView::rebuildRows);
    connect(&settings, &GlobalHotKeySettingsStore::registrationMessagesChanged, this,
        &GlobalHotKeySettingsView::showMessages);
    connect(&settings, &GlobalHotKeySettingsStore::unavailableMessageChanged, this,
        &GlobalHotKeySettingsView::showAvailability);

    applyColors();
    // The signals connected above report later changes only; the state the store already has is
    // read here once.
    showAvailability();
    rebuildRows();
}

void GlobalHotKeySettingsView::rebuildRows()
{
    // A reset gives every row a new identity and a working copy from the
    // restored store.
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The old rows die with their list in setWidget below, so their pointers go first and m_rows
    // then takes the new ones.
    m_rows.clear();
    for (GlobalHotKeyAction action : allGlobalHotKeyActions()) {
        auto* row = new GlobalHotKeyShortcutRow(action, m_settings, list);
        // The name ends in the reset generation, for example "-2" at generation 2, which tells a
        // rebuilt row from the one it replaces.
        row->setObjectName(rawValue(action) + QLatin1Char('-') + QString::number(m_settings.resetGeneration()));
        m_rows.append(row);
        rows->addWidget(row);
        rows->addWidget(divider(list));
    }
    rows->addStretch(1);
    m_scroll->setWidget(list);  // deletes the previous list
    // New rows start with their message line hidden, so messages published earlier must be handed
    // out again.
    showMessages();
}

// Visits every row, not just those with a problem, so that a message which has gone is also taken
// off its row.
void GlobalHotKeySettingsView::showMessages()
{
    const GlobalHotKeyMessages& messages = m_settings.registrationMessages();
    for (GlobalHotKeyShortcutRow* row : m_rows)
        row->setMessage(messages.value(row->action()));
}

void GlobalHotKeySettingsView::showAvailability()
{
    const std::optional<QString>& message = m_settings.unavailableMessage();
    m_unavailable->setText(message.value_or(QString()));
    m_unavailable->setVisible(message.has_value());
}

void GlobalHotKeySettingsView::hideEvent(QHideEvent* event)
{
    // Closing the window hides the view too, so an edit made just before closing is saved by this
    // path.
    m_settings.flushPendingCommit();
    QWidget::hideEvent(event);
}

void GlobalHotKeySettingsView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QWidget::changeEvent(event);
}

void GlobalHotKeySettingsView::applyColors()
{
    // Starts from the label's own palette and replaces one role. The colour is worked out from the
    // view's palette, hence the new call after each palette change.
    QPalette secondary = m_subtitle->palette();
    secondary.setColor(QPalette::WindowText, secondaryTextColor(palette()));
    m_subtitle->setPalette(secondary);
    QFont bold = m_unavailable->font();
    bold.setBold(true);
    m_unavailable->setFont(bold);
}

} // namespace vesk

#include "moc_GlobalHotKeySettingsView.cpp"
