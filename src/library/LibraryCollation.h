#pragma once

#include <QByteArray>
#include <QStringView>

namespace vesk {

// Case-insensitive ordering of texts in the user's current locale (accents
// still count), as the library's sorts use it. Safe on any thread: every
// thread works with its own collator.
namespace LibraryCollation {

// Negative, zero or positive like strcmp.
int compare(QStringView a, QStringView b);
// A byte string whose memcmp order equals compare(); cheaper when one text
// takes part in many comparisons.
QByteArray sortKey(QStringView text);

} // namespace LibraryCollation

} // namespace vesk
