#include "state/saved/TrackMetadataCacheJsonReader.h"

#include "state/saved/ReferenceDateSeconds.h"

#include <core/VeskBoundedDecoding.h>
#include <core/VeskTaskContext.h>

#include <simdjson.h>

#include <string_view>

namespace vesk::TrackMetadataCacheJsonReader {

namespace dom = simdjson::dom;

namespace {

constexpr qsizetype kCancellationStride = 128;

VeskError damaged(const QString& codingPath)
{
    return VeskError::decoding(QStringLiteral("The title cache file is damaged."), codingPath);
}

QString text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Every member is required; the first occurrence of a name counts.
bool readEntry(dom::object object, TrackMetadata& entry)
{
    std::string_view path, title, subtitle, searchTerm;
    double lastUsed = 0;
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

qint64 memberCount(dom::object object)
{
    // simdjson saturates the stored count; count by hand past that.
    const size_t stored = object.size();
    if (stored < 0xFFFFFF)
        return static_cast<qint64>(stored);
    qint64 count = 0;
    for ([[maybe_unused]] auto member : object)
        ++count;
    return count;
}

} // namespace

VeskResult<TrackMetadataCache> read(const QByteArray& bytes, qint64 maximumCount)
{
    if (maximumCount < 0)
        return VeskBoundedDecoding::negativeBound({});
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();

    // simdjson reads up to SIMDJSON_PADDING bytes past the end: it copies the
    // bytes only when the buffer's spare capacity is smaller.
    const auto size = static_cast<size_t>(bytes.size());
    const bool needsCopy = static_cast<size_t>(bytes.capacity()) < size + simdjson::SIMDJSON_PADDING;
    dom::parser parser;
    dom::element document;
    if (parser.parse(bytes.constData(), size, needsCopy).get(document))
        return damaged({});
    dom::object members;
    if (document.get_object().get(members))
        return damaged({});

    const qint64 count = memberCount(members);
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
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
        entries.insert(name, std::move(entry));
    }
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    return entries;
}

} // namespace vesk::TrackMetadataCacheJsonReader
