/*
 * Looks a genre number up in TagLib's ID3v1 table, giving an empty name outside 0 to 255.
 */
#include "VeskID3v1Genres.h"

#include <taglib/id3v1genres.h>

namespace vesk {

QString id3v1GenreName(int index)
{
    if (index < 0 || index > 255)
        return {};
    return QString::fromStdString(TagLib::ID3v1::genre(index).to8Bit(true));
}

} // namespace vesk
