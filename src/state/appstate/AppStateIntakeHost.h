/*
 * Lets one object serve two host interfaces, so that the queue intake and the watched folders
 * reach the application state without depending on its class. Both work on the same state through
 * one reference, and a change made through one interface is visible through the other at once. A
 * method that both interfaces declare alike is answered by the single override here, so changing
 * it affects both callers.
 */
#pragma once

#include "state/appstate/AppState.h"

namespace vesk {

// The queue intake's and the watched folders' view of the state: the queue's published values, the
// steps that follow a change of the queue, and the sessions and restore the
// intake has to wait for or end.
class AppState::IntakeHost final : public QueueIntake::Host, public WatchedFolders::Host {
public:
    // Only binds the reference and calls nothing on the state, so the host can be made before the
    // parts it forwards to. Methods that go through the sessions, the transport or the intake need
    // those parts to exist by the time they are called.
    explicit IntakeHost(AppState& state)
        : m_state(state)
    {
    }

    bool didPrepareForTermination() const override;
    void setErrorMessage(const std::optional<QString>& message) override;
    qint64 playlistRevision() const override;
    // Hands out a reference, not a copy; a caller that wants to compare before and after a change
    // has to copy the set first.
    const QSet<QString>& favoriteTrackIDs() const override;
    bool isPendingUpNext(const QString& trackID) const override;
    bool isRestorePending() const override;
    void startDeferredMergeIfDue() override;
    void endTemporarySessions() override;
    PreviewQueueSnapshot* queueHeldAside() override;
    void setTracksValue(QList<Track> tracks) override;
    void setCurrentIndexValue(std::optional<qsizetype> index) override;
    void setProgressValue(double seconds) override;
    void setDurationValue(double seconds) override;
    void announceTracksChanged() override;
    void tracksDidChange(bool contentChanged, bool availabilityChanged) override;
    void resetCurrentArtwork() override;
    void resetShuffleQueue() override;
    void refreshUpcomingTrackPreparation() override;
    void schedulePlaybackStateSave(bool immediate) override;
    void playTrack(qsizetype index) override;
    void stopPlayer() override;
    void openURLs(const QList<QUrl>& urls, QueueIntake::OpenOrigin origin) override;
    QStringList watchedFolderPaths() const override;
    void setWatchedFolderPaths(const QStringList& paths) override;
    void reloadAvailableCurrentTrack(const Track& track) override;
    quint64 watchedFolderMoversMark() const override;
    bool watchedFolderMoversWorkedSince(quint64 mark) const override;
    void reopenWatchedFolderPathsAfterMovers(const QList<QUrl>& urls) override;
    QSet<QString> followMoves(const QList<FileMoveStep>& steps, const QStringList& watchedFolders, bool wereHeld) override;
    void noteHeldMoves(const QList<FileMoveStep>& steps, const QStringList& watchedFolders) override;
    void joinHeldMovesToTheirChains() override;
    void forgetFilesOutOfSight(const QSet<QString>& appeared, const QSet<QString>& gone) override;
    void filesWrittenAt(const QStringList& paths) override;
    QList<QList<FileMoveStep>> movesLeftHeld() const override;
    QList<FileMoveStep> movesUnseenAtTheEnd() override;
    void forgetVanishedFilesOnlyAWatcherNoted() override;
    QStringList pathsLeftHeld() const override;
    void storePathsLeftHeld(const QStringList& paths) override;
    QStringList foldersOwingAReread() const override;
    void storeFoldersOwingAReread(const QStringList& folders) override;
    bool hasUnfinishedWatchedFolderOpens() const override;
    // Returning does not mean that anything is saved yet; the outcome arrives through the
    // callback.
    void saveQueueAndLibraryNow(std::function<void(bool saved)> done) override;
    QList<PreviewQueueSnapshot*> setAsideQueues() override;

private:
    // Not owned: the state has to outlive this host.
    AppState& m_state;
};

} // namespace vesk
