#pragma once

// What the application-state tests share: a state over scratch preferences
// and a scratch library, a device table for its outputs, and neighbouring
// services that record what the state asked of them, in order.

#include "platform/OutputDeviceAlsaConfig.h"
#include "playback/OutputTestDoubles.h"
#include "state/StateTestTracks.h"

#include "state/appstate/AppState.h"
#include "state/appstate/StateServices.h"
#include "state/moves/FileMoveJournal.h"
#include "state/sessions/SessionStores.h"

#include "library/JSONMusicLibraryRepository.h"
#include "platform/VeskPreferences.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <memory>

namespace vesk::test {

// Records every call of the state into its neighbours, by name. `onCall`
// runs at each call, so a test can look at the state at that moment.
class RecordingServices {
public:
    QStringList calls;
    std::function<void(const QString& call)> onCall;

    int count(const QString& call) const { return int(calls.count(call)); }

    void record(const QString& call)
    {
        calls.append(call);
        if (onCall)
            onCall(call);
    }
};

// Records, into the services' calls, what the state asks of its folder
// watcher; keeps the change handler so that a test can report changes, and
// applies none of them unless told to, as the program's watcher does.
class RecordingFolderWatcher final : public FolderWatcher {
public:
    explicit RecordingFolderWatcher(RecordingServices* services)
        : m_services(services)
    {
    }
    void startWatchingFolders(const QStringList&, ChangeHandler onChange) override
    {
        watchedFolderHandler = std::move(onChange);
        m_services->record(QStringLiteral("watch folders"));
    }
    void updateWatchedFolders(const QStringList&) override {}
    void setWatchedFolderNoticeHandler(NoticeHandler) override {}
    void setWatchedFolderShortfallHandler(ShortfallHandler onShortfall) override
    {
        shortfallHandler = std::move(onShortfall);
    }
    void stopWatchingFolders() override { m_services->record(QStringLiteral("stop watching folders")); }
    void handleWatchedFolderChanges(WatchedFolders& folders, const WatchedFolderPathChanges& changes) override
    {
        m_services->record(QStringLiteral("folder changes"));
        if (appliesChanges)
            folders.applyWatchedFolderChanges(changes);
    }

    ChangeHandler watchedFolderHandler;
    bool appliesChanges = false;
    ShortfallHandler shortfallHandler;

private:
    RecordingServices* m_services;
};

// Records the temporary sessions' ends and store writes among the calls of
// `services`.
class RecordingSessionServices final : public TemporarySessionServices {
public:
    explicit RecordingSessionServices(RecordingServices* services)
        : m_services(services)
    {
    }

    // With `restoresQueue` the sessions' own put-back runs after the record.
    bool restoresQueue = false;
    void restoreQueueSnapshot(TemporarySessions& sessions, TemporarySession session, bool reload) override
    {
        m_services->record(session == TemporarySession::radio ? QStringLiteral("end radio") : QStringLiteral("end session"));
        if (restoresQueue)
            TemporarySessionServices::restoreQueueSnapshot(sessions, session, reload);
    }
    void saveRadioStoreIfCreated(TemporarySessions& sessions) override
    {
        m_services->record(QStringLiteral("save radio"));
        TemporarySessionServices::saveRadioStoreIfCreated(sessions);
    }
    void shutDownPodcastStoreIfCreated() override { m_services->record(QStringLiteral("shut down podcasts")); }

private:
    RecordingServices* m_services;
};

// Records each conversion the state asks for in the services' list of calls.
class RecordingPreparer final : public AudioPreparer {
public:
    explicit RecordingPreparer(RecordingServices& services)
        : m_services(services)
    {
    }

    // With `preparesAudio` the real conversion runs after the record.
    bool preparesAudio = false;
    // The client of the last preparation asked for.
    Client* client = nullptr;

    void prepareAudioForPlayback(Client& to, const Track& track, bool autoplay, double start, float volume,
        const QUuid& id) override
    {
        client = &to;
        m_services.record(QStringLiteral("prepare audio ") + track.id);
        if (preparesAudio)
            AudioPreparer::prepareAudioForPlayback(to, track, autoplay, start, volume, id);
    }
    void prepareUpcomingAudio(Client& to, const Track& track, const QUuid& id) override
    {
        client = &to;
        m_services.record(QStringLiteral("prepare upcoming audio ") + track.id);
        if (preparesAudio)
            AudioPreparer::prepareUpcomingAudio(to, track, id);
    }

private:
    RecordingServices& m_services;
};

// Finds no artwork; records the end of its network session.
class RecordingArtworkProvider final : public AlbumArtworkProvider {
public:
    explicit RecordingArtworkProvider(RecordingServices* services)
        : m_services(services)
    {
    }
    std::optional<QByteArray> artwork(const Track&, bool) override { return std::nullopt; }
    void invalidate(const Track&) override {}
    void invalidate(const QSet<QString>&) override {}
    void invalidateNetworkSession() override { m_services->record(QStringLiteral("invalidate artwork session")); }

private:
    RecordingServices* m_services;
};

// An application state over files of its own in a scratch folder, and the
// engine and stores it works over, owned here as the app model owns them.
class StateHarness {
public:
    explicit StateHarness(std::shared_ptr<AudioOutputDeviceSource> devices = nullptr)
        : folder(makeScratchFolder(QStringLiteral("state")))
        , deviceSource(devices ? std::move(devices) : std::make_shared<TableDeviceSource>())
    {
        // Before the first ALSA call of the process: every output is a file.
        installOutputDeviceAlsaConfig();
        QDir(folder).mkpath(QStringLiteral("snd"));
        preferences = std::make_unique<VeskPreferences>(preferencesPath());
        start();
    }

    ~StateHarness() { stop(); }

    QString preferencesPath() const { return folder + QStringLiteral("/preferences.json"); }
    QString libraryPath() const { return folder + QStringLiteral("/MusicLibrary.json"); }
    QString fileMovesPath() const { return folder + QStringLiteral("/FileMoves.json"); }
    // Whether the journal of moves on disk is readable and holds no move.
    bool fileMovesJournalIsEmpty() const
    {
        QFile file(fileMovesPath());
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const VeskResult<FileMoveJournal::Contents> contents = FileMoveJournal::decode(file.readAll());
        return contents.ok() && contents->entries.isEmpty();
    }

    // A new state over the same preferences file and library, as after a
    // restart of the program.
    void restart()
    {
        stop();
        (void)preferences->flush();
        preferences = std::make_unique<VeskPreferences>(preferencesPath());
        start();
    }

    // A new state over the files as they are after `meanwhile` ran, nothing
    // saved before (as after a crash, and someone at the files).
    void reopen(const std::function<void()>& meanwhile)
    {
        stop();
        preferences.reset();
        meanwhile();
        preferences = std::make_unique<VeskPreferences>(preferencesPath());
        start();
    }

    // Queue tracks named by `spec`, separated by spaces: "a" is an existing
    // (empty) file a.flac in the folder; a trailing "-" marks the entry
    // unavailable. The same name twice is the same track id twice.
    QList<Track> makeQueue(const QString& spec) const
    {
        QList<Track> tracks;
        for (QString name : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const bool unavailable = name.endsWith(QLatin1Char('-'));
            if (unavailable)
                name.chop(1);
            const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".flac");
            QFile file(path);
            if (!file.exists() && file.open(QIODevice::WriteOnly))
                file.close();
            tracks.append(stateTestTrack(path, !unavailable, name));
        }
        return tracks;
    }

    QString folder;
    std::shared_ptr<AudioOutputDeviceSource> deviceSource;
    RecordingReserver reserver;
    std::unique_ptr<VeskPreferences> preferences;
    RecordingServices* services = nullptr;
    std::unique_ptr<RecordingServices> ownedServices;
    // Set when the state runs the program's own folder watcher (see
    // watchForReal); else the recording one.
    RecordingFolderWatcher* folderWatcher = nullptr;
    // The states started from now on watch their folders as the program
    // does, over the system's watcher.
    bool watchForReal = false;
    // The moves of an organizer run's manifest, for the states started from
    // now on (none: the journal's steps that name a manifest stay empty).
    FileMoveJournal::OrganizerRunMoves organizerRunMoves;
    // How the clean-up at a start looks for files gone, for the states
    // started from now on: its second look comes soon, and over the
    // system's mount tables unless a test gives its own.
    VanishedFileLooks vanishedFileLooks{.secondLookDelayMs = 50};
    RecordingSessionServices* sessionServices = nullptr;
    RecordingPreparer* preparer = nullptr;
    // Made before the state and gone after it.
    std::unique_ptr<StateServices> stateServices;
    std::unique_ptr<AppState> state;

    PlayerEngine& player() const { return stateServices->player(); }
    MusicLibraryStore& library() const { return stateServices->library(); }
    AdvancedAudioSettingsStore& advancedAudio() const { return stateServices->advancedAudio(); }
    GlobalHotKeySettingsStore& globalHotKeys() const { return stateServices->globalHotKeys(); }
    SessionStores& sessionStores() const { return stateServices->sessionStores(); }

    // Lets go of the state, then of the engine and stores (which closes the
    // engine's output).
    void stop()
    {
        state.reset();
        stateServices.reset();
    }

private:

    void start()
    {
        StateServices::Options options;
        options.preferences = preferences.get();
        options.libraryRepository =
            std::make_shared<JSONMusicLibraryRepository>(libraryPath(), StateServices::kLibraryByteLimit);
        options.outputDeviceSource = deviceSource;
        options.deviceReserver = &reserver;
        stateServices = std::make_unique<StateServices>(std::move(options));
        AppState::Dependencies dependencies = stateServices->stateDependencies();
        ownedServices = std::make_unique<RecordingServices>();
        services = ownedServices.get();
        folderWatcher = nullptr;
        if (!watchForReal) {
            auto watcher = std::make_unique<RecordingFolderWatcher>(services);
            folderWatcher = watcher.get();
            dependencies.folderWatcher = std::move(watcher);
        }
        auto recordingSessions = std::make_unique<RecordingSessionServices>(services);
        sessionServices = recordingSessions.get();
        dependencies.sessionServices = std::move(recordingSessions);
        auto preparing = std::make_unique<RecordingPreparer>(*services);
        preparer = preparing.get();
        dependencies.audioPreparer = std::move(preparing);
        dependencies.deviceFolder = folder + QStringLiteral("/snd");
        dependencies.fileMovesPath = fileMovesPath();
        dependencies.organizerRunMoves = organizerRunMoves;
        dependencies.vanishedFileLooks = vanishedFileLooks;
        dependencies.artworkProvider = [recorder = services] {
            return std::make_shared<RecordingArtworkProvider>(recorder);
        };
        state = std::make_unique<AppState>(std::move(dependencies));
    }
};

} // namespace vesk::test
