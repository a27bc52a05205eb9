#pragma once

#include "VeskAtomicPersistence.h"
#include "VeskPersistenceCandidate.h"
#include "VeskResult.h"
#include "VeskSetAsideNotices.h"
#include "VeskTaskContext.h"

#include <QStringList>

#include <optional>
#include <type_traits>
#include <utility>

namespace vesk {

// What a load did besides decoding, for the store to tell the user.
struct VeskPersistenceLoadReport {
    // The primary was not accepted and the backup was: the primary was moved
    // aside as a corrupt copy and recreated from the backup (unless it could
    // not be read just now, see `unreadablePaths`).
    bool usedBackup = false;
    // A primary or backup holding data existed, but no copy was accepted
    // (unreadable, undecodable, from a newer version, over a limit). The store
    // starts without state; the refused files are not overwritten: the first
    // write moves them aside as ".vesk-corrupt-" copies first.
    bool refusedExistingData = false;
    // The refused files (still at their names until that first write).
    QStringList refusedPaths;
    // Corrupt copies this load made.
    QStringList movedAsidePaths;
    // Copies that exist but could not be read just now (a permission or I/O
    // error): their content is unknown. A primary among them stays in place
    // when the backup is used; a store that would write over them should
    // wait rather than replace what it could not read.
    QStringList unreadablePaths;
    // What stands at the state file's name or at its backup's when it is
    // not a regular file (a symbolic link, a folder): never followed or
    // read; the first write moves it aside as a ".vesk-corrupt-" entry, then
    // writes fresh regular files.
    QStringList blockingEntryPaths;
    // The background task was cancelled while decoding; nothing was decided
    // about the copies and nothing was touched.
    bool cancelled = false;
};

template <typename T>
struct VeskPersistenceLoadResult {
    std::optional<T> state;
    VeskPersistenceLoadReport report;
};

namespace VeskPersistenceLoad {

// Puts the accepted backup's bytes back as the primary after moving an
// existing primary aside; returns the corrupt copies made. Errors of the
// restore are ignored: the decoded state is used either way.
QStringList adoptBackup(const QString& destination, const QByteArray& backupData, qint64 maximumBytes);

} // namespace VeskPersistenceLoad

// The loader protocol every store follows with its own decoder and limit.
// `decode` turns a candidate into the state (VeskResult<T>); it may take the
// bytes of a primary copy for itself (a large document need not be held
// twice), never those of a backup, which the primary is restored from. An
// error, or a state the store turns down (return an error for it, e.g. an
// unknown format version), moves on to the next copy. May run on any thread; takes
// `VeskAtomicPersistence::writeLock()` only around the corrupt-copy move.
// `spareCapacity` is reserved after each copy's bytes for a block parser.
template <typename T, typename Decode>
VeskPersistenceLoadResult<T> loadPersistedState(const QString& destination, qint64 maximumBytes, Decode&& decode,
    qsizetype spareCapacity = 0)
{
    VeskPersistenceLoadResult<T> result;
    VeskPersistenceCandidateSequence sequence(destination, maximumBytes, spareCapacity);
    auto iterator = sequence.makeIterator();
    while (auto candidate = iterator.next()) {
        VeskResult<T> decoded = decode(*candidate);
        if (!decoded) {
            // A cancelled decode says nothing about the copy.
            if (decoded.error().isCancelled()) {
                result.report.cancelled = true;
                result.report.unreadablePaths = iterator.unreadablePaths();
                return result;
            }
            continue;
        }
        VeskAtomicPersistence::forgetRefusedCopies(destination);
        result.report.unreadablePaths = iterator.unreadablePaths();
        if (candidate->isBackup) {
            result.report.usedBackup = true;
            if (result.report.unreadablePaths.isEmpty())
                result.report.movedAsidePaths
                    = VeskPersistenceLoad::adoptBackup(destination, candidate->data, maximumBytes);
        }
        result.report.blockingEntryPaths = VeskAtomicPersistence::noteBlockingEntries(destination);
        VeskSetAsideNotices::record(destination, result.report);
        result.state = std::move(decoded).value();
        return result;
    }
    result.report.unreadablePaths = iterator.unreadablePaths();
    // A cancelled task reads nothing; that says nothing about the copies.
    if (VeskTaskContext::isCancelled()) {
        result.report.cancelled = true;
        return result;
    }
    result.report.refusedPaths = VeskAtomicPersistence::noteRefusedCopies(destination);
    result.report.refusedExistingData = !result.report.refusedPaths.isEmpty();
    result.report.blockingEntryPaths = VeskAtomicPersistence::noteBlockingEntries(destination);
    VeskSetAsideNotices::record(destination, result.report);
    return result;
}

} // namespace vesk
