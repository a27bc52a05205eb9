/*
 * Opens, tracks and closes the windows of the effect slots. openAudioUnitUI() files the new window
 * in m_windows; when that window closes, for whatever reason, its closed() signal runs forget(),
 * which drops the entry and schedules the deletion. The slots' release signal calls closeSlot()
 * directly, so the interface is gone before the slots go on to free the effect.
 */
#include "ui/studio/StudioPluginWindows.h"

#include "ui/studio/StudioPluginWindow.h"

#include "platform/lv2/Lv2Effect.h"
#include "platform/lv2/Lv2PluginWindow.h"
#include "studio/VeskStudioEffectSlots.h"

namespace vesk {

StudioPluginWindows::StudioPluginWindows(VeskStudioEffectSlots& slots, QObject* parent)
    : QObject(parent)
    , m_slots(&slots)
{
    // Direct: the window must let go of the effect before it is freed.
    connect(&slots, &VeskStudioEffectSlots::effectAboutToBeReleased, this, &StudioPluginWindows::closeSlot,
        Qt::DirectConnection);
}

StudioPluginWindows::~StudioPluginWindows()
{
    // closeSlot() erases the entry by way of closed() and forget(), so each round starts again
    // from begin() instead of keeping an iterator, and the slot number is copied first.
    while (!m_windows.empty()) {
        const int slot = m_windows.begin()->first;
        closeSlot(slot);
    }
}

StudioPluginWindow* StudioPluginWindows::window(int slot) const
{
    const auto found = m_windows.find(slot);
    return found == m_windows.end() ? nullptr : found->second;
}

bool StudioPluginWindows::canOpen(int slot) const
{
    const lv2::Lv2Effect* effect = m_slots ? m_slots->effect(slot) : nullptr;
    if (!effect)
        return false;
    const QString& uri = effect->description().uri;
    auto found = m_hasWindow.find(uri);
    // A negative answer is kept as well, so each URI is looked up once in this object's life.
    if (found == m_hasWindow.end())
        found = m_hasWindow.emplace(uri, lv2::Lv2PluginWindow::hasWindow(uri)).first;
    return found->second;
}

void StudioPluginWindows::openAudioUnitUI(int slot)
{
    if (!m_slots)
        return;
    lv2::Lv2Effect* effect = m_slots->effect(slot);
    if (!effect)
        return;
    // Frees the old interface and erases its entry first, so the assignment to m_windows below
    // does not overwrite a window still in use.
    closeSlot(slot);
    const auto names = m_slots->loadedAudioUnitNames();
    const QString title = names[size_t(slot)].value_or(QString());
    auto opened = StudioPluginWindow::open(*effect, title.isEmpty() ? QStringLiteral("LV2 plug-in") : title);
    if (!opened)
        return;
    // Ownership passes from the unique_ptr to m_windows and ends in forget().
    StudioPluginWindow* window = opened->release();
    m_windows[slot] = window;
    connect(window, &StudioPluginWindow::closed, this, [this, slot, window] { forget(slot, window); });
    window->show();
    window->raise();
    window->activateWindow();
}

void StudioPluginWindows::closeSlot(int slot)
{
    if (StudioPluginWindow* window = this->window(slot))
        window->closeNow();
}

void StudioPluginWindows::forget(int slot, StudioPluginWindow* window)
{
    // The pointer is compared as well as the slot, so a signal from an earlier window cannot
    // remove its successor's entry.
    const auto found = m_windows.find(slot);
    if (found == m_windows.end() || found->second != window)
        return;
    m_windows.erase(found);
    // The window is still inside finish(), which sent the signal, so deleting it at once would
    // destroy it under its own running code.
    window->deleteLater();
    Q_EMIT windowClosed(slot);
}

} // namespace vesk

#include "moc_StudioPluginWindows.cpp"
