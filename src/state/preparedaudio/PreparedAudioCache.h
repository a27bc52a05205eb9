#pragma once

#include "core/VeskResult.h"

#include <QString>

#include <stop_token>

namespace vesk {

// The cache of converted audio: files the player cannot open itself are
// converted once into float PCM (CAF) here and played from here.
//
// A cache file is named by the SHA-256 of its source's identity (resolved
// path, device, inode, size, modification and status-change times), so a
// changed source gets a new name and a cache file is never compared with its
// source: its name is the check.
namespace PreparedAudioCache {

inline constexpr qint64 kMaximumReusedFileBytes = 68'719'476'736; // 64 GiB

// $XDG_CACHE_HOME/Vesk/PreparedAudio.
QString directory();

// What a preparation needs to know before it converts.
struct Target {
    QString sourcePath;    // the regular file that is decoded (links resolved once)
    QString cachePath;     // where the converted file is, or goes
    qint64 cachedFileSize = 0; // size of a usable converted file; 0: convert
};

// The identity text of the regular file at `resolvedPath` (stat follows
// links): path|device|inode|size|mtime s|mtime ns|ctime s|ctime ns. Fails
// with the system's cause when the file is missing, unreadable or not a
// regular file.
VeskResult<QString> sourceIdentity(const QString& resolvedPath);

// 64 lowercase hexadecimal digits of the identity's SHA-256, plus ".caf".
QString cacheFileName(const QString& identity);

// Resolves `source` (a standardized absolute path) once, names its cache
// file in `cacheDirectory`, and tells whether a usable one exists: a regular
// file (not a link) of 1 byte to 64 GiB. The folder is made private (0700,
// ours, not a link) and refused otherwise. Background; observes `stop`.
VeskResult<Target> locate(const QString& source, const QString& cacheDirectory, std::stop_token stop);

} // namespace PreparedAudioCache

} // namespace vesk
