#pragma once

// What the advanced audio window's tests share: the window over an
// application state with a device table of its own, and a record of every
// change the store publishes.

#include "ui/UserInput.h"
#include "ui/audio/AdvancedAudioSettingsView.h"
#include "ui/common/WindowSafeSlider.h"

#include "playback/AdvancedAudioSettingsStore.h"
#include "state/AppStateTestSupport.h"

#include <QApplication>
#include <QTest>

#include <functional>
#include <memory>

namespace vesk::test {

inline const AlsaPlaybackDevice kUsbDevice{1, QStringLiteral("USB"), QStringLiteral("USB Audio"), 0,
    QStringLiteral("Analog")};
inline const AlsaPlaybackDevice kHdmiDevice{2, QStringLiteral("HDMI"), QStringLiteral("HDMI Out"), 3, QString()};

// Every change the store hands on: a processing configuration, an output
// policy change or a new interface scale, in order.
struct StoreChanges {
    explicit StoreChanges(AdvancedAudioSettingsStore& store)
        : m_store(store)
        , m_configuration(store.onConfigurationChanged)
        , m_policy(store.onOutputPolicyChanged)
    {
        store.onConfigurationChanged = [this](const AudioDSPConfiguration& c) {
            kinds.append(QStringLiteral("configuration"));
            if (m_configuration)
                m_configuration(c);
        };
        store.onOutputPolicyChanged = [this] {
            kinds.append(QStringLiteral("policy"));
            if (m_policy)
                m_policy();
        };
        m_scale = QObject::connect(&store, &AdvancedAudioSettingsStore::interfaceScaleChanged, &store,
            [this] { kinds.append(QStringLiteral("scale")); });
    }
    ~StoreChanges()
    {
        m_store.onConfigurationChanged = m_configuration;
        m_store.onOutputPolicyChanged = m_policy;
        QObject::disconnect(m_scale);
    }
    StoreChanges(const StoreChanges&) = delete;
    StoreChanges& operator=(const StoreChanges&) = delete;

    QStringList kinds;

private:
    AdvancedAudioSettingsStore& m_store;
    std::function<void(const AudioDSPConfiguration&)> m_configuration;
    std::function<void()> m_policy;
    QMetaObject::Connection m_scale;
};

struct AdvancedAudioHarness {
    explicit AdvancedAudioHarness(bool withDevices = true)
        : devices(std::make_shared<TableDeviceSource>())
    {
        if (withDevices)
            devices->devices = {kUsbDevice, kHdmiDevice};
        else
            devices->defaultOut.defined = false;
        state = std::make_unique<StateHarness>(devices);
        waitUntil([&] { return !appState().isRefreshingAudioOutputs(); });
        view = std::make_unique<AdvancedAudioSettingsView>(appState(), settings());
        view->resize(800, 660);
    }

    AppState& appState() { return *state->state; }
    AdvancedAudioSettingsStore& settings() { return state->advancedAudio(); }

    // Shows the window and makes it the active one, so that a click gives
    // keyboard focus as on a desktop.
    bool show()
    {
        view->show();
        view->activateWindow();
        QApplication::setActiveWindow(view.get());
        return QTest::qWaitForWindowExposed(view.get())
            && waitUntil([&] { return QApplication::activeWindow() == view.get(); });
    }

    std::shared_ptr<TableDeviceSource> devices;
    std::unique_ptr<StateHarness> state;
    std::unique_ptr<AdvancedAudioSettingsView> view;
};

} // namespace vesk::test
