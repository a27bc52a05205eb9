#pragma once

#include "core/VeskAtomicPersistence.h"
#include "core/VeskResult.h"

#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>

namespace vesk::ffmpeg {
class FfmpegAudioDecoder;
}

namespace vesk {

// A conversion source held open: opened read-only and non-blocking, refused
// unless it is a regular file, and decoded through that very descriptor, so
// a name swapped for a FIFO or a device after the check is never opened.
class AudioSourceFile {
public:
    static VeskResult<AudioSourceFile> open(const QString& path);

    AudioSourceFile(AudioSourceFile&& other) noexcept;
    AudioSourceFile& operator=(AudioSourceFile&& other) noexcept;
    ~AudioSourceFile();

    const QString& path() const { return m_path; }
    qint64 size() const { return m_size; }
    VeskFileIdentity identity() const { return m_identity; }

    // A decoder over the open file. Media errors name the source's file.
    VeskResult<std::unique_ptr<ffmpeg::FfmpegAudioDecoder>> openDecoder(const std::atomic<bool>* abortFlag) const;

private:
    AudioSourceFile() = default;
    int m_descriptor = -1;
    QString m_path;
    qint64 m_size = 0;
    VeskFileIdentity m_identity;
};

// (device, inode) of what `path` names, links followed; nothing when it
// names nothing.
std::optional<VeskFileIdentity> followedFileIdentity(const QString& path);
// The path of the directory entry that `path` reaches, as the file system
// spells it: the folder resolved (links followed) and the entry's own name,
// which on a case-insensitive volume may differ in case from the name asked
// for. Nothing when no entry is reached. Where inode numbers are not stable
// (FUSE volumes), this tells two names of one file apart from two files.
std::optional<QString> onDiskPath(const QString& path);
// The same for many paths, listing each folder once.
QSet<QString> onDiskPaths(const QList<QString>& paths);
// Whether anything (a dangling link included) has the name `path`.
bool fileExistsAt(const QString& path);

} // namespace vesk
