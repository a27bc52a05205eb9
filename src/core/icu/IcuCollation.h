#pragma once

#include <QByteArray>
#include <QStringView>

namespace vesk {

// Case-insensitive ordering of texts in the user's current locale (accents
// still count), as the library's sorts use it. Safe on any thread: every
// thread works with its own collator.
namespace IcuCollation {

// Negative, zero or positive like strcmp.
int compare(QStringView a, QStringView b);
// A byte string whose memcmp order equals compare(); cheaper when one text
// takes part in many comparisons.
QByteArray sortKey(QStringView text);
// Locale-free, case-sensitive order by Unicode code points (not UTF-16
// units, which put U+E000...U+FFFF after every supplementary character).
int compareCodePoints(QStringView a, QStringView b);

} // namespace IcuCollation

} // namespace vesk
