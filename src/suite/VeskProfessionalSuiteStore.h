#pragma once

#include "SuiteOperationRunner.h"
#include "SuiteServiceRegistry.h"
#include "SuiteSettingsStore.h"
#include "VeskProfessionalFeature.h"

#include "core/Track.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class VeskPreferences;

// The professional suite's model: its settings (kept in the preferences),
// the registry of its services, each on its own serial queue, the runner of
// its long operations, one at a time, and the feature table with what is
// usable now. The application owns one and hands it to whoever needs it.
// Main thread only, except where a part says.
class VeskProfessionalSuiteStore {
public:
    static constexpr int kMaximumHistoryRecords = SuiteOperationRunner::kMaximumHistoryRecords;

    // What the store is built with; tests give their own.
    struct Dependencies {
        VeskPreferences* preferences = nullptr;
        // Where an FFmpeg program may be, in order.
        QStringList ffmpegCandidates;
        // The batch artwork's own provider; a new artwork provider when null.
        std::function<std::unique_ptr<VeskArtworkSource>()> makeArtworkSource;
    };

    explicit VeskProfessionalSuiteStore(Dependencies dependencies);
    ~VeskProfessionalSuiteStore();
    VeskProfessionalSuiteStore(const VeskProfessionalSuiteStore&) = delete;
    VeskProfessionalSuiteStore& operator=(const VeskProfessionalSuiteStore&) = delete;

    SuiteSettingsStore& settings() { return m_settings; }
    SuiteOperationRunner& operations() { return m_operations; }
    SuiteServiceRegistry& services() { return m_services; }

    // One entry per feature in feature order. `currentTrack` is the queue's
    // current track and `selectedOutputUID` the chosen output's identifier.
    QList<VeskFeatureCapability> capabilities(const std::optional<Track>& currentTrack,
        const QString& selectedOutputUID) const;

    // Cancels the running operation for good and ends the artwork
    // provider's downloads; the first call only.
    void shutdown();

private:
    SuiteSettingsStore m_settings;
    // Before the runner: an operation's task is cancelled before the queues
    // its work runs on are joined.
    SuiteServiceRegistry m_services;
    SuiteOperationRunner m_operations;
};

} // namespace vesk
