/*
 * Builds the five sections of the studio tab, turns their controls into calls on the studio
 * engine, the direct PCM player and the settings, and shows what those report. An edit goes out to
 * one of these objects, and their signals lead to refresh methods that read the state back into
 * the widgets. The build methods create the widgets the refresh methods use, so the constructor
 * runs all five before the first refresh. Rendering goes through the store's operation runner,
 * whose busy state also disables the buttons for rendering and for loading the direct engine.
 */
#include "ui/studio/StudioEngineTab.h"

#include "ui/common/ChoiceListPopup.h"
#include "ui/common/SecondaryText.h"
#include "ui/common/WindowSafeSlider.h"
#include "ui/studio/StageMeterRow.h"
#include "ui/studio/StudioEngineText.h"
#include "ui/studio/StudioPluginWindows.h"
#include "ui/suite/SuiteStyle.h"

#include "playback/PlayerEngine.h"
#include "state/appstate/AppState.h"
#include "studio/VeskDirectPCMPlayer.h"
#include "studio/VeskMasteringSRC.h"
#include "studio/VeskStudioAudioEngine.h"
#include "suite/SuiteOperation.h"
#include "suite/VeskProfessionalSuiteStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace vesk {

namespace {

constexpr int kSlotLabelWidth = 55;
constexpr int kRateFieldWidth = 150;

const QString kDirectCaption = QStringLiteral(
    "The direct engine reads the file itself instead of going through the main player, plays it on the chosen "
    "ALSA device in a fixed PCM format and keeps its own buffers. Eligibility still requires unity volume, "
    "matching device format and every DSP/plug-in stage bypassed.");

QLabel* secondaryCaption(const QString& text, QWidget* parent)
{
    QLabel* label = makeSuiteText(text, ShellTextStyle::caption, parent);
    showInTone(label, SuiteTone::secondary);
    return label;
}

// A row of exclusive checkable buttons, one per title, ids in order.
QWidget* segmented(const QStringList& titles, QButtonGroup** group, QWidget* parent)
{
    // The row owns the group and the buttons, so the group pointer handed out is valid as long as
    // the row lives. Each button's id is the position of its title, which lets callers use the id
    // as an index into the list the titles came from.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    *group = new QButtonGroup(row);
    (*group)->setExclusive(true);
    for (int index = 0; index < titles.size(); ++index) {
        auto* button = new QPushButton(titles[index], row);
        button->setCheckable(true);
        // In a dialog push buttons are auto-default, and Return could press one of these while
        // another field has the focus.
        button->setAutoDefault(false);
        (*group)->addButton(button, index);
        layout->addWidget(button);
    }
    layout->addStretch(1);
    return row;
}

// A checked choice (a quality, a phase, a bypassed slot) in the selection
// colours, which set it apart in a dark palette too; an unchecked one
// inherits its colours.
void showSelection(QAbstractButton* button)
{
    // The colours come from the parent's palette and not the button's own, which may still carry
    // the highlight of an earlier call.
    const QWidget* parent = button->parentWidget();
    if (!button->isChecked() || !parent) {
        // An empty palette sets no colour of its own, so the button goes back to inheriting.
        button->setPalette(QPalette());
        return;
    }
    QPalette selected = parent->palette();
    // The disabled group is left alone, so a checked button that is disabled does not look active.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        selected.setColor(group, QPalette::Button, selected.color(group, QPalette::Highlight));
        selected.setColor(group, QPalette::ButtonText, selected.color(group, QPalette::HighlightedText));
    }
    button->setPalette(selected);
}

} // namespace

StudioEngineTab::StudioEngineTab(AppState& appState, PlayerEngine& player, VeskProfessionalSuiteStore& store,
    VeskStudioAudioEngine& studio, VeskDirectPCMPlayer& directPCM, FileChooser chooser, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_player(player)
    , m_store(store)
    , m_studio(studio)
    , m_directPCM(directPCM)
    , m_chooser(std::move(chooser))
    , m_pluginWindows(new StudioPluginWindows(studio.effectSlots(), this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(16);
    column->addWidget(buildQueueSection());
    column->addWidget(buildSlotSection());
    column->addWidget(buildMasteringSection());
    column->addWidget(buildDirectSection());
    column->addWidget(buildMeterSection());
    column->addStretch(1);

    // Both the render button and the direct engine's load button depend on the runner being idle.
    connect(&m_store.operations(), &SuiteOperationRunner::isBusyChanged, this, [this] {
        refreshRenderButtons();
        refreshDirect();
    });
    // These two signals can change which track is current, and with it whether there is a local
    // file to render or load.
    connect(&m_appState, &AppState::currentIndexChanged, this, &StudioEngineTab::refreshRenderButtons);
    connect(&m_appState, &AppState::tracksChanged, this, &StudioEngineTab::refreshRenderButtons);
    // The connections report later changes only, so each section is filled once here.
    refreshQueue();
    refreshTransport();
    rebuildSlotMenus();
    refreshSlots();
    refreshRenderButtons();
    refreshDirect();
    refreshMeters();
    // Colouring follows toggled and not clicked, so that checks set by code are coloured too, such
    // as those refreshSlots() makes on the bypass buttons. The refreshes above ran before these
    // connections, which is why all buttons are painted once below.
    for (QAbstractButton* button : selectionButtons())
        connect(button, &QAbstractButton::toggled, button, [button] { showSelection(button); });
    showSelections();
}

StudioEngineTab::~StudioEngineTab() = default;

// Reads the button groups and the bypass array, so it may run only after the slot and mastering
// sections are built.
QList<QAbstractButton*> StudioEngineTab::selectionButtons() const
{
    QList<QAbstractButton*> buttons = m_quality->buttons() + m_phase->buttons();
    for (QPushButton* bypass : m_bypass)
        buttons.append(bypass);
    return buttons;
}

void StudioEngineTab::showSelections()
{
    for (QAbstractButton* button : selectionButtons())
        showSelection(button);
    QPalette field;
    // With the mask cleared first, the placeholder colour is the only one that counts as set on
    // the field. Its other colours go on following the palette it inherits.
    field.setResolveMask(0);
    field.setColor(QPalette::PlaceholderText, secondaryTextColor(palette()));
    m_targetRate->setPalette(field);
}

void StudioEngineTab::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The palettes given to the buttons and the rate field are fixed copies of colours, so they
    // have to be made again for a new theme. Setting them sends the event to those children and
    // not to this tab, so this does not call itself.
    if (event->type() == QEvent::PaletteChange)
        showSelections();
}

QWidget* StudioEngineTab::buildQueueSection()
{
    QVBoxLayout* content = nullptr;
    QGroupBox* box = makeSuiteSection(QStringLiteral("PCM Queue and Gapless Prebuffer"), 10, &content, this);
    SuiteSettingsStore& settings = m_store.settings();
    m_gapless = new QCheckBox(QStringLiteral("Use sample-accurate PCM Studio queue"), box);
    m_gapless->setChecked(settings.gaplessPCMEnabled());
    connect(m_gapless, &QCheckBox::toggled, &settings, &SuiteSettingsStore::setGaplessPCMEnabled);
    connect(&settings, &SuiteSettingsStore::gaplessPCMEnabledChanged, m_gapless, [this] {
        // Without the blocker, showing the stored value would send it straight back to the
        // settings through toggled.
        const QSignalBlocker quiet(m_gapless);
        m_gapless->setChecked(m_store.settings().gaplessPCMEnabled());
    });
    content->addWidget(m_gapless);

    auto* row = new QHBoxLayout;
    m_loadQueue = new QPushButton(QStringLiteral("Load Current Vesk Queue"), box);
    m_transport = new QPushButton(QStringLiteral("Play"), box);
    m_stop = new QPushButton(QStringLiteral("Stop"), box);
    m_queuePosition = makeSuiteText(QString(), ShellTextStyle::caption, box);
    row->addWidget(m_loadQueue);
    row->addWidget(m_transport);
    row->addWidget(m_stop);
    row->addStretch(1);
    row->addWidget(m_queuePosition);
    content->addLayout(row);

    m_position = new WindowSafeSlider(Qt::Horizontal, box);
    content->addWidget(m_position);
    m_status = secondaryCaption(QString(), box);
    m_status->setWordWrap(true);
    content->addWidget(m_status);

    connect(m_loadQueue, &QPushButton::clicked, this, &StudioEngineTab::loadStudioQueue);
    connect(m_transport, &QPushButton::clicked, this, [this] {
        // Asks the engine instead of trusting the button's text, which changes only when
        // refreshTransport() hears from the engine.
        if (m_studio.isPlaying())
            m_studio.pause();
        else
            m_studio.play();
    });
    connect(m_stop, &QPushButton::clicked, &m_studio, &VeskStudioAudioEngine::stop);
    // Edits by the user leave through valueEdited, while playback moves the slider through
    // setModelValue() in refreshQueue().
    connect(m_position, &WindowSafeSlider::valueEdited, &m_studio, &VeskStudioAudioEngine::seek);
    // The signals can share one loop because their pointers have the same type; a signal with
    // other parameters needs its own connect.
    for (auto signal : {&VeskStudioAudioEngine::queuePathsChanged, &VeskStudioAudioEngine::currentQueueIndexChanged,
             &VeskStudioAudioEngine::progressChanged, &VeskStudioAudioEngine::durationChanged,
             &VeskStudioAudioEngine::statusMessageChanged})
        connect(&m_studio, signal, this, &StudioEngineTab::refreshQueue);
    connect(&m_studio, &VeskStudioAudioEngine::isPlayingChanged, this, &StudioEngineTab::refreshTransport);
    return box;
}

QWidget* StudioEngineTab::buildSlotSection()
{
    QVBoxLayout* content = nullptr;
    QGroupBox* box = makeSuiteSection(QStringLiteral("Three LV2 Plug-in Slots"), 10, &content, this);
    for (int slot = 0; slot < 3; ++slot) {
        auto* row = new QHBoxLayout;
        QLabel* label = makeSuiteText(StudioEngineText::slotLabel(slot), ShellTextStyle::body, box);
        label->setMinimumWidth(kSlotLabelWidth);
        row->addWidget(label);
        auto* menuButton = new QPushButton(box);
        // The menu belongs to the button as its child and is also kept in an array, because
        // rebuildSlotMenus() may detach it from the button and needs it again later.
        m_slotChoiceMenus[size_t(slot)] = new QMenu(menuButton);
        menuButton->setMenu(m_slotChoiceMenus[size_t(slot)]);
        menuButton->setMinimumWidth(220);
        // With many plug-ins installed the button has no menu: it opens the
        // filterable list instead.
        connect(menuButton, &QPushButton::clicked, this, [this, slot] {
            if (!m_slotMenus[size_t(slot)]->menu())
                ChoiceListPopup::openUnder(m_slotMenus[size_t(slot)], slotChoices(slot));
        });
        auto* openUI = new QPushButton(QStringLiteral("Open UI"), box);
        auto* bypass = new QPushButton(QStringLiteral("Bypass"), box);
        bypass->setCheckable(true);
        row->addWidget(menuButton);
        row->addStretch(1);
        row->addWidget(openUI);
        row->addWidget(bypass);
        content->addLayout(row);
        m_slotMenus[size_t(slot)] = menuButton;
        m_openUI[size_t(slot)] = openUI;
        m_bypass[size_t(slot)] = bypass;
        connect(openUI, &QPushButton::clicked, this, [this, slot] { m_pluginWindows->openAudioUnitUI(slot); });
        // Uses clicked and not toggled, since refreshSlots() sets the check mark itself and
        // toggled would bring that back here as a new request.
        connect(bypass, &QPushButton::clicked, this, [this, slot] {
            // A click has already flipped the check mark, so the new value is worked out from the
            // slot's state. A bypassed slot is asked to stop bypassing, and a slot without a state
            // counts as not bypassed, so it is asked to bypass.
            const auto& state = m_studio.effectSlots().audioUnitStates()[size_t(slot)];
            m_studio.effectSlots().setBypass(!(state && state->bypassed), slot);
            // Puts the check mark back to what the slot reports, in case the request did not
            // change it.
            refreshSlots();
        });
    }
    // This variable name needs a build with Qt's lower-case keyword macros turned off, since Qt
    // otherwise defines it as an empty macro.
    VeskStudioEffectSlots& slots = m_studio.effectSlots();
    // A new list of plug-ins affects only the menus. The other three signals can change what a
    // slot holds or how it is set, which refreshSlots() shows.
    connect(&slots, &VeskStudioEffectSlots::availableAudioUnitsChanged, this, &StudioEngineTab::rebuildSlotMenus);
    connect(&slots, &VeskStudioEffectSlots::loadedAudioUnitNamesChanged, this, &StudioEngineTab::refreshSlots);
    connect(&slots, &VeskStudioEffectSlots::slotChangeFinished, this, &StudioEngineTab::refreshSlots);
    connect(&slots, &VeskStudioEffectSlots::restoreFinished, this, &StudioEngineTab::refreshSlots);
    return box;
}

QWidget* StudioEngineTab::buildMasteringSection()
{
    QVBoxLayout* content = nullptr;
    QGroupBox* box = makeSuiteSection(QStringLiteral("Mastering SRC"), 10, &content, this);
    // The titles keep the order of allSRCProfiles(), and the phases below that of allSRCPhases().
    // The handlers turn a button id back into a value by that position, so the order must not
    // differ between the two places.
    QStringList profiles;
    for (const VeskSRCProfile profile : allSRCProfiles())
        profiles.append(StudioEngineText::profileTitle(profile));
    QStringList phases;
    for (const VeskSRCPhase phase : allSRCPhases())
        phases.append(StudioEngineText::phaseTitle(phase));
    auto* quality = new QHBoxLayout;
    quality->addWidget(makeSuiteText(QStringLiteral("Quality"), ShellTextStyle::body, box));
    quality->addWidget(segmented(profiles, &m_quality, box), 1);
    content->addLayout(quality);
    auto* phase = new QHBoxLayout;
    phase->addWidget(makeSuiteText(QStringLiteral("Phase"), ShellTextStyle::body, box));
    phase->addWidget(segmented(phases, &m_phase, box), 1);
    content->addLayout(phase);

    SuiteSettingsStore& settings = m_store.settings();
    auto showProfile = [this] {
        // Blocks the group and not its buttons: each button still emits its own toggled, which the
        // selection colours depend on.
        const QSignalBlocker quiet(m_quality);
        // A profile outside the list gives -1. No button has that id, so the marks then stay as
        // they were.
        const int index = int(allSRCProfiles().indexOf(m_store.settings().srcProfile()));
        if (QAbstractButton* button = m_quality->button(index))
            button->setChecked(true);
    };
    showProfile();
    connect(&settings, &SuiteSettingsStore::srcProfileChanged, this, showProfile);
    // idClicked answers to clicks only, so showProfile() cannot cause a write to the settings. An
    // id outside the list falls back to high.
    connect(m_quality, &QButtonGroup::idClicked, this,
        [this](int id) { m_store.settings().setSRCProfile(allSRCProfiles().value(id, VeskSRCProfile::high)); });
    // Unlike the quality, the phase lives in a member of this tab and is not written to the
    // settings here, so there is no signal to follow. Its initial value has to be in
    // allSRCPhases(), since the button found is used without a test.
    m_phase->button(int(allSRCPhases().indexOf(m_srcPhase)))->setChecked(true);
    connect(m_phase, &QButtonGroup::idClicked, this,
        [this](int id) { m_srcPhase = allSRCPhases().value(id, VeskSRCPhase::linear); });

    auto* row = new QHBoxLayout;
    row->addWidget(makeSuiteText(QStringLiteral("Target sample rate"), ShellTextStyle::body, box));
    m_targetRate = new QLineEdit(box);
    m_targetRate->setPlaceholderText(QStringLiteral("0 = source rate"));
    m_targetRate->setFixedWidth(kRateFieldWidth);
    // A whole number of hertz: the field takes digits and nothing else.
    m_targetRate->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), m_targetRate));
    row->addWidget(m_targetRate);
    QLabel* hertz = makeSuiteText(QStringLiteral("Hz"), ShellTextStyle::body, box);
    showInTone(hertz, SuiteTone::secondary);
    row->addWidget(hertz);
    m_apply = new QPushButton(QStringLiteral("Apply"), box);
    m_render = new QPushButton(QStringLiteral("Render Current\u2026"), box);
    row->addWidget(m_apply);
    row->addWidget(m_render);
    row->addStretch(1);
    content->addLayout(row);

    // The field holds a number of hertz; an empty field stands for the
    // source's own rate.
    connect(m_targetRate, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The C locale keeps the result independent of the user's number format. The text 96000
        // gives 96000, while an empty field does not parse and gives 0, which the placeholder
        // explains as the source rate.
        bool ok = false;
        const double value = QLocale::c().toDouble(text.trimmed(), &ok);
        m_srcTargetRate = ok ? value : 0;
    });
    // Typing a rate or choosing a phase only updates members. The engine gets them on Apply, while
    // Render reads them itself and needs no Apply first.
    connect(m_apply, &QPushButton::clicked, this, &StudioEngineTab::applyMasteringSRC);
    connect(m_render, &QPushButton::clicked, this, &StudioEngineTab::renderCurrentTrackSRC);
    return box;
}

QWidget* StudioEngineTab::buildDirectSection()
{
    QVBoxLayout* content = nullptr;
    QGroupBox* box = makeSuiteSection(QStringLiteral("Direct PCM Conditions and Output"), 8, &content, this);
    SuiteSettingsStore& settings = m_store.settings();
    m_directRequest = new QCheckBox(QStringLiteral("Request direct PCM path"), box);
    m_directRequest->setChecked(settings.directPCMEnabled());
    // Only a change of the toggle sends the request: opening the window or
    // choosing another output later does not. toggled, not clicked, so that
    // the accessible Toggle action sends it too; the store's own changes are
    // shown with signals blocked.
    connect(m_directRequest, &QCheckBox::toggled, this, [this](bool requested) {
        // The setting is stored before the engine is asked, so code that reacts to the request
        // already finds the new value there.
        m_store.settings().setDirectPCMEnabled(requested);
        directPCMRequestChanged(requested);
    });
    connect(&settings, &SuiteSettingsStore::directPCMEnabledChanged, m_directRequest, [this] {
        const QSignalBlocker quiet(m_directRequest);
        m_directRequest->setChecked(m_store.settings().directPCMEnabled());
    });
    content->addWidget(m_directRequest);

    auto* row = new QHBoxLayout;
    m_directLoad = new QPushButton(QStringLiteral("Load Current Track in Direct Engine"), box);
    m_directTransport = new QPushButton(StudioEngineText::directPlayTitle(false), box);
    m_directStop = new QPushButton(QStringLiteral("Stop Direct"), box);
    row->addWidget(m_directLoad);
    row->addWidget(m_directTransport);
    row->addWidget(m_directStop);
    row->addStretch(1);
    content->addLayout(row);

    m_directPosition = new WindowSafeSlider(Qt::Horizontal, box);
    content->addWidget(m_directPosition);
    auto* facts = new QHBoxLayout;
    m_directFormat = secondaryCaption(QString(), box);
    m_directStatus = secondaryCaption(QString(), box);
    facts->addWidget(m_directFormat);
    facts->addStretch(1);
    facts->addWidget(m_directStatus);
    content->addLayout(facts);
    QLabel* caption = secondaryCaption(kDirectCaption, box);
    caption->setWordWrap(true);
    content->addWidget(caption);

    connect(m_directLoad, &QPushButton::clicked, this, &StudioEngineTab::loadCurrentTrackInDirectEngine);
    connect(m_directTransport, &QPushButton::clicked, this, &StudioEngineTab::toggleDirectPlayback);
    connect(m_directStop, &QPushButton::clicked, &m_directPCM, &VeskDirectPCMPlayer::stop);
    connect(m_directPosition, &WindowSafeSlider::valueEdited, this, [this](double seconds) {
        // A failed seek resets the player, which says so itself.
        (void)m_directPCM.seek(seconds);
    });
    // Six signals lead to one refresh that reads the whole state again, so their order does not
    // matter.
    for (auto signal : {&VeskDirectPCMPlayer::isLoadedChanged, &VeskDirectPCMPlayer::isPlayingChanged,
             &VeskDirectPCMPlayer::progressChanged, &VeskDirectPCMPlayer::durationChanged,
             &VeskDirectPCMPlayer::statusMessageChanged, &VeskDirectPCMPlayer::sourceFormatDescriptionChanged})
        connect(&m_directPCM, signal, this, &StudioEngineTab::refreshDirect);
    return box;
}

QWidget* StudioEngineTab::buildMeterSection()
{
    QVBoxLayout* content = nullptr;
    QGroupBox* box = makeSuiteSection(QStringLiteral("Signal Path Meters"), 8, &content, this);
    // The order must match refreshMeters(), which addresses the rows by index: 0 for the input, 1
    // after the effects, 2 for the output.
    const QStringList stages{QStringLiteral("Input"), QStringLiteral("Post LV2/DSP"), QStringLiteral("Output")};
    for (int stage = 0; stage < 3; ++stage) {
        m_meters[size_t(stage)] = new StageMeterRow(stages[stage], box);
        content->addWidget(m_meters[size_t(stage)]);
    }
    auto* line = new QHBoxLayout;
    line->setSpacing(14);
    // Bound by reference, so that each new label is stored in m_formatLine itself.
    for (QLabel*& part : m_formatLine) {
        part = secondaryCaption(QString(), box);
        line->addWidget(part);
    }
    line->addStretch(1);
    content->addLayout(line);
    connect(&m_studio, &VeskStudioAudioEngine::signalPathChanged, this, &StudioEngineTab::refreshMeters);
    return box;
}

void StudioEngineTab::refreshQueue()
{
    m_queuePosition->setText(
        StudioEngineText::queuePositionText(m_studio.currentQueueIndex(), m_studio.queuePaths().size()));
    // The range is at least 1 wide, so a duration of 0 gives 0 to 1 and not an empty range, while
    // 240 gives 0 to 240. It is set before the value, so the progress is placed on the current
    // scale.
    m_position->setValueRange(0, std::max(m_studio.duration(), 1.0));
    m_position->setModelValue(m_studio.progress());
    m_status->setText(m_studio.statusMessage());
}

void StudioEngineTab::refreshTransport()
{
    m_transport->setText(m_studio.isPlaying() ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

// Builds the entries for one slot, used both by its menu and by the filterable list. "None" has to
// stay first, because rebuildSlotMenus() puts the divider after the first entry.
QList<ChoiceListPopup::Choice> StudioEngineTab::slotChoices(int slot)
{
    const std::vector<VeskAudioUnitDescriptor>& available = m_studio.effectSlots().availableAudioUnits();
    const QStringList titles = StudioEngineText::slotMenuItems(available);
    QList<ChoiceListPopup::Choice> choices;
    choices.append({QStringLiteral("None"), [this, slot] { m_studio.effectSlots().selectAudioUnit(std::nullopt, slot); }});
    // Titles and descriptors run in parallel, so slotMenuItems() has to return one title per
    // plug-in in the same order.
    for (int index = 0; index < titles.size(); ++index) {
        // The descriptor is copied into the action, so a choice still names the right plug-in when
        // the available list changes while the menu is open.
        choices.append({titles[index], [this, slot, descriptor = available[size_t(index)]] {
                            m_studio.effectSlots().selectAudioUnit(descriptor, slot);
                        }});
    }
    return choices;
}

void StudioEngineTab::rebuildSlotMenus()
{
    for (int slot = 0; slot < 3; ++slot) {
        // Built anew for each slot, because the actions carry the slot number.
        const QList<ChoiceListPopup::Choice> choices = slotChoices(slot);
        QPushButton* button = m_slotMenus[size_t(slot)];
        QMenu* menu = m_slotChoiceMenus[size_t(slot)];
        menu->clear();
        // The count includes "None". Detaching the menu is what makes a click open the filterable
        // list: the handler in buildSlotSection() looks for a missing menu.
        if (ChoiceListPopup::isLong(choices.size())) {
            button->setMenu(nullptr);
            continue;
        }
        // "None", a divider, then the plug-ins.
        ChoiceListPopup::fillMenu(menu, choices.first(1));
        menu->addSeparator();
        ChoiceListPopup::fillMenu(menu, choices.mid(1));
        // Attaches the menu again in case an earlier, longer list had detached it.
        button->setMenu(menu);
    }
}

// Shows for each slot the loaded plug-in's name, whether its interface can open and whether it is
// bypassed. It only reads the slots' state, so it can be called after any change.
void StudioEngineTab::refreshSlots()
{
    const auto names = m_studio.effectSlots().loadedAudioUnitNames();
    const VeskAudioUnitStateArchive& states = m_studio.effectSlots().audioUnitStates();
    for (int slot = 0; slot < 3; ++slot) {
        const std::optional<QString>& name = names[size_t(slot)];
        m_slotMenus[size_t(slot)]->setText(StudioEngineText::slotMenuTitle(name));
        // A plug-in whose interface cannot be embedded opens no window: its
        // button says why instead of doing nothing.
        const bool opens = name && m_pluginWindows->canOpen(slot);
        QPushButton* openUI = m_openUI[size_t(slot)];
        openUI->setEnabled(opens);
        // The reason appears only for a loaded plug-in that cannot open a window. An empty slot
        // disables the button too, but without a tip.
        openUI->setToolTip(name && !opens ? StudioEngineText::noPluginWindowReason() : QString());
        QPushButton* bypass = m_bypass[size_t(slot)];
        bypass->setEnabled(name.has_value());
        const auto& state = states[size_t(slot)];
        // An empty slot shows as not bypassed, even if a state for it is still marked as bypassed.
        bypass->setChecked(name && state && state->bypassed);
    }
}

// Gives nothing both when there is no current track and when its address is not a local file, such
// as a stream, so callers need only one test.
std::optional<QString> StudioEngineTab::currentLocalPath() const
{
    const std::optional<Track> current = m_appState.currentTrack();
    if (!current || !current->url.isLocalFile())
        return std::nullopt;
    return current->url.toLocalFile();
}

void StudioEngineTab::refreshRenderButtons()
{
    // The optional counts as true when it holds a path. The methods behind the two buttons test
    // both conditions again, since either may change before they run.
    const bool usable = currentLocalPath() && !m_store.operations().isBusy();
    m_render->setEnabled(usable);
    m_directLoad->setEnabled(usable);
}

// Reads everything from the player again, whichever signal led here. Without a loaded source only
// the load button can be used, and its state is settled by the last call.
void StudioEngineTab::refreshDirect()
{
    const bool loaded = m_directPCM.isLoaded();
    m_directTransport->setText(StudioEngineText::directPlayTitle(m_directPCM.isPlaying()));
    m_directTransport->setEnabled(loaded);
    m_directStop->setEnabled(loaded);
    m_directPosition->setEnabled(loaded);
    m_directPosition->setValueRange(0, std::max(m_directPCM.duration(), 1.0));
    m_directPosition->setModelValue(m_directPCM.progress());
    m_directFormat->setText(m_directPCM.sourceFormatDescription());
    m_directStatus->setText(m_directPCM.statusMessage());
    refreshRenderButtons();
}

void StudioEngineTab::refreshMeters()
{
    const VeskSignalPathSnapshot& path = m_studio.signalPath();
    m_meters[0]->setLevels(path.inputLeft, path.inputRight);
    m_meters[1]->setLevels(path.postEffectsLeft, path.postEffectsRight);
    m_meters[2]->setLevels(path.outputLeft, path.outputRight);
    const QStringList parts = StudioEngineText::signalFormatParts(path);
    // value() gives an empty string past the end of the list, so labels without a part are cleared
    // and do not keep old text.
    for (size_t index = 0; index < m_formatLine.size(); ++index)
        m_formatLine[index]->setText(parts.value(qsizetype(index)));
    // The bypass buttons follow the slots' state, which a change of the
    // path (a bypass among them) may have moved.
    refreshSlots();
}

void StudioEngineTab::loadStudioQueue()
{
    QStringList paths;
    for (const Track& track : m_appState.tracks()) {
        // Skipped tracks shift the positions: for a local file, a stream and another local file,
        // the last one is at 2 in the app's list but at 1 in the studio queue. An index from one
        // must not be used in the other.
        if (track.isAvailable && track.url.isLocalFile())
            paths.append(track.url.toLocalFile());
    }
    m_studio.loadQueue(paths, false);
}

// Sends the quality from the settings along with the phase and rate kept in this tab, so a change
// to any of them reaches the engine through here only after Apply.
void StudioEngineTab::applyMasteringSRC()
{
    m_studio.setSrcConfiguration(
        StudioEngineText::masteringConfiguration(m_store.settings().srcProfile(), m_srcPhase, m_srcTargetRate));
    // Comes after the new configuration, so that the refreshed path describes that one and not the
    // one before.
    m_studio.refreshSignalPath();
}

// Collects the source, the destination and the settings first, then hands copies of them to the
// operation runner. Each early return leaves before an operation has started.
void StudioEngineTab::renderCurrentTrackSRC()
{
    if (m_store.operations().isBusy())
        return;
    const std::optional<QString> source = currentLocalPath();
    if (!source)
        return;
    // A CUE track renders as its own stretch of the image, not the image;
    // taken with the source, before the panel lets the current track move.
    const std::optional<Track> current = m_appState.currentTrack();
    const std::optional<VeskAudioSegment> segment = current ? VeskAudioSegment::of(*current) : std::nullopt;
    FilePanelSettings panel;
    panel.kind = FilePanelSettings::Kind::save;
    panel.nameFilters = {QStringLiteral("CAF audio (*.caf)")};
    panel.defaultName = StudioEngineText::proposedRenderName(*source);
    panel.defaultSuffix = QStringLiteral("caf");
    panel.startingFolder = QFileInfo(*source).absolutePath();
    // A tab made without a chooser behaves as if the user had cancelled the panel.
    const std::optional<QList<QUrl>> chosen = m_chooser ? m_chooser(panel, this) : std::nullopt;
    // A cancelled panel, an empty choice and a target that is not a local file all end here
    // without a message.
    if (!chosen || chosen->isEmpty() || !chosen->first().isLocalFile())
        return;
    const QString destination = chosen->first().toLocalFile();
    // Read after the panel has closed, so it holds the settings of that moment, while the source
    // and its segment date from before the panel opened.
    const VeskSRCConfiguration configuration
        = StudioEngineText::masteringConfiguration(m_store.settings().srcProfile(), m_srcPhase, m_srcTargetRate);
    // The work captures values only and not the tab, so it does not depend on widgets that may
    // change or go away while it runs. Its result, a path or an error, decides how the operation
    // ends.
    runSuiteOperation(m_store.operations(), m_store.services().masteringConverter(),
        QStringLiteral("Rendering mastering SRC\u2026"), SuiteResultUse::finishesOnly,
        [source = *source, destination, configuration, segment](
            VeskMasteringSRC& converter, const SuiteOperationProgress&) -> VeskResult<QString> {
            // The running task's stop token goes to the converter, so that a stop request can
            // reach the render.
            const VeskStatus status = converter.render(
                source, destination, configuration, segment, VeskTaskContext::currentStopToken());
            if (!status.ok())
                return status.error();
            // The path is the success value, which the next lambda turns into the result text.
            return destination;
        },
        [](QString& rendered) {
            return SuiteOperationResult{
                VeskProfessionalOperationOutcome::succeeded, StudioEngineText::renderedResultText(rendered)};
        });
}

void StudioEngineTab::directPCMRequestChanged(bool requested)
{
    // The device is looked up at the moment of the request, so it is the output selected when the
    // box was toggled.
    m_studio.setDirectPCMRequest(requested, StudioEngineText::directDeviceUID(m_appState.selectedAudioOutputUID()));
}

void StudioEngineTab::loadCurrentTrackInDirectEngine()
{
    // Tested here as well as in refreshRenderButtons(), because the outcome is written to the
    // runner's message, where it would replace that of a running operation.
    if (m_store.operations().isBusy())
        return;
    const std::optional<QString> path = currentLocalPath();
    if (!path)
        return;
    const QString device = StudioEngineText::directDeviceUID(m_appState.selectedAudioOutputUID());
    // The main player pauses before the load, since both engines may want the same output device.
    // Nothing here resumes it, so it stays paused even when the load fails.
    m_player.pause();
    const VeskStatus loaded = m_directPCM.load(*path, device);
    // Success and failure use the same message, so the newest outcome replaces the one before.
    m_store.operations().updateOperationMessage(
        loaded.ok() ? StudioEngineText::directLoadedText(*path) : loaded.error().message);
}

// Leaves the button's text alone: refreshDirect() changes it once the player reports that it
// started or paused.
void StudioEngineTab::toggleDirectPlayback()
{
    if (m_directPCM.isPlaying()) {
        m_directPCM.pause();
        return;
    }
    // Starting can fail, and the reason then goes to the operation message; a successful start
    // writes none.
    const VeskStatus started = m_directPCM.play();
    if (!started.ok())
        m_store.operations().updateOperationMessage(started.error().message);
}

} // namespace vesk

#include "moc_StudioEngineTab.cpp"
