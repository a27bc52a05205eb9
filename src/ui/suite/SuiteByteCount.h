#pragma once

#include <QString>

namespace vesk {

// A byte count as the suite's summaries show a file size ("12.3 MB", in
// decimal units); a count below 1 reads as zero bytes.
QString suiteByteCount(qint64 bytes);

} // namespace vesk
