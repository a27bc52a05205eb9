#include "fuzz/FuzzSupport.h"

#include "library/inspect/EmbeddedMetadataSnapshot.h"

using namespace vesk;

namespace {

// TagLib picks the reader by the file's extension: the first byte of the
// input picks it, the rest is the file.
const char* const kExtensions[] = {"mp3", "flac", "ogg", "opus", "m4a", "wav", "aiff", "ape", "wv", "mpc"};

void requireText(const std::optional<QString>& text)
{
    fuzz::require(!text || (!text->isEmpty() && *text == text->trimmed()), "a tag text that is empty or untrimmed");
}

} // namespace

// The embedded tag reader on any file: it reads or gives nothing, and what
// it files keeps its rules (trimmed, non-empty texts, no negative numbers).
int veskFuzzEmbeddedTags(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* extension = kExtensions[data[0] % std::size(kExtensions)];
    const QString path = fuzz::scratchFolder() + QStringLiteral("/song.") + QString::fromLatin1(extension);
    fuzz::writeFile(path, fuzz::bytes(data + 1, size - 1));
    const EmbeddedMetadataSnapshot s = readEmbeddedMetadataSnapshot(path);
    for (const auto* text : {&s.title, &s.artist, &s.albumArtist, &s.album, &s.genre, &s.composer, &s.lyricist,
             &s.originalReleaseDate, &s.work, &s.movement, &s.comment, &s.lyrics, &s.barcode, &s.sortTitle,
             &s.sortArtist, &s.sortAlbum})
        requireText(*text);
    for (const auto* number : {&s.trackNumber, &s.trackCount, &s.discNumber, &s.discCount})
        fuzz::require(!*number || **number >= 0, "a negative track or disc number");
    fuzz::require(!s.trackCount || s.trackNumber, "a track count without a track number");
    return 0;
}
