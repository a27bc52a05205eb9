/*
 * Fills the studio's effect slots: LV2 effects are made on pool threads, handed to the output
 * stage and mirrored in a saved state per slot. A user's choice and the restore share one path,
 * startLoad() to applyLoad() to install(), but each checks its own generation when the result
 * arrives. The stage holds the effects while m_slots keeps plain pointers to them, so every
 * exchange goes through replace(). start() fills the list that the restore searches, and
 * shutdown() saves before it empties the slots.
 */
#include "VeskStudioEffectSlots.h"

#include "VeskSlotFullState.h"
#include "VeskStudioEffectCatalog.h"
#include "VeskStudioOutputStage.h"

#include "platform/lv2/Lv2Effect.h"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace vesk {

namespace {

const QString kUnnamedEffect = QStringLiteral("LV2 plug-in");

QString slotNumber(int slot)
{
    // Slots count from 0 in code and from 1 in messages: slot 0 reads "1".
    return QString::number(slot + 1);
}

VeskError notInstalled(const VeskAudioUnitSlotState& state)
{
    VeskError error;
    error.domain = VeskError::Domain::Media;
    // Names what the lookup went by: the codes are searched only when the saved state has no URI.
    error.message = state.pluginURI.isEmpty()
        ? QStringLiteral("No installed LV2 plug-in has the codes %1-%2-%3.")
              .arg(state.componentType)
              .arg(state.componentSubType)
              .arg(state.componentManufacturer)
        : QStringLiteral("The LV2 plug-in “%1” is not installed.").arg(state.pluginURI);
    return error;
}

} // namespace

VeskStudioEffectSlots::VeskStudioEffectSlots(std::shared_ptr<VeskStudioOutputStage> stage, const QString& statePath,
    Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_stage(std::move(stage))
    , m_file(statePath)
    , m_hooks(std::move(hooks))
{
}

VeskStudioEffectSlots::~VeskStudioEffectSlots()
{
    // The stage is shared and may outlive this object, so the effects are taken out of it here.
    // Nothing is saved at this point; that is the work of shutdown().
    ++m_restoreGeneration;
    for (int slot = 0; slot < kEffectSlotCount; ++slot)
        (void)replace(slot, nullptr);
}

void VeskStudioEffectSlots::start()
{
    if (m_didShutdown)
        return;
    // The list must be filled before restoreFrom() below, which looks up each saved slot in it.
    m_available = VeskStudioEffectCatalog::installed();
    Q_EMIT availableAudioUnitsChanged();
    const auto loaded = m_file.load();
    if (!loaded)
        return;
    m_states = *loaded;
    // Gives this restore a generation of its own. It has to come before m_restoring is set,
    // because it clears that flag.
    cancelRestore();
    m_restoring = true;
    restoreFrom(0);
}

std::array<std::optional<QString>, kEffectSlotCount> VeskStudioEffectSlots::loadedAudioUnitNames() const
{
    std::array<std::optional<QString>, kEffectSlotCount> names;
    for (int slot = 0; slot < kEffectSlotCount; ++slot) {
        if (m_slots[size_t(slot)].effect)
            names[size_t(slot)] = m_slots[size_t(slot)].name;
    }
    return names;
}

void VeskStudioEffectSlots::setStatus(const QString& message)
{
    if (m_hooks.setStatusMessage)
        m_hooks.setStatusMessage(message);
}

void VeskStudioEffectSlots::slotsChanged()
{
    // A bypassed effect still counts here, unlike in activeCount(): the stage is told whether a
    // slot is filled, not whether it is heard.
    m_stage->setHasPostEffectsStage(
        std::any_of(m_slots.begin(), m_slots.end(), [](const Slot& slot) { return slot.effect != nullptr; }));
    if (m_hooks.signalPathChanged)
        m_hooks.signalPathChanged();
    Q_EMIT loadedAudioUnitNamesChanged();
}

std::unique_ptr<lv2::Lv2Effect> VeskStudioEffectSlots::replace(int slot, std::unique_ptr<lv2::Lv2Effect> effect)
{
    // The signal goes out while held.effect still points to the old effect, so a listener can
    // reach it through effect(slot). Only the pointer changes here; the slot's URI and name are
    // left to the caller. Callers that discard the returned effect destroy it on the spot.
    Slot& held = m_slots[size_t(slot)];
    // A plug-in window of the old effect closes before it goes.
    if (held.effect)
        Q_EMIT effectAboutToBeReleased(slot);
    held.effect = effect.get();
    return m_stage->replaceEffect(slot, std::move(effect));
}

// ---- Loading ------------------------------------------------------------------

void VeskStudioEffectSlots::selectEffect(int slot, const QString& uri)
{
    if (uri.isEmpty())
        return selectAudioUnit(std::nullopt, slot);
    const auto found = std::find_if(
        m_available.begin(), m_available.end(), [&](const auto& entry) { return entry.pluginURI == uri; });
    if (found != m_available.end())
        return selectAudioUnit(*found, slot);
    // Not one of the listed plug-ins: the worker reports why.
    VeskAudioUnitDescriptor unlisted;
    // The component codes keep their defaults, which does no harm to the load: the worker creates
    // the effect from the URI alone.
    unlisted.pluginURI = uri;
    unlisted.name = uri;
    selectAudioUnit(unlisted, slot);
}

void VeskStudioEffectSlots::selectAudioUnit(const std::optional<VeskAudioUnitDescriptor>& descriptor, int slot)
{
    if (!isSlot(slot) || m_didShutdown)
        return;
    cancelRestore();
    // Taken for clearing too, so that a load still under way cannot refill the slot. If two quick
    // choices for slot 0 get generations 5 and 6, only 6 is stored, and the result of 5 is dropped
    // whichever finishes first.
    const quint64 generation = m_nextGeneration++;
    m_generations[size_t(slot)] = generation;
    if (!descriptor) {
        clearSlot(slot);
        return;
    }
    LoadRequest request;
    request.slot = slot;
    request.generation = generation;
    request.descriptor = *descriptor;
    startLoad(std::move(request));
}

void VeskStudioEffectSlots::startLoad(LoadRequest request)
{
    // The format is fixed when the load starts; applyLoad() compares it with the path's format at
    // arrival.
    request.sampleRate = m_sampleRate;
    request.channels = m_channels;
    QPointer<VeskStudioEffectSlots> self(this);
    QThreadPool::globalInstance()->start([self, request]() mutable {
        auto made = lv2::Lv2Effect::create(request.descriptor.pluginURI, request.sampleRate, request.channels);
        // A state that does not fit the plug-in is passed over.
        if (made && !request.turtle.isEmpty())
            (void)(*made)->restoreState(request.turtle);
        // Carried in a shared box: the functor must be copyable.
        auto box = std::make_shared<VeskResult<std::unique_ptr<lv2::Lv2Effect>>>(std::move(made));
        // Queued, so that applyLoad() runs on this object's thread and not on the pool thread.
        QMetaObject::invokeMethod(
            self,
            [self, request, box] {
                if (self)
                    self->applyLoad(request, std::move(*box));
            },
            Qt::QueuedConnection);
    });
}

void VeskStudioEffectSlots::applyLoad(LoadRequest request, VeskResult<std::unique_ptr<lv2::Lv2Effect>> made)
{
    if (m_didShutdown)
        return;
    const int slot = request.slot;
    // A restore step counts only while its restore is running; a user's choice counts only while
    // it is the newest for its slot.
    const bool current = request.restoring ? m_restoring && request.generation == m_restoreGeneration
                                           : request.generation == m_generations[size_t(slot)];
    if (!current)
        return; // superseded: dropped without a trace
    if (!made) {
        // One slot that fails does not end the restore: its saved state stays and the next slot
        // follows. A failed choice by the user likewise leaves the slot's present effect and saved
        // state alone.
        if (request.restoring) {
            setStatus(QStringLiteral("Could not restore LV2 plug-in slot %1: %2")
                          .arg(slotNumber(slot), made.error().message));
            restoreFrom(slot + 1);
            return;
        }
        setStatus(QStringLiteral("LV2 plug-in failed: ") + made.error().message);
        Q_EMIT slotChangeFinished(slot);
        return;
    }
    std::unique_ptr<lv2::Lv2Effect> effect = std::move(*made);
    if (effect->sampleRate() != m_sampleRate || effect->channels() != m_channels) {
        // A queue with another format was loaded meanwhile: make it again
        // for that one, with what it holds now.
        if (auto turtle = effect->saveState())
            request.turtle = *turtle;
        startLoad(std::move(request));
        return;
    }
    // Set before the effect reaches the stage, so a slot saved as bypassed is never heard
    // unbypassed in between.
    effect->setBypassed(request.bypassed);
    install(slot, request.descriptor, std::move(effect), request.restoring);
    if (request.restoring)
        restoreFrom(slot + 1);
}

void VeskStudioEffectSlots::install(
    int slot, const VeskAudioUnitDescriptor& descriptor, std::unique_ptr<lv2::Lv2Effect> effect, bool restoring)
{
    // Read before the effect is moved away below. It serves only when the descriptor has no name.
    const QString name = effect->description().name.isEmpty() ? kUnnamedEffect : effect->description().name;
    (void)replace(slot, std::move(effect));
    Slot& held = m_slots[size_t(slot)];
    held.uri = descriptor.pluginURI;
    held.name = descriptor.name.isEmpty() ? name : descriptor.name;
    if (restoring) {
        // The restore leaves the saved states as they are and saves nothing.
        slotsChanged();
        return;
    }
    // A fresh state drops the previous plug-in's full state and bypass; persist() then fills both
    // from the new effect, which must already be in the slot.
    VeskAudioUnitSlotState state;
    state.componentType = descriptor.componentType;
    state.componentSubType = descriptor.componentSubType;
    state.componentManufacturer = descriptor.componentManufacturer;
    state.pluginURI = descriptor.pluginURI;
    m_states[size_t(slot)] = state;
    slotsChanged();
    persist(false);
    setStatus(QStringLiteral("Loaded %1 in slot %2").arg(held.name, slotNumber(slot)));
    Q_EMIT slotChangeFinished(slot);
}

void VeskStudioEffectSlots::clearSlot(int slot)
{
    (void)replace(slot, nullptr);
    m_slots[size_t(slot)] = {};
    // Emptied before persist(), so the slot is written as empty and does not come back at the next
    // start.
    m_states[size_t(slot)].reset();
    slotsChanged();
    persist(false);
    setStatus(QStringLiteral("Cleared LV2 plug-in slot %1").arg(slotNumber(slot)));
    Q_EMIT slotChangeFinished(slot);
}

// ---- Restore ------------------------------------------------------------------

void VeskStudioEffectSlots::restoreFrom(int first)
{
    // Loads one slot at a time, each result starting the next. With slots 0 and 2 saved,
    // restoreFrom(0) starts slot 0 and returns; applyLoad() calls restoreFrom(1), which passes
    // over the empty slot 1 and starts slot 2; restoreFrom(3) finds no slot left and finishes.
    for (int slot = first; slot < kEffectSlotCount; ++slot) {
        // Tested on each pass because setStatus() in this loop runs a hook, which could cancel the
        // restore by choosing an effect.
        if (!m_restoring || m_didShutdown)
            return;
        const auto& state = m_states[size_t(slot)];
        if (!state)
            continue;
        const auto descriptor = VeskStudioEffectCatalog::find(m_available, *state);
        if (!descriptor) {
            setStatus(QStringLiteral("Could not restore LV2 plug-in slot %1: %2")
                          .arg(slotNumber(slot), notInstalled(*state).message));
            continue;
        }
        LoadRequest request;
        request.slot = slot;
        request.generation = m_restoreGeneration;
        request.restoring = true;
        request.descriptor = *descriptor;
        request.bypassed = state->bypassed;
        // Turtle goes to lilv only from a property list that reads back
        // whole and names this very plug-in.
        if (state->fullState) {
            const auto full = VeskSlotFullState::decode(*state->fullState);
            if (full && full->pluginURI == descriptor->pluginURI)
                request.turtle = full->turtle;
        }
        startLoad(std::move(request));
        return;
    }
    finishRestore();
}

void VeskStudioEffectSlots::finishRestore()
{
    if (!m_restoring)
        return;
    m_restoring = false;
    Q_EMIT restoreFinished();
}

void VeskStudioEffectSlots::cancelRestore()
{
    // Loads already under way are not stopped; their results no longer match this number and
    // applyLoad() drops them.
    ++m_restoreGeneration;
    m_restoring = false;
}

// ---- Bypass, controls, format -------------------------------------------------

void VeskStudioEffectSlots::setBypass(bool bypassed, int slot)
{
    if (!isSlot(slot) || m_didShutdown || !m_slots[size_t(slot)].effect)
        return;
    m_slots[size_t(slot)].effect->setBypassed(bypassed);
    if (auto& state = m_states[size_t(slot)])
        state->bypassed = bypassed;
    persist(false);
    if (m_hooks.signalPathChanged)
        m_hooks.signalPathChanged();
}

bool VeskStudioEffectSlots::setEffectControl(int slot, const QString& symbol, float value)
{
    // Reaches the running effect only. The saved state takes up the new value at the next
    // persist().
    return isSlot(slot) && m_slots[size_t(slot)].effect && m_slots[size_t(slot)].effect->setControl(symbol, value);
}

QString VeskStudioEffectSlots::loadedEffectName(int slot) const
{
    return isSlot(slot) && m_slots[size_t(slot)].effect ? m_slots[size_t(slot)].name : QString();
}

lv2::Lv2Effect* VeskStudioEffectSlots::effect(int slot) const
{
    return isSlot(slot) ? m_slots[size_t(slot)].effect : nullptr;
}

int VeskStudioEffectSlots::activeCount() const
{
    return int(std::count_if(m_slots.begin(), m_slots.end(),
        [](const Slot& slot) { return slot.effect && !slot.effect->isBypassed(); }));
}

void VeskStudioEffectSlots::setFormat(double sampleRate, int channels)
{
    // Stored first, so a load still under way is measured against the new format when it arrives
    // and is made again if it differs.
    m_sampleRate = sampleRate;
    m_channels = channels;
    for (int slot = 0; slot < kEffectSlotCount; ++slot) {
        lv2::Lv2Effect* old = m_slots[size_t(slot)].effect;
        if (!old || (old->sampleRate() == sampleRate && old->channels() == channels))
            continue;
        auto made = lv2::Lv2Effect::create(m_slots[size_t(slot)].uri, sampleRate, channels);
        if (made) {
            // Without a saved state to copy, the new effect keeps the values it was created with;
            // bypass is carried over either way.
            if (auto turtle = old->saveState())
                (void)(*made)->restoreState(*turtle);
            (*made)->setBypassed(old->isBypassed());
            (void)replace(slot, std::move(*made));
        } else {
            // Its saved state stays, as for a slot whose restore failed.
            (void)replace(slot, nullptr);
            m_slots[size_t(slot)] = {};
        }
    }
    slotsChanged();
}

// ---- Saving and shutdown ------------------------------------------------------

void VeskStudioEffectSlots::persist(bool flushSynchronously)
{
    for (int slot = 0; slot < kEffectSlotCount; ++slot) {
        lv2::Lv2Effect* effect = m_slots[size_t(slot)].effect;
        auto& state = m_states[size_t(slot)];
        // A slot with a saved state but no effect, as after a failed restore, is written back
        // unchanged.
        if (!effect || !state)
            continue;
        std::optional<QByteArray> captured;
        if (auto turtle = effect->saveState()) {
            auto bytes = VeskSlotFullState{effect->description().uri, *turtle}.encode();
            if (bytes && bytes->size() <= VeskStudioSlotStateFile::kMaximumFullStateBytes)
                captured = std::move(*bytes);
        }
        // If capturing fails or gives too many bytes, the last full state is kept, unless that one
        // is itself over the limit.
        if (captured)
            state->fullState = std::move(captured);
        else if (state->fullState && state->fullState->size() > VeskStudioSlotStateFile::kMaximumFullStateBytes)
            state->fullState.reset();
        state->bypassed = effect->isBypassed();
    }
    if (flushSynchronously)
        (void)m_file.flush(m_states);
    else
        m_file.enqueue(m_states);
}

void VeskStudioEffectSlots::shutdown()
{
    if (m_didShutdown)
        return;
    // Must come first: the steps below empty the very effects and states it saves.
    persist(true);
    m_didShutdown = true;
    cancelRestore();
    for (quint64& generation : m_generations)
        generation = m_nextGeneration++;
    for (int slot = 0; slot < kEffectSlotCount; ++slot) {
        (void)replace(slot, nullptr);
        m_slots[size_t(slot)] = {};
        // Clears the copy in memory only; the slots were saved above.
        m_states[size_t(slot)].reset();
    }
    m_available.clear();
    Q_EMIT availableAudioUnitsChanged();
    slotsChanged();
}

} // namespace vesk

#include "moc_VeskStudioEffectSlots.cpp"
