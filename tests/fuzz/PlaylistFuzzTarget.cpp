#include "fuzz/FuzzSupport.h"

#include "core/VeskPaths.h"
#include "playlistformats/PlaylistFileEntries.h"
#include "playlistformats/PlaylistReference.h"

#include <QSet>

using namespace vesk;

namespace {

// What a playlist may name, however it is written: standardized safe paths,
// each once, no more than the entry limit.
void checkEntries(const QStringList& paths)
{
    fuzz::require(paths.size() <= PlaylistReference::kMaxEntries, "more entries than the limit");
    QSet<QString> seen;
    for (const QString& path : paths) {
        fuzz::require(VeskPaths::isSafeLocalPath(path), "an entry is not a safe local path");
        fuzz::require(VeskPaths::standardizedLocalPath(path) == path, "an entry is not standardized");
        fuzz::require(!seen.contains(path), "an entry is listed twice");
        seen.insert(path);
    }
}

} // namespace

// The M3U and PLS readers, from the file on disk: the same bytes are read
// as an ".m3u8" and as a ".pls" playlist in a folder of their own.
int veskFuzzPlaylist(const uint8_t* data, size_t size)
{
    const QString folder = fuzz::scratchFolder();
    const QByteArray bytes = fuzz::bytes(data, size);
    for (const char* name : {"/list.m3u8", "/list.pls"}) {
        const QString path = folder + QLatin1String(name);
        fuzz::writeFile(path, bytes);
        checkEntries(playlistFileEntries(path));
    }
    return 0;
}
