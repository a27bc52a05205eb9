/*
 * Turns a title's raw bytes into text of bounded length.
 */
#include "VeskStreamTitle.h"

#include "core/VeskText.h"

namespace vesk::VeskStreamTitle {

QString decode(const QByteArray& bytes)
{
    // Decoded whole before cutting, so the cut cannot split a multi-byte sequence.
    return VeskText::prefixGraphemes(VeskText::decodeUtf8OrWindows1252(bytes), kMaximumCharacters);
}

} // namespace vesk::VeskStreamTitle
