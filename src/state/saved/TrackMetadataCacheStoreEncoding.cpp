// Encoding the title cache within the file's byte limit: a cache too large
// for the file keeps its most recently used entries.

#include "state/saved/TrackMetadataCacheStore.h"

#include "state/queue/SortOrders.h"
#include "state/saved/TrackMetadataCacheJsonWriter.h"

#include <core/VeskText.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vesk::TrackMetadataCacheStore {

namespace {

// While trimming, the estimated size of the entries taken stays below this.
constexpr qint64 kTrimmedEstimateLimitBytes = 7'200'001;
// Keys, punctuation and the date of one entry, for the estimate.
constexpr qint64 kEntryEstimateOverheadBytes = 256;
// The retry aims this far below the limit, by the size per entry measured.
constexpr double kRetryFillRatio = 0.9;

qint64 estimatedCost(const TrackMetadata& e)
{
    return 2 * estimatedJSONStringLength(e.path) + estimatedJSONStringLength(e.title)
        + estimatedJSONStringLength(e.subtitle) + estimatedJSONStringLength(e.artworkSearchTerm)
        + kEntryEstimateOverheadBytes;
}

using EntryOrder = std::vector<TrackMetadataCache::const_iterator>;

QByteArray encodedPrefix(const EntryOrder& order, qsizetype count)
{
    return TrackMetadataCacheJsonWriter::write(EntryOrder(order.begin(), order.begin() + count));
}

// How many of the most recently used entries fit below the estimate limit;
// the first is always taken.
qsizetype estimatedPrefixLength(const EntryOrder& order)
{
    qint64 total = estimatedCost(order.front().value()) + 2;
    qsizetype taken = 1;
    for (; taken < static_cast<qsizetype>(order.size()); ++taken) {
        total += estimatedCost(order[static_cast<size_t>(taken)].value());
        if (total >= kTrimmedEstimateLimitBytes)
            break;
    }
    return taken;
}

} // namespace

Encoding encodeWithinLimit(const TrackMetadataCache& entries)
{
    if (!exceedsStringBudget(entries)) {
        QByteArray whole = TrackMetadataCacheJsonWriter::write(entries);
        if (whole.size() <= kMaximumFileBytes)
            return {std::move(whole), entries.size()};
    }
    if (entries.isEmpty())
        return {};
    EntryOrder order;
    order.reserve(static_cast<size_t>(entries.size()));
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        order.push_back(it);
    std::sort(order.begin(), order.end(),
        [](const auto& a, const auto& b) { return SortOrders::mostRecentlyUsedBefore(a.value(), b.value()); });

    const qsizetype prefix = estimatedPrefixLength(order);
    QByteArray first = encodedPrefix(order, prefix);
    if (first.size() <= kMaximumFileBytes)
        return {std::move(first), prefix};
    // Scale by the size per entry just measured, then fall back to the one
    // most recently used entry.
    const double scaled = static_cast<double>(kMaximumFileBytes) / static_cast<double>(first.size())
        * static_cast<double>(prefix) * kRetryFillRatio;
    const qsizetype retryCount
        = std::max<qsizetype>(1, std::min<qsizetype>(prefix - 1, static_cast<qsizetype>(std::trunc(scaled))));
    for (const qsizetype count : {retryCount, qsizetype(1)}) {
        QByteArray bytes = encodedPrefix(order, count);
        if (bytes.size() <= kMaximumFileBytes)
            return {std::move(bytes), count};
    }
    return {};
}

bool exceedsStringBudget(const TrackMetadataCache& entries)
{
    qint64 total = 0;
    for (const TrackMetadata& e : entries) {
        total += 2 * VeskText::utf8ByteCount(e.path) + VeskText::utf8ByteCount(e.title)
            + VeskText::utf8ByteCount(e.subtitle) + VeskText::utf8ByteCount(e.artworkSearchTerm);
        if (total > kMaximumFileBytes)
            return true;
    }
    return false;
}

qint64 estimatedJSONStringLength(QStringView text)
{
    qint64 length = 2;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < size && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD; // written as the replacement character
        }
        if (c < 0x20 || c == 0x2028 || c == 0x2029)
            length += 6;
        else if (c == u'"' || c == u'/' || c == u'\\')
            length += 2;
        else if (c < 0x80)
            length += 1;
        else if (c < 0x800)
            length += 2;
        else if (c < 0x10000)
            length += 3;
        else
            length += 4;
    }
    return length;
}

} // namespace vesk::TrackMetadataCacheStore
