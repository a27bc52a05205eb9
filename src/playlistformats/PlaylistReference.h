#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace vesk {

// The rules shared by the M3U and PLS readers: how one reference written in
// a playlist becomes the path of a local file, the readers' limits, and how a
// playlist's text splits into lines. Pure functions, safe on any thread.
namespace PlaylistReference {

// Most entries taken from one playlist.
inline constexpr qsizetype kMaxEntries = 200'000;
// Longest line (after trimming) that is looked at, in characters.
inline constexpr qsizetype kMaxLineCharacters = 8192;
// Longest reference (after trimming), in UTF-8 bytes.
inline constexpr qsizetype kMaxReferenceUTF8Bytes = 8192;
// Room reserved for the entries of one playlist.
inline constexpr qsizetype kInitialEntryCapacity = 1024;

// The local file that `reference` names, as a standardized path that passes
// the safe path test (VeskPaths::isSafeLocalPath); nothing for a web address, a file URL of
// another host, a reference with a NUL, or one that is empty or longer than
// kMaxReferenceUTF8Bytes. A "file://" URL (host empty or "localhost") is
// taken as a URL; any other reference is a path, absolute or relative to
// `folderPath` (the playlist's folder, an absolute path). "." and ".."
// segments are resolved without looking at the disk.
std::optional<QString> resolve(QStringView reference, const QString& folderPath);

// Whether a trimmed line is short enough to be looked at.
bool isWithinLineLimit(const QString& trimmedLine);

// Calls `handle(line)` with each line of `text`, in order, until it returns
// false. Lines end at "\n", "\r", "\r\n", U+0085, U+2028 or U+2029; the
// terminators are not part of the line.
template <typename Handler>
void forEachLine(QStringView text, Handler&& handle)
{
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\n' && c != u'\r' && c != u'\u0085' && c != u'\u2028' && c != u'\u2029')
            continue;
        if (!handle(text.mid(start, i - start)))
            return;
        if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        handle(text.mid(start));
}

} // namespace PlaylistReference

} // namespace vesk
