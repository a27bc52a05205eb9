#pragma once

#include <QString>

namespace vesk {

// Longest component in UTF-16 units, and in UTF-8 bytes: with " 100000" or
// "-" and a UUID, and a short extension, a name stays within the 255 bytes
// of a file name.
inline constexpr qsizetype kMaximumExportComponentUtf16 = 180;
inline constexpr qsizetype kMaximumExportComponentUtf8Bytes = 200;

// Turns any text into one safe path component: trimmed of white space; split
// at / : \ ? % * | " < > and at every control character (NUL, line breaks and
// tabs included), what is left joined with "-"; cut to whole
// characters within the limits above. A text that leaves nothing, or only
// "." or "..", gives the fallback, cleaned the same way ("Untitled" when that
// leaves nothing either).
QString sanitizedExportPathComponent(const QString& text, const QString& fallback);

} // namespace vesk
