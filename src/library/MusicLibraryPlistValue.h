#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <string>

namespace vesk::MusicLibraryXmlReader {

// One plain property-list value read below a track or playlist entry: its
// kind and, for a string, number, date or boolean, its text as written. The
// reader keeps one per key it reads and refills it entry after entry, so
// that the text keeps its room; containers where a plain value belongs are
// kept as unreadable, without their content.
struct PlistValue {
    enum class Kind { String, Integer, Real, True, False, Date, Dict, Array, Unreadable };
    Kind kind = Kind::Unreadable;
    std::string text;
};

// Readers of one captured value for the entry conversion; a null value
// gives nothing.
std::optional<QString> readText(const PlistValue* value);

std::optional<qint64> readInteger(const PlistValue* value);

std::optional<double> readDouble(const PlistValue* value);

std::optional<bool> readBool(const PlistValue* value);

std::optional<QDateTime> readDate(const PlistValue* value);

std::optional<QString> readDateText(const PlistValue* value);

// Stars from a 0-100 rating: R / 20 rounded half away from zero, clamped to
// 0...5 before the conversion to an integer.
qint64 starRating(qint64 rating);

double gainFromVolumeAdjustment(qint64 adjustment);

std::optional<double> secondsFromMilliseconds(const PlistValue* value);

} // namespace vesk::MusicLibraryXmlReader
