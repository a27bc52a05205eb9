#pragma once

#include "devicesync/VeskDeviceSynchronizer.h"
#include "organize/VeskLibraryOrganizer.h"
#include "tags/VeskArtworkBatchService.h"
#include "tags/VeskMetadataWriter.h"
#include "VeskOperationTask.h"
#include "VeskProfessionalFeature.h"
#include "VeskProfessionalOperationRecord.h"
#include "VeskSerialService.h"
#include "VeskSuiteSettingValues.h"

#include "core/Track.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace vesk {

class VeskPreferences;

// The one object behind the professional suite: its nine settings (kept in
// the preferences), one instance of each suite service, each on its own
// serial queue, the feature table with what is usable now, and the runner
// of its long operations, one at a time, with progress, Cancel and a
// history of the last 24. Main thread only, except where a function says.
class VeskProfessionalSuiteStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool gaplessPCMEnabled READ gaplessPCMEnabled WRITE setGaplessPCMEnabled NOTIFY gaplessPCMEnabledChanged)
    Q_PROPERTY(bool stageMetersEnabled READ stageMetersEnabled WRITE setStageMetersEnabled NOTIFY stageMetersEnabledChanged)
    Q_PROPERTY(bool directPCMEnabled READ directPCMEnabled WRITE setDirectPCMEnabled NOTIFY directPCMEnabledChanged)
    Q_PROPERTY(bool embedArtwork READ embedArtwork WRITE setEmbedArtwork NOTIFY embedArtworkChanged)
    Q_PROPERTY(bool saveFolderArtwork READ saveFolderArtwork WRITE setSaveFolderArtwork NOTIFY saveFolderArtworkChanged)
    Q_PROPERTY(bool createTagBackups READ createTagBackups WRITE setCreateTagBackups NOTIFY createTagBackupsChanged)
    Q_PROPERTY(bool quickControllerFloats READ quickControllerFloats WRITE setQuickControllerFloats NOTIFY quickControllerFloatsChanged)
    Q_PROPERTY(QString operationMessage READ operationMessage NOTIFY operationMessageChanged)
    Q_PROPERTY(double operationProgress READ operationProgress NOTIFY operationProgressChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)

public:
    static constexpr int kMaximumHistoryRecords = 24;

    // What the store is built with; tests give their own.
    struct Dependencies {
        VeskPreferences* preferences = nullptr;
        // Where an FFmpeg program may be, in order.
        QStringList ffmpegCandidates;
        // The batch artwork's own provider; a new artwork provider when null.
        std::function<std::unique_ptr<VeskArtworkSource>()> makeArtworkSource;
    };

    // The process-wide store over the user's preferences, built on first
    // use (from any thread, at most once).
    static VeskProfessionalSuiteStore& shared();
    // Whether `shared()` was ever called; the orderly exit shuts the store
    // down only then, so quitting never builds it.
    static bool sharedInstanceCreated();

    explicit VeskProfessionalSuiteStore(Dependencies dependencies, QObject* parent = nullptr);
    ~VeskProfessionalSuiteStore() override;

    // ---- Settings: assigning one (but the stage meters) writes it at once.
    bool gaplessPCMEnabled() const { return m_gaplessPCMEnabled; }
    bool stageMetersEnabled() const { return m_stageMetersEnabled; }
    VeskSRCProfile srcProfile() const { return m_srcProfile; }
    bool directPCMEnabled() const { return m_directPCMEnabled; }
    VeskDSDOutputMode dsdMode() const { return m_dsdMode; }
    bool embedArtwork() const { return m_embedArtwork; }
    bool saveFolderArtwork() const { return m_saveFolderArtwork; }
    bool createTagBackups() const { return m_createTagBackups; }
    bool quickControllerFloats() const { return m_quickControllerFloats; }
    void setGaplessPCMEnabled(bool value);
    // Kept for the process only: what the stage meters should govern is not
    // settled, so the preference is read but never written.
    void setStageMetersEnabled(bool value);
    void setSRCProfile(VeskSRCProfile value);
    void setDirectPCMEnabled(bool value);
    void setDSDMode(VeskDSDOutputMode value);
    void setEmbedArtwork(bool value);
    void setSaveFolderArtwork(bool value);
    void setCreateTagBackups(bool value);
    void setQuickControllerFloats(bool value);

    // ---- Services, each on its own serial queue, for the life of the store.
    // The DSD, waveform, audit, organizer, sync, codec and mastering services
    // join them here as they are built.
    VeskSerialService<VeskMetadataWriter>& metadataWriter() { return m_metadataWriter; }
    VeskSerialService<VeskArtworkBatchService>& artworkService() { return *m_artworkService; }
    VeskSerialService<VeskDeviceSynchronizer>& deviceSynchronizer() { return m_deviceSynchronizer; }
    // The organizer: its undo first settles runs a crash left unfinished,
    // and moved files' records follow them through the relinker below.
    VeskSerialService<VeskLibraryOrganizer>& libraryOrganizer() { return m_libraryOrganizer; }
    // How library and queue records follow files the organizer moved (or
    // moved back); set by the application once its state exists, from any
    // thread, without building the store. Called on the organizer's thread.
    static void setOrganizerRecordRelinker(VeskLibraryOrganizer::RecordRelinker relinker);
    // Where the FFmpeg program was found when the store was built.
    const std::optional<QString>& ffmpegPath() const { return m_ffmpegPath; }

    // ---- Features.
    // One entry per feature in feature order. `currentTrack` is the queue's
    // current track and `selectedOutputUID` the chosen output's identifier.
    QList<VeskFeatureCapability> capabilities(const std::optional<Track>& currentTrack,
        const QString& selectedOutputUID) const;

    // ---- Operations.
    QString operationMessage() const { return m_operationMessage; }
    double operationProgress() const { return m_operationProgress; }
    bool isBusy() const { return m_isBusy; }
    std::optional<QString> activeOperationTitle() const { return m_activeOperationTitle; }
    std::optional<QDateTime> activeOperationStartedAt() const { return m_activeOperationStartedAt; }
    const QList<VeskProfessionalOperationRecord>& operationHistory() const { return m_operationHistory; }

    // A new operation id, or nothing while another runs or after shutdown.
    std::optional<QUuid> beginOperation(const QString& title);
    // Attaches the work of operation `id`, and watches for its end: a task
    // that ends without finishing its operation closes it (cancelled when it
    // was cancelled, else failed). A task of an operation that is not the
    // active one is cancelled at once.
    void registerOperationTasks(const VeskOperationTask& task, const QUuid& id);
    bool isCurrentOperation(const QUuid& id) const;
    void updateOperation(const QString& message, const QUuid& id, double progress);
    void updateOperationMessage(const QString& message);
    void finishOperation(const QUuid& id, VeskProfessionalOperationOutcome outcome, const QString& result);
    void requestCancellation();
    void shutdown();

    // Runs `work(service)` as operation `id`'s task on `service`'s queue,
    // then `apply(result)` here on the main thread (which should finish the
    // operation), then ends the task. Returns the task.
    template <typename Service, typename Work, typename Apply>
    VeskOperationTask runOperation(const QUuid& id, VeskSerialService<Service>& service, Work work, Apply apply);
    // From any thread: an `updateOperation` on the main thread.
    void postProgress(const QUuid& id, const QString& message, double progress);

    static QString readyMessage() { return QStringLiteral("Ready"); }
    static QString cancellingMessage() { return QStringLiteral("Cancelling\u2026"); }
    static QString cancelledByUserMessage() { return QStringLiteral("Cancelled by user"); }
    static QString cancelledAtShutdownMessage() { return QStringLiteral("Cancelled during application shutdown"); }
    static QString endedWithoutResultMessage() { return QStringLiteral("The operation ended without reporting a result."); }

Q_SIGNALS:
    void gaplessPCMEnabledChanged();
    void stageMetersEnabledChanged();
    void srcProfileChanged();
    void directPCMEnabledChanged();
    void dsdModeChanged();
    void embedArtworkChanged();
    void saveFolderArtworkChanged();
    void createTagBackupsChanged();
    void quickControllerFloatsChanged();
    void operationMessageChanged();
    void operationProgressChanged();
    void isBusyChanged();
    void activeOperationChanged();
    void operationHistoryChanged();

private:
    void loadSettings();
    void writeBool(const char* key, bool value);
    void setMessage(const QString& message);
    void setProgress(double progress);
    void setBusy(bool busy);
    void appendHistoryRecord(const QString& result, VeskProfessionalOperationOutcome outcome, const QUuid& id);
    void clearActiveOperation();
    void taskEnded(const VeskOperationTask& task, const QUuid& id);

    VeskPreferences* m_preferences = nullptr;

    bool m_gaplessPCMEnabled = false;
    bool m_stageMetersEnabled = true;
    VeskSRCProfile m_srcProfile = VeskSRCProfile::high;
    bool m_directPCMEnabled = false;
    VeskDSDOutputMode m_dsdMode = VeskDSDOutputMode::pcm;
    bool m_embedArtwork = false;
    bool m_saveFolderArtwork = true;
    bool m_createTagBackups = true;
    bool m_quickControllerFloats = true;

    QString m_operationMessage = readyMessage();
    double m_operationProgress = 0;
    bool m_isBusy = false;
    std::optional<QString> m_activeOperationTitle;
    std::optional<QDateTime> m_activeOperationStartedAt;
    QList<VeskProfessionalOperationRecord> m_operationHistory;
    std::optional<double> m_activeOperationStartedUptime;
    std::optional<QUuid> m_activeOperationID;
    std::optional<VeskOperationTask> m_activeOperationTask;
    std::shared_ptr<void> m_activeOperationWatcher;
    std::optional<QUuid> m_cancellationRequestedOperationID;
    bool m_didShutdown = false;

    std::optional<QString> m_ffmpegPath;
    VeskArtworkSource* m_artworkSource = nullptr; // owned by the artwork service
    VeskSerialService<VeskMetadataWriter> m_metadataWriter;
    std::unique_ptr<VeskSerialService<VeskArtworkBatchService>> m_artworkService;
    VeskSerialService<VeskDeviceSynchronizer> m_deviceSynchronizer;
    VeskSerialService<VeskLibraryOrganizer> m_libraryOrganizer;

    void configureLibraryOrganizer();
};

template <typename Service, typename Work, typename Apply>
VeskOperationTask VeskProfessionalSuiteStore::runOperation(const QUuid& id, VeskSerialService<Service>& service,
    Work work, Apply apply)
{
    using Result = std::invoke_result_t<Work&, Service&>;
    VeskOperationTask task;
    registerOperationTasks(task, id);
    QPointer<VeskProfessionalSuiteStore> guard(this);
    service.submit(task.stopToken(),
        [guard, task, work = std::move(work), apply = std::move(apply)](Service& instance) mutable {
            auto result = std::make_shared<Result>(work(instance));
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, task, result, apply = std::move(apply)]() mutable {
                    if (guard)
                        apply(std::move(*result));
                    task.end();
                },
                Qt::QueuedConnection);
        });
    return task;
}

} // namespace vesk
