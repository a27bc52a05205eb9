/*
 * Assembles the suite window's content and keeps the engines' counts of visible suite windows in
 * step with it. The constructor takes the store and both engines from the suite once and passes
 * them on to the tabs that need them. Showing, hiding, switching tabs and destruction all meet in
 * reportVisibility. The counts live in the engines, so several views can share them; m_counted
 * limits this view's share to one.
 */
#include "ui/suite/ProfessionalSuiteView.h"

#include "ui/common/PanelDivider.h"
#include "ui/common/SecondaryText.h"
#include "ui/studio/StudioEngineTab.h"
#include "ui/suite/CueCodecsTab.h"
#include "ui/suite/OverviewTab.h"
#include "ui/suite/SuiteBusyBar.h"
#include "ui/suite/SuiteHeader.h"
#include "ui/suite/SuiteStyle.h"
#include "ui/suite/TagsArtTab.h"
#include "ui/suite/WaveformTab.h"

#include "studio/VeskDirectPCMPlayer.h"
#include "studio/VeskStudioAudioEngine.h"
#include "suite/ProfessionalSuite.h"
#include "suite/VeskProfessionalSuiteStore.h"

#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vesk {

namespace {

// Makes the scroll area the owner of `content`, whatever parent it was built with. The content is
// fitted to the viewport's width and has no sideways scroll bar; the permanent vertical bar keeps
// that width steady as the content grows.
QWidget* scrolledTab(QWidget* content, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(content);
    return scroll;
}

QIcon tabIcon(PlayerSymbol symbol, const QPalette& palette)
{
    return playerSymbolIcon(symbol, palette.color(QPalette::WindowText), secondaryTextColor(palette, QPalette::Disabled));
}

} // namespace

ProfessionalSuiteView::ProfessionalSuiteView(AppState& appState, PlayerEngine& player, MusicLibraryStore& library,
    ProfessionalSuite& suite, UtilityWindowOpener opener, QWidget* parent)
    : ProfessionalSuiteView(appState, player, library, suite, std::move(opener), Options{}, parent)
{
}

ProfessionalSuiteView::ProfessionalSuiteView(AppState& appState, PlayerEngine& player, MusicLibraryStore& library,
    ProfessionalSuite& suite, UtilityWindowOpener opener, Options options, QWidget* parent)
    : QWidget(parent)
    , m_store(suite.store())
    , m_studio(suite.studioEngine())
    , m_directPCM(suite.directPCMPlayer())
{
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new SuiteHeader(std::move(opener), this);
    column->addWidget(m_header);
    column->addWidget(new PanelDivider(Qt::Horizontal, this));

    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    m_overview = new OverviewTab(appState, m_store, m_tabs);
    m_tagsAndArt = new TagsArtTab(appState, library, m_store, options.artWallImages, m_tabs);
    m_cueAndCodecs = new CueCodecsTab(appState, m_store, options.chooser, m_tabs);
    m_organizeAndSync = new OrganizeSyncTab(library, m_store, options.chooser, options.volumes, m_tabs);
    m_studioEngine = new StudioEngineTab(appState, player, m_store, m_studio, m_directPCM, options.chooser, m_tabs);
    m_waveform = new WaveformTab(appState, m_store, m_tabs);
    const QPalette& colours = palette();
    // The order here must match the Tab enum, because the current index is what the engines
    // receive: Studio Engine is added third and so has index 2, studioTab. A doubled ampersand
    // shows as one; a single one would mark a shortcut key.
    m_tabs->addTab(scrolledTab(m_overview, m_tabs), tabIcon(PlayerSymbol::checklist, colours), QStringLiteral("Overview"));
    m_tabs->addTab(m_tagsAndArt, tabIcon(PlayerSymbol::tag, colours), QStringLiteral("Tags && Art"));
    m_tabs->addTab(scrolledTab(m_studioEngine, m_tabs), tabIcon(PlayerSymbol::waveformPathECG, colours), QStringLiteral("Studio Engine"));
    m_tabs->addTab(m_cueAndCodecs, tabIcon(PlayerSymbol::docTextMagnifyingGlass, colours), QStringLiteral("CUE && Codecs"));
    m_tabs->addTab(m_organizeAndSync, tabIcon(PlayerSymbol::externalDrive, colours), QStringLiteral("Organize && Sync"));
    m_tabs->addTab(m_waveform, tabIcon(PlayerSymbol::waveform, colours), QStringLiteral("Waveform"));
    column->addWidget(m_tabs, 1);
    column->addWidget(new PanelDivider(Qt::Horizontal, this));
    m_busyBar = new SuiteBusyBar(m_store.operations(), this);
    column->addWidget(m_busyBar);

    // Connected only after the tabs are in, since adding the first one already emits
    // currentChanged. The 0 passes on the new tab and leaves the counts alone.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { reportVisibility(0); });
}

// The child widgets are deleted later, by the QWidget destructor, so m_tabs can still be read
// here.
ProfessionalSuiteView::~ProfessionalSuiteView()
{
    // Deleted while shown (its window closed and deleted at once): the
    // engines must not go on counting it.
    if (m_counted)
        reportVisibility(-1);
}

void ProfessionalSuiteView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A show event with no hide before it must not count this view twice.
    if (!m_counted)
        reportVisibility(+1);
    // What can be opened may have changed while the window was hidden.
    m_header->refreshButtons();
}

void ProfessionalSuiteView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_counted)
        reportVisibility(-1);
}

// Adds `change` (+1, -1 or 0) to each engine's count: with two views shown, hiding one turns 2
// into 1. Count and tab are set before the update call, so that it finds the new values.
void ProfessionalSuiteView::reportVisibility(int change)
{
    if (change != 0)
        m_counted = change > 0;
    const qint64 tab = m_tabs->currentIndex();
    m_studio.setSuiteVisibleCount(m_studio.suiteVisibleCount() + change);
    m_studio.setSuiteSelectedTab(tab);
    m_studio.updateStudioTelemetry();
    m_directPCM.setSuiteVisibleCount(m_directPCM.suiteVisibleCount() + change);
    m_directPCM.setSuiteSelectedTab(tab);
    m_directPCM.updateProgressTelemetry();
}

} // namespace vesk

#include "moc_ProfessionalSuiteView.cpp"
