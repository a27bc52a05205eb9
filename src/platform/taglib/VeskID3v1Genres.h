#pragma once

#include <QString>

namespace vesk {

// The name of genre number `index` (0 is "Blues") in the table that ID3v1,
// ID3v2's "(n)" references and MP4's "gnre" item refer to; empty outside it.
QString id3v1GenreName(int index);

} // namespace vesk
