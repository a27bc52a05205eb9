#pragma once

#include "core/VeskResult.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk {

// What clearing a dead write's leftovers did.
struct VeskTagWriteLeftovers {
    // Hidden copies removed: whole-file copies and rewrites, temporary
    // backups, and rollback copies of a file that is in place.
    qint64 removedCount = 0;
    // Rollback copies put back because their file was missing.
    qint64 restoredCount = 0;
    friend bool operator==(const VeskTagWriteLeftovers&, const VeskTagWriteLeftovers&) = default;
};

// The tag writes under way, one small entry each, so that a write killed on
// the way leaves nothing for long in the user's folders. A write records the
// file it is about to write (synced) before it makes its first hidden file
// beside it, and keeps the entry locked until it has ended, whatever the
// outcome; then the entry goes. An entry that is left, and that no live
// write holds, names a file whose folder may hold what a dead write left:
// the next start clears just those folders, never the whole library.
class VeskTagWriteJournal {
public:
    // A live write's entry: locked while it lives, removed when it goes.
    class Entry {
    public:
        Entry() = default;
        Entry(Entry&& other) noexcept;
        Entry& operator=(Entry&& other) noexcept;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry();

        const QString& path() const { return m_path; }

    private:
        friend class VeskTagWriteJournal;
        Entry(int descriptor, QString path) : m_descriptor(descriptor), m_path(std::move(path)) { }
        void finish();

        int m_descriptor = -1;
        QString m_path;
    };

    // $XDG_DATA_HOME/Vesk/TagWriter, made private on first use.
    static VeskResult<QString> defaultFolder();

    // Records, in `folder` (the default when empty), that `file` is about to
    // be written. Fails when the entry cannot be made durable; the write
    // must then not begin.
    static VeskResult<Entry> begin(const QString& file, const QString& folder = {});

    // Clears what the writes of the entries in `folder` (the default when
    // empty) left, and removes those entries. An entry that a live write
    // holds is left alone, and so is one whose file could not be put back.
    static VeskTagWriteLeftovers recoverUnfinishedWrites(const QString& folder = {});

    // What a dead write of `file` left: its whole-file copy
    // (".vesk-export-<UUID>.<ext>"), its rewritten copy (".vesk-<UUID>-<name>"),
    // a cover's staging file, a backup on its way into ".Vesk Tag Backups",
    // all removed; its rollback copy (".vesk-replaced-<name>-<UUID>") removed
    // while the file is in place, and renamed back to the file's name where
    // nothing is there. A copy that a live writer holds, any other file, and
    // a rollback copy whose file is there but empty or no regular file are
    // left alone. Never fails; `restoreFailed` tells whether a rollback copy
    // that should have gone back is still aside.
    static VeskTagWriteLeftovers removeLeftovers(const QString& file, bool* restoreFailed = nullptr);

    // An entry's bytes, naming `file` (standardized).
    static QByteArray entryData(const QString& file);
    // The file an entry's bytes name, when it is an absolute path that is
    // safe to clear beside; none for anything else (an entry cut short,
    // damaged, too large or not ours), which recovery just removes.
    static std::optional<QString> entryFile(const QByteArray& data);
};

} // namespace vesk
