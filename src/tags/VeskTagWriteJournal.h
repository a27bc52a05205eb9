#pragma once

#include "core/VeskResult.h"

#include <QByteArray>
#include <QList>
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

// What a journal entry names: a file about to be written, or a folder whose
// files a run of writes is writing.
struct VeskTagWriteTarget {
    QString path;
    bool folder = false;
    friend bool operator==(const VeskTagWriteTarget&, const VeskTagWriteTarget&) = default;
};

// The tag writes under way, in small entries, so that a write killed on the
// way leaves nothing for long in the user's folders. A write records the
// file it is about to write (synced) before it makes its first hidden file
// beside it, and keeps the entry locked until it has ended, whatever the
// outcome; then the entry goes. A run of writes keeps one entry for the
// whole run instead, naming each folder it writes in (synced once per
// folder, before the first hidden file is made there), so that its cost
// does not grow with the number of files. An entry that is left, and that
// no live write holds, names files and folders that may hold what a dead
// write left: the next start clears just those folders, never the whole
// library.
//
// An entry holds one compact JSON object a line, {"file": path} or
// {"folder": path}; a line cut short by a crash while it was added is no
// object and is passed over.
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

        // Adds `folder` to a run's entry, synced before it returns; fails,
        // adding nothing, when the entry has no room left for it (the run
        // then begins another) or cannot be made durable.
        bool hasRoomFor(const QString& folder) const;
        VeskStatus addFolder(const QString& folder);

    private:
        friend class VeskTagWriteJournal;
        Entry(int descriptor, QString path, qint64 size)
            : m_descriptor(descriptor), m_path(std::move(path)), m_size(size)
        {
        }
        void finish();

        int m_descriptor = -1;
        QString m_path;
        qint64 m_size = 0;
    };

    // $XDG_DATA_HOME/Vesk/TagWriter, made private on first use.
    static VeskResult<QString> defaultFolder();

    // Records, in `folder` (the default when empty), that `file` is about to
    // be written. Fails when the entry cannot be made durable; the write
    // must then not begin.
    static VeskResult<Entry> begin(const QString& file, const QString& folder = {});
    // Records, likewise, that a run of writes is about to write files in
    // `audioFolder`; more folders follow through Entry::addFolder.
    static VeskResult<Entry> beginRun(const QString& audioFolder, const QString& folder = {});

    // Clears what the writes of the entries in `folder` (the default when
    // empty) left, and removes those entries. An entry that a live write
    // holds is left alone, and so is one whose file could not be put back.
    static VeskTagWriteLeftovers recoverUnfinishedWrites(const QString& folder = {});

    // What dead writes of any file in `folder` left, as removeLeftovers
    // clears for one file: every writer's copy there, whatever file it was
    // for, and the rollback copies of files the tag writer writes.
    static VeskTagWriteLeftovers removeFolderLeftovers(const QString& folder, bool* restoreFailed = nullptr);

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
    // An entry's line naming a run's folder (standardized), newline and all.
    static QByteArray folderLine(const QString& folder);
    // What an entry's bytes name: each line's file or folder that is an
    // absolute path safe to clear beside, in order. Lines that are anything
    // else (cut short, damaged or not ours) are passed over, and an entry
    // too large to be ours names nothing; recovery then just removes it.
    static QList<VeskTagWriteTarget> entryTargets(const QByteArray& data);
};

} // namespace vesk
