/*
 * Offers the primary and then the backup of a state file, each read only when the iterator reaches
 * it. next() passes over copies that cannot be used and notes those it could not judge, so a
 * loader can tell "nothing there" from "could not read it" once the iterator is used up.
 */
#include "VeskPersistenceCandidate.h"

#include "VeskAtomicPersistence.h"
#include "VeskPosixCalls.h"
#include "VeskTaskContext.h"

#include <cerrno>

#include <sys/stat.h>

namespace vesk {

// A limit below 1 becomes 0, and next() then accepts no file, since each is either empty or over
// the limit. m_backup is made from the member m_destination, which must therefore stay declared
// before it.
VeskPersistenceCandidateSequence::VeskPersistenceCandidateSequence(QString destination, qint64 maximumBytes,
    qsizetype spareCapacity)
    : m_destination(std::move(destination))
    , m_backup(VeskAtomicPersistence::backupPath(m_destination))
    , m_maximumBytes(maximumBytes < 1 ? 0 : maximumBytes)
    , m_spareCapacity(spareCapacity)
{
}

VeskPersistenceCandidateSequence::Iterator VeskPersistenceCandidateSequence::makeIterator() const
{
    return Iterator({{m_destination, false}, {m_backup, true}}, m_maximumBytes, m_spareCapacity);
}

std::vector<VeskPersistenceCandidate> VeskPersistenceCandidateSequence::collect() const
{
    std::vector<VeskPersistenceCandidate> result;
    Iterator iterator = makeIterator();
    // The iterator ends with this call, and its list of unreadable paths with it; callers who need
    // that list must iterate themselves.
    while (auto candidate = iterator.next())
        result.push_back(std::move(*candidate));
    return result;
}

VeskPersistenceCandidateSequence::Iterator::Iterator(std::vector<std::pair<QString, bool>> candidates,
    qint64 maximumBytes, qsizetype spareCapacity)
    : m_candidates(std::move(candidates))
    , m_maximumBytes(maximumBytes)
    , m_spareCapacity(spareCapacity)
{
}

std::optional<VeskPersistenceCandidate> VeskPersistenceCandidateSequence::Iterator::next()
{
    while (m_index < m_candidates.size()) {
        // The index moves on before any check, so each `continue` leads to the next copy and a
        // later call resumes after the one returned.
        const auto& [url, isBackup] = m_candidates[m_index++];
        // Cheap metadata first, without following a last symbolic link, so an
        // absent or oversized copy costs no read.
        struct stat status {};
        if (::lstat(posixcalls::nativePath(url).constData(), &status) != 0) {
            // These two errors mean that the copy is absent; others, such as EACCES, leave its
            // state unknown.
            if (errno != ENOENT && errno != ENOTDIR)
                m_unreadablePaths.append(url);
            continue;
        }
        if (!S_ISREG(status.st_mode) || status.st_size < 1 || status.st_size > m_maximumBytes)
            continue;
        // The limit is passed on again because the file may have grown since lstat.
        auto data = VeskAtomicPersistence::readBoundedFile(url, m_maximumBytes, m_spareCapacity);
        if (!data) {
            // Cancellation says nothing about the copy; a copy that vanished
            // or was replaced meanwhile is judged by what is there now.
            if (!VeskTaskContext::isCancelled() && ::lstat(posixcalls::nativePath(url).constData(), &status) == 0
                && S_ISREG(status.st_mode))
                m_unreadablePaths.append(url);
            continue;
        }
        return VeskPersistenceCandidate{url, std::move(*data), isBackup};
    }
    m_index = m_candidates.size();
    return std::nullopt;
}

} // namespace vesk
