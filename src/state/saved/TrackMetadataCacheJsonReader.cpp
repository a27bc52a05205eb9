/*
 * Turns the bytes of one title cache copy into a TrackMetadataCache. read refuses a negative
 * bound, parses the whole document into a simdjson DOM, checks the member count and then hands
 * each member's object to readEntry. The first member that fails ends the read, so a partly filled
 * cache is never returned.
 */
#include "state/saved/TrackMetadataCacheJsonReader.h"

#include "state/saved/ReferenceDateSeconds.h"

#include <core/VeskBoundedDecoding.h>
#include <core/VeskTaskContext.h>
#include <core/json/SimdjsonReading.h>

#include <simdjson.h>

#include <string_view>

namespace vesk::TrackMetadataCacheJsonReader {

namespace dom = simdjson::dom;
using SimdjsonReading::text;

namespace {

constexpr qsizetype kCancellationStride = 128;

// The coding path is the name of the member that failed, or empty when the document as a whole
// could not be parsed.
VeskError damaged(const QString& codingPath)
{
    return VeskError::decoding(QStringLiteral("The title cache file is damaged."), codingPath);
}

// Every member is required; the first occurrence of a name counts.
bool readEntry(dom::object object, TrackMetadata& entry)
{
    std::string_view path, title, subtitle, searchTerm;
    double lastUsed = 0;
    // Each get yields an error code that is false on success, so the chain stops at the first
    // missing or mistyped member. The entry is filled only after all five have succeeded.
    if (object["path"].get_string().get(path) || object["title"].get_string().get(title)
        || object["subtitle"].get_string().get(subtitle)
        || object["artworkSearchTerm"].get_string().get(searchTerm)
        || object["lastUsed"].get_double().get(lastUsed))
        return false;
    entry.path = text(path);
    entry.title = text(title);
    entry.subtitle = text(subtitle);
    entry.artworkSearchTerm = text(searchTerm);
    entry.lastUsed = ReferenceDateSeconds::toDate(lastUsed);
    return true;
}

} // namespace

VeskResult<TrackMetadataCache> read(const QByteArray& bytes, qint64 maximumCount)
{
    if (maximumCount < 0)
        return VeskBoundedDecoding::negativeBound({});
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();

    // The parser owns the parsed document and must outlive members and the views taken from it.
    dom::parser parser;
    dom::object members;
    if (SimdjsonReading::parseObject(parser, bytes).get(members))
        return damaged({});

    const qint64 count = SimdjsonReading::count(members);
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    // Checked before the reserve below, so a huge file cannot make it ask for more than
    // maximumCount slots.
    if (VeskStatus bounded = VeskBoundedDecoding::checkDictionaryCount(count, maximumCount, {}); !bounded)
        return bounded.error();

    TrackMetadataCache entries;
    entries.reserve(static_cast<qsizetype>(count));
    qsizetype position = 0;
    for (auto [key, value] : members) {
        if (position++ % kCancellationStride == 0) {
            if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
                return cancelled.error();
        }
        const QString name = text(key);
        dom::object object;
        TrackMetadata entry;
        if (value.get_object().get(object) || !readEntry(object, entry))
            return damaged(name);
        // When a path occurs twice in the file, the later entry replaces the earlier one, though
        // both were counted against the bound.
        entries.insert(name, std::move(entry));
    }
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    return entries;
}

} // namespace vesk::TrackMetadataCacheJsonReader
