/*
 * Lays out the internet radio window: a header with the section switch and the searches, two panes
 * in a stack, and the action bar below. Section clicks and typed searches go to
 * InternetRadioViewState, whose signals bring refreshHeader() to show the section it now holds.
 * The panes and the bar work on that same state, so it is made before them and must outlive them.
 * The add-station sheet writes to the store directly.
 */
#include "ui/radio/InternetRadioView.h"

#include "ui/radio/AddRadioStationView.h"
#include "ui/radio/InternetRadioViewState.h"
#include "ui/radio/RadioActionBar.h"
#include "ui/radio/RadioDirectoryPane.h"
#include "ui/radio/RadioWindowServices.h"
#include "ui/radio/SavedStationsPane.h"

#include "ui/common/PanelDivider.h"
#include "ui/common/SecondaryText.h"
#include "ui/panels/RadioPlaylistImportPanel.h"

#include "state/appstate/AppState.h"

#include "radio/InternetRadioStore.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vesk {

namespace {
constexpr int kSectionControlWidth = 260;
constexpr int kSavedSearchWidth = 260;
constexpr int kDirectorySearchWidth = 280;
} // namespace

InternetRadioView::InternetRadioView(AppState& appState, SessionStores& stores, GlobalHotKeySettingsStore& hotKeys,
    const RadioWindowServices& services, UtilityWindowOpener windows, QWidget* parent)
    : QWidget(parent)
    , m_state(new InternetRadioViewState(appState, stores, hotKeys, services, this))
    , m_services(services)
    , m_windows(std::move(windows))
{
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The header reads the current section from m_state, but the panes do not exist yet, so
    // refreshHeader() has to wait.
    column->addWidget(makeHeader());
    column->addWidget(new PanelDivider(Qt::Horizontal, this));
    m_panes = new QStackedWidget(this);
    // Both panes are children of m_panes, so deleting the stack deletes them too.
    m_saved = new SavedStationsPane(*m_state, m_panes);
    m_directory = new RadioDirectoryPane(*m_state, m_panes);
    m_panes->addWidget(m_saved);
    m_panes->addWidget(m_directory);
    column->addWidget(m_panes, 1);
    column->addWidget(new PanelDivider(Qt::Horizontal, this));
    m_actionBar = new RadioActionBar(*m_state, this);
    column->addWidget(m_actionBar);

    connect(m_actionBar, &RadioActionBar::addStationRequested, this, &InternetRadioView::showAddStation);
    connect(m_actionBar, &RadioActionBar::importRequested, this,
        [this] { presentImportRadioPlaylistPanel(m_state->appState(), this, chooseFiles); });
    connect(m_state, &InternetRadioViewState::sectionChanged, this, &InternetRadioView::refreshHeader);
    connect(m_state, &InternetRadioViewState::directoryChanged, this, &InternetRadioView::refreshHeader);
    // The signals tell only of later changes, so the first look is set by hand, once the panes
    // exist.
    refreshHeader();
}

InternetRadioView::~InternetRadioView()
{
    m_state->cancelTasks();
    // The panes and the bar act on the state until they are gone.
    delete m_sheet;
    // m_state was the first child made, and Qt deletes children in that order; left to the base
    // destructor, the state would go before its users.
    delete m_panes;
    delete m_actionBar;
}

QWidget* InternetRadioView::makeHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);

    auto* control = new QWidget(header);
    control->setAccessibleName(QStringLiteral("Source"));
    control->setFixedWidth(kSectionControlWidth);
    auto* segments = new QHBoxLayout(control);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_sections = new QButtonGroup(control);
    for (const auto section : {InternetRadioViewState::Section::saved, InternetRadioViewState::Section::directory}) {
        auto* button = new QPushButton(InternetRadioViewState::sectionTitle(section), control);
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setChecked(section == m_state->section());
        // The button's id is the section's enum value, so a click's id can be cast back to a
        // section and refreshHeader() can find the button.
        m_sections->addButton(button, int(section));
        segments->addWidget(button, 1);
    }
    // idClicked comes from clicks, not from setChecked(), so a button checked by refreshHeader()
    // does not set the section again.
    connect(m_sections, &QButtonGroup::idClicked, this,
        [this](int id) { m_state->setSection(InternetRadioViewState::Section(id)); });
    row->addWidget(control);
    row->addStretch(1);

    m_savedSearch = new QLineEdit(header);
    m_savedSearch->setPlaceholderText(QStringLiteral("Search saved stations"));
    m_savedSearch->setAccessibleName(m_savedSearch->placeholderText());
    m_savedSearch->setClearButtonEnabled(true);
    m_savedSearch->setFixedWidth(kSavedSearchWidth);
    followSecondaryText(m_savedSearch);
    connect(m_savedSearch, &QLineEdit::textChanged, m_state, &InternetRadioViewState::setSavedSearch);
    row->addWidget(m_savedSearch);

    m_directorySearch = new QLineEdit(header);
    m_directorySearch->setPlaceholderText(QStringLiteral("Station, country or genre"));
    m_directorySearch->setAccessibleName(QStringLiteral("Search station directory"));
    m_directorySearch->setFixedWidth(kDirectorySearchWidth);
    followSecondaryText(m_directorySearch);
    connect(m_directorySearch, &QLineEdit::textChanged, m_state, &InternetRadioViewState::setDirectoryQuery);
    // Return searches again at any time, even while a search runs.
    connect(m_directorySearch, &QLineEdit::returnPressed, m_state, &InternetRadioViewState::startDirectorySearch);
    row->addWidget(m_directorySearch);
    m_search = new QPushButton(QStringLiteral("Search"), header);
    m_search->setDefault(true);
    connect(m_search, &QPushButton::clicked, m_state, &InternetRadioViewState::startDirectorySearch);
    row->addWidget(m_search);

    m_close = new QPushButton(QStringLiteral("Close"), header);
    m_close->setAutoDefault(false);
    // With a close function in m_windows the window is closed by its key; without one, the
    // top-level window holding this view is closed.
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (m_windows.close)
            m_windows.closeWindow(kWindowKey);
        else
            window()->close();
    });
    row->addWidget(m_close);
    return header;
}

void InternetRadioView::refreshHeader()
{
    const bool directory = m_state->section() == InternetRadioViewState::Section::directory;
    // Checking one button unchecks the other, as a button group is exclusive by default;
    // paintSections() must run after this because it reads the checks.
    m_sections->button(int(m_state->section()))->setChecked(true);
    m_savedSearch->setVisible(!directory);
    m_directorySearch->setVisible(directory);
    m_search->setVisible(directory);
    m_search->setEnabled(m_state->canSearchDirectory());
    // The two pane pointers have no common type until one is cast to QWidget; then the other
    // converts.
    m_panes->setCurrentWidget(directory ? static_cast<QWidget*>(m_directory) : m_saved);
    paintSections();
}

void InternetRadioView::paintSections()
{
    for (QAbstractButton* button : m_sections->buttons()) {
        // Starting from the view's own palette each time takes the highlight off a button that is
        // no longer checked.
        QPalette look = palette();
        if (button->isChecked()) {
            look.setColor(QPalette::Button, look.color(QPalette::Highlight));
            look.setColor(QPalette::ButtonText, look.color(QPalette::HighlightedText));
        }
        button->setPalette(look);
    }
}

void InternetRadioView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The colours set on the checked button are copies, so a new theme's highlight reaches it only
    // by painting again. That changes the buttons' palettes, not the view's, so it does not lead
    // back here.
    if (event->type() == QEvent::PaletteChange)
        paintSections();
}

QPushButton* InternetRadioView::sectionButton(int section) const
{
    // Null when no button has this id.
    return qobject_cast<QPushButton*>(m_sections->button(section));
}

AddRadioStationView* InternetRadioView::addStationSheet() const
{
    return m_sheet.data();
}

void InternetRadioView::showAddStation()
{
    if (m_sheet) {
        m_sheet->raise();
        return;
    }
    InternetRadioStore* store = &m_state->store();
    // The callback holds the store, not the view, so the store must outlive the sheet.
    m_sheet = new AddRadioStationView(
        m_services.resolver, [store](const InternetRadioStation& station) { store->add(station); }, this);
    // A closed sheet deletes itself with what was typed, so the next one starts empty.
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the station arrives through the callback and not as a result
    // here.
    m_sheet->open();
}

} // namespace vesk

#include "moc_InternetRadioView.cpp"
