#pragma once

#include "VeskLibraryAuditReport.h"

#include "core/VeskResult.h"
#include "library/LibraryTrackRecord.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>

namespace vesk {

// Checks library records against the disk: which files are missing, which
// cannot be decoded, and which groups decode to identical audio (the same
// rate, channel count and samples, whatever the container or tags). One
// audit at a time per service; blocking, any thread.
class VeskLibraryAuditService {
public:
    static constexpr qsizetype kMaximumRecords = 250'000;
    static constexpr int kDigestChunkFrames = 16384;

    // completed, total, title of the record just completed. Called on the
    // audit's thread after each record.
    using Progress = std::function<void(std::int64_t completed, std::int64_t total, const QString& title)>;

    // Audits the first 250000 records (only `path` and `title` are read);
    // records of one file (paths equal once "." and ".." are resolved) are
    // examined once. Never fails: a cancelled audit returns what it finished
    // (the record being digested at that moment is in no list).
    VeskLibraryAuditReport audit(const QList<LibraryTrackRecord>& records, const Progress& progress,
        std::stop_token stop = {});

    // SHA-256, as 64 lower-case hex digits, of: the decoded rate as a
    // little-endian double, the channel count as a little-endian 32-bit
    // integer, then for every chunk of 16384 frames each channel's float
    // samples in turn. Only regular files are opened (a link is followed);
    // a file that decodes to no frames fails. Observes the current task's
    // cancellation before the first read and after every chunk.
    static VeskResult<QString> decodedPCMDigest(const QString& path);

    // Writes the report's JSON over `destination` crash-safely.
    VeskStatus writeReport(const VeskLibraryAuditReport& report, const QString& destination,
        std::stop_token stop = {});

    // Ascending code-point order of the canonical composition (UTF-16 order
    // would put U+10000 and above before U+E000...U+FFFF).
    static bool pathLess(const QString& a, const QString& b);

private:
    std::mutex m_lock;
};

} // namespace vesk
