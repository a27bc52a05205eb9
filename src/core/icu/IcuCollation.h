#pragma once

#include <QByteArray>
#include <QStringView>

namespace vesk {

// The order of texts shown to people: ICU's collation of the user's current
// locale at primary strength, so letter case and accents do not separate
// texts ("Ça va" sorts among the C's and ties with "ca va"). Safe on any
// thread: every thread works with its own collators, made once.
namespace IcuCollation {

// How runs of digits compare. `byValue` is the order a file manager shows
// names in: "Track 2" before "Track 10".
enum class Digits { asText, byValue };

// Negative, zero or positive like strcmp.
int compare(QStringView a, QStringView b, Digits digits = Digits::asText);
// A byte string whose memcmp order equals compare(); cheaper when one text
// takes part in many comparisons. It holds no byte 0x00 or 0x01, so keys
// joined by the byte 0x01 still compare part by part.
QByteArray sortKey(QStringView text, Digits digits = Digits::asText);
// Locale-free, case-sensitive order by Unicode code points (not UTF-16
// units, which put U+E000...U+FFFF after every supplementary character).
int compareCodePoints(QStringView a, QStringView b);

} // namespace IcuCollation

} // namespace vesk
