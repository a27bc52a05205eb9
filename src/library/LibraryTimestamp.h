#pragma once

#include <QDateTime>
#include <QStringView>

#include <optional>
#include <string_view>

namespace vesk {

// The date form of the library's files: ISO 8601 internet date-times to the
// whole second ("2024-05-01T12:00:00Z"). Pure; any thread.
namespace LibraryTimestamp {

// Whole seconds in UTC with the zone written as Z; a fraction is dropped.
QByteArray format(const QDateTime& date);
// Appends the same text to `out` without allocating on its own.
void appendFormatted(const QDateTime& date, QByteArray& out);
// Parsed dates carry the plain UTC time spec, which QDateTime keeps inline
// (a time-zone object would cost an allocation per date: 250,000 records
// hold two dates each).
// A full date, "T", a full time with seconds and a zone ("Z" or +hh:mm);
// anything else, a fraction of a second included, gives nothing. What a
// smart rule's date value may hold.
std::optional<QDateTime> parseInternetDateTime(std::string_view text);
std::optional<QDateTime> parseInternetDateTime(QStringView text);
// Exactly the form the library's files are written in: upper-case "T",
// whole seconds, and the zone written as "Z". Offsets, lower-case letters
// and fractions give nothing.
std::optional<QDateTime> parseFileDateTime(std::string_view text);
// "yyyy-MM-dd" as local midnight of that day in the user's time zone.
std::optional<QDateTime> parsePlainDate(QStringView text);

} // namespace LibraryTimestamp

} // namespace vesk
