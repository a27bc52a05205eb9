#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace vesk::MusicLibraryXmlReader {

struct PlistEntry;

// One property-list value below a track or playlist entry. Only these
// subtrees are ever built, one at a time; everything else streams past.
struct PlistValue {
    enum class Kind { String, Integer, Real, True, False, Date, Dict, Array, Unreadable };
    Kind kind = Kind::Unreadable;
    std::string text;
    // Dictionary entries in document order; a repeated key is read from its
    // last entry.
    std::vector<PlistEntry> entries;
    std::vector<PlistValue> items;
    // Set while a dictionary has read a key and waits for its value.
    std::optional<std::string> pendingKey;
};

struct PlistEntry {
    std::string key;
    PlistValue value;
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
