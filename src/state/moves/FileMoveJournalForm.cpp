// The file of the journal of moved files: its lines, the form earlier
// versions wrote, and the limits its reader keeps.

#include "state/moves/FileMoveJournal.h"

#include "core/VeskPaths.h"
#include "core/VeskSha256.h"
#include "library/LibraryFileIdentity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk {

namespace {

// Sequences are kept as JSON numbers: below 2^53 they come back exactly.
constexpr double kLargestSequence = 9007199254740991.0;

// All refusals while decoding give this one error, so a caller learns that the journal was refused
// but not which check failed.
VeskError damaged()
{
    return VeskError::decoding(QStringLiteral("The list of moved files is damaged."));
}

// A whole number from 0 to the largest sequence, or nothing: 12.0 gives 12, while 12.5 and -1 are
// refused. It reads the version and the `takesHeld` place as well. Zero passes here; a followed
// entry still needs 1 or more, because the first is compared with a `previous` of 0.
std::optional<qint64> sequenceValue(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is tested before the cast below, since casting a double that does not fit a qint64
    // is undefined behaviour.
    if (!std::isfinite(number) || number < 0 || number > kLargestSequence || std::floor(number) != number)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// Nothing is repaired or skipped here: one path that fails the check makes the callers refuse the
// whole journal.
std::optional<QString> pathValue(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    QString path = value.toString();
    if (!VeskPaths::isSafeLocalPath(path))
        return std::nullopt;
    return path;
}

// A JSON string of `text`, written by hand into the bytes: a run's move
// lists hundreds of thousands of paths, which the document classes (or a
// byte at a time) take seconds to encode. A lone surrogate is escaped, so
// that it reads back as it was.
void appendJSONString(QByteArray& out, QStringView text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    // At most six bytes a UTF-16 unit (an escape), and the quotes.
    const qsizetype start = out.size();
    const qsizetype most = start + text.size() * 6 + 2;
    // Growing at least twofold spreads the cost of copying over many appends; reserving just what
    // this string needs could move the buffer again for each path of a long list.
    if (out.capacity() < most)
        out.reserve(std::max(most, out.capacity() * 2));
    // From here the bytes are written through a raw pointer, which holds only while `out` is not
    // resized. The worst case is therefore made room for first, and the truncate at the end cuts
    // what was not used: "a" takes 8 bytes of room and keeps 3.
    out.resize(most);
    char* to = out.data() + start;
    *to++ = '"';
    const auto escaped = [&](char16_t unit) {
        *to++ = '\\';
        *to++ = 'u';
        for (int shift = 12; shift >= 0; shift -= 4)
            *to++ = kHex[(unit >> shift) & 0xF];
    };
    for (qsizetype index = 0; index < text.size(); ++index) {
        const char16_t unit = text[index].unicode();
        if (unit == u'"' || unit == u'\\') {
            *to++ = '\\';
            *to++ = char(unit);
        } else if (unit < 0x20) {
            escaped(unit);
        } else if (unit < 0x80) {
            *to++ = char(unit);
        } else if (unit < 0x800) {
            *to++ = char(0xC0 | (unit >> 6));
            *to++ = char(0x80 | (unit & 0x3F));
        } else if (QChar::isHighSurrogate(unit) && index + 1 < text.size()
            && QChar::isLowSurrogate(text[index + 1].unicode())) {
            // The index moves past the low surrogate here, so that the pair is written once, as
            // four bytes: U+1F600, held as D83D DE00, becomes F0 9F 98 80.
            const char32_t point = QChar::surrogateToUcs4(unit, text[++index].unicode());
            *to++ = char(0xF0 | (point >> 18));
            *to++ = char(0x80 | ((point >> 12) & 0x3F));
            *to++ = char(0x80 | ((point >> 6) & 0x3F));
            *to++ = char(0x80 | (point & 0x3F));
        } else if (QChar::isSurrogate(unit)) {
            escaped(unit);
        } else {
            *to++ = char(0xE0 | (unit >> 12));
            *to++ = char(0x80 | ((unit >> 6) & 0x3F));
            *to++ = char(0x80 | (unit & 0x3F));
        }
    }
    *to++ = '"';
    out.truncate(to - out.constData());
}

void appendJSONStrings(QByteArray& out, const QStringList& list)
{
    out.append('[');
    for (qsizetype index = 0; index < list.size(); ++index) {
        if (index > 0)
            out.append(',');
        appendJSONString(out, list[index]);
    }
    out.append(']');
}

// The entry as an object of the fields both forms use.
void appendEntry(QByteArray& out, const FileMoveJournalEntry& entry)
{
    out.append("{\"held\":");
    out.append(entry.held ? "true" : "false");
    // A held entry is written without a sequence, and entryValue does not look for one there, so
    // it comes back with 0.
    if (!entry.held) {
        out.append(",\"sequence\":");
        out.append(QByteArray::number(entry.sequence));
    }
    // An organizer run's pairs are in its manifest already.
    const bool listed = entry.organizerManifest.isEmpty();
    // The array is written even when nothing is listed, because entryValue demands it, and demands
    // that it be empty beside an organizer run. One step of one pair reads [[["/a","/b"]]]: the
    // steps, the pairs of a step, the two paths.
    out.append(",\"steps\":[");
    for (qsizetype stepIndex = 0; listed && stepIndex < entry.steps.size(); ++stepIndex) {
        if (stepIndex > 0)
            out.append(',');
        out.append('[');
        const QList<QPair<QString, QString>>& pairs = entry.steps[stepIndex].pairs;
        for (qsizetype index = 0; index < pairs.size(); ++index) {
            out.append(index > 0 ? ",[" : "[");
            appendJSONString(out, pairs[index].first);
            out.append(',');
            appendJSONString(out, pairs[index].second);
            out.append(']');
        }
        out.append(']');
    }
    out.append("],\"watchedFolders\":");
    appendJSONStrings(out, entry.watchedFolders);
    // An empty list is left out, and a missing one is read back as empty, so the entry compares
    // equal after a round trip.
    if (!entry.replaced.isEmpty()) {
        out.append(",\"replaced\":");
        appendJSONStrings(out, entry.replaced);
    }
    if (!entry.displaced.isEmpty()) {
        out.append(",\"displaced\":");
        appendJSONStrings(out, entry.displaced);
    }
    // Unlike the two lists above, an empty list is written here: "[]" says that no file is out of
    // sight, while a missing field says that the list of the user's move before still stands.
    if (entry.outOfSight) {
        out.append(",\"outOfSight\":[");
        for (qsizetype index = 0; index < entry.outOfSight->size(); ++index) {
            out.append(index > 0 ? ",[" : "[");
            appendJSONString(out, (*entry.outOfSight)[index].first);
            out.append(',');
            appendJSONString(out, (*entry.outOfSight)[index].second);
            // The identity is a third element only where one is known; an empty string in its
            // place would be refused by the reader. An identity whose path is not in the list is
            // not written at all.
            if (const QString identity = entry.outOfSightIdentities.value((*entry.outOfSight)[index].first);
                !identity.isEmpty()) {
                out.append(',');
                appendJSONString(out, identity);
            }
            out.append(']');
        }
        out.append(']');
    }
    if (!listed) {
        out.append(",\"organizerRun\":{\"manifest\":");
        appendJSONString(out, entry.organizerManifest);
        out.append(",\"digest\":");
        appendJSONString(out, entry.organizerDigest);
        out.append('}');
    }
    out.append('}');
}

// One entry as either form lists it; `pairCount` counts its pairs and paths
// against `pairLimit`. Followed entries must come after `previous`.
std::optional<FileMoveJournalEntry> entryValue(const QJsonValue& value, qint64& previous, qsizetype& pairCount,
    qsizetype pairLimit = FileMoveJournal::kMaximumPairs)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject item = value.toObject();
    FileMoveJournalEntry entry;
    const QJsonValue held = item.value(QStringLiteral("held"));
    const QJsonValue steps = item.value(QStringLiteral("steps"));
    const QJsonValue folders = item.value(QStringLiteral("watchedFolders"));
    if (!held.isBool() || !steps.isArray() || !folders.isArray())
        return std::nullopt;
    entry.held = held.toBool();
    if (!entry.held) {
        // Followed entries are listed in the order they were followed.
        const std::optional<qint64> sequence = sequenceValue(item.value(QStringLiteral("sequence")));
        // Strictly rising, so a repeated sequence is refused as well. Held entries leave
        // `previous` alone: 3, held, 4 passes, but 3, held, 3 does not.
        if (!sequence || *sequence <= previous)
            return std::nullopt;
        entry.sequence = previous = *sequence;
    }
    // Watched folders do not count towards the pair limit, here or in FileMoveJournal::pairCount.
    for (const QJsonValue& folder : folders.toArray()) {
        const std::optional<QString> path = pathValue(folder);
        if (!path)
            return std::nullopt;
        entry.watchedFolders.append(*path);
    }
    // Optional lists of paths, counted with the pairs.
    const auto readPaths = [&](const QString& key, QStringList& into) {
        // A missing list is fine, but one that is there and is not an array, null included, is
        // refused.
        const QJsonValue list = item.value(key);
        if (list.isUndefined())
            return true;
        if (!list.isArray())
            return false;
        for (const QJsonValue& value : list.toArray()) {
            const std::optional<QString> path = pathValue(value);
            if (!path || ++pairCount > pairLimit)
                return false;
            into.append(*path);
        }
        return true;
    };
    if (!readPaths(QStringLiteral("replaced"), entry.replaced) || !readPaths(QStringLiteral("displaced"), entry.displaced))
        return std::nullopt;
    // An organizer run's moves: named by its manifest, never listed too.
    if (const QJsonValue run = item.value(QStringLiteral("organizerRun")); !run.isUndefined()) {
        // A value that is no object turns into an empty one here, so the lookups below are
        // harmless and the check after them refuses it.
        const QJsonObject object = run.toObject();
        const std::optional<QString> manifest = pathValue(object.value(QStringLiteral("manifest")));
        const QString digest = object.value(QStringLiteral("digest")).toString();
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
        if (!run.isObject() || object.size() != 2 || !manifest || !hex.match(digest).hasMatch()
            || !steps.toArray().isEmpty())
            return std::nullopt;
        entry.organizerManifest = *manifest;
        entry.organizerDigest = digest;
    }
    // Pairs of paths, counted with the others; where `identities` is given,
    // a pair may name the file's identity third.
    const auto readPairs = [&](const QJsonValue& list, QList<QPair<QString, QString>>& into,
                               QHash<QString, QString>* identities = nullptr) {
        if (!list.isArray())
            return false;
        for (const QJsonValue& pairValue : list.toArray()) {
            const QJsonArray pair = pairValue.toArray();
            // A third element is accepted only for the files out of sight; a step's pair of three
            // is damage.
            const bool named = identities && pair.size() == 3;
            if (!pairValue.isArray() || (pair.size() != 2 && !named) || ++pairCount > pairLimit)
                return false;
            const std::optional<QString> from = pathValue(pair[0]);
            const std::optional<QString> to = pathValue(pair[1]);
            if (!from || !to)
                return false;
            if (named) {
                const QString identity = pair[2].toString();
                if (!pair[2].isString() || identity.isEmpty() || !LibraryFileIdentity::isWellFormed(identity))
                    return false;
                // Keyed by the path the record kept, the first of the pair, as appendEntry looks
                // it up. Were a path listed twice, the later identity would stand.
                identities->insert(*from, identity);
            }
            into.append({*from, *to});
        }
        return true;
    };
    for (const QJsonValue& stepValue : steps.toArray()) {
        FileMoveStep step;
        if (!readPairs(stepValue, step.pairs))
            return std::nullopt;
        entry.steps.append(std::move(step));
    }
    if (const QJsonValue outOfSight = item.value(QStringLiteral("outOfSight")); !outOfSight.isUndefined()) {
        // Set before the pairs are read, so that an empty array becomes an empty list and not a
        // missing one.
        entry.outOfSight.emplace();
        if (!readPairs(outOfSight, *entry.outOfSight, &entry.outOfSightIdentities))
            return std::nullopt;
    }
    return entry;
}

// The form earlier versions wrote: one document, written whole each time.
VeskResult<FileMoveJournal::Contents> decodeDocument(const QJsonObject& object)
{
    const std::optional<qint64> last = sequenceValue(object.value(QStringLiteral("lastSequence")));
    const QJsonValue entries = object.value(QStringLiteral("entries"));
    if (!last || !entries.isArray() || entries.toArray().size() > FileMoveJournal::kMaximumEntries)
        return damaged();
    FileMoveJournal::Contents contents;
    contents.lastSequence = *last;
    qint64 previous = 0;
    qsizetype pairCount = 0;
    for (const QJsonValue& value : entries.toArray()) {
        std::optional<FileMoveJournalEntry> entry = entryValue(value, previous, pairCount);
        // Held entries have sequence 0 and pass. This form was written whole, so a sequence above
        // the document's last is damage; the line form instead raises its last sequence as lines
        // are read.
        if (!entry || entry->sequence > contents.lastSequence)
            return damaged();
        contents.entries.append(std::move(*entry));
    }
    return contents;
}

// The line must be one whole JSON object: an empty line, or anything after the closing brace, is a
// parse error.
std::optional<QJsonObject> lineObject(const QByteArray& line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// encode writes this version and decode expects it for a file in lines; version 1 is the single
// document.
constexpr int kLineFormVersion = 2;

} // namespace

// In memory an organizer run's entry may hold its steps though the file does not list them, hence
// the test of the manifest. Steps of 3 and 2 pairs, one replaced path and 4 files out of sight
// count 10; with a manifest they count 5.
qsizetype FileMoveJournal::pairCount(const FileMoveJournalEntry& entry)
{
    qsizetype count = entry.replaced.size() + entry.displaced.size() + (entry.outOfSight ? entry.outOfSight->size() : 0);
    if (entry.organizerManifest.isEmpty())
        for (const FileMoveStep& step : entry.steps)
            count += step.pairs.size();
    return count;
}

// The order of the pairs and the direction of each change the digest, which is how a run and its
// undo are told apart. The zero byte after each path keeps the borders: without it "/a/b" to "/c"
// and "/a" to "/b/c" would feed in the same bytes.
QString FileMoveJournal::organizerStepDigest(const FileMoveStep& step)
{
    VeskSha256 digest;
    for (const auto& [from, to] : step.pairs) {
        digest.update(from.toUtf8());
        // The length is given because a view made from the literal alone would end at its first
        // zero and be empty.
        digest.update(QByteArrayView("\0", 1));
        digest.update(to.toUtf8());
        digest.update(QByteArrayView("\0", 1));
    }
    return QString::fromLatin1(VeskSha256::toHex(digest.finish()));
}

// ---- The file's form ----

QByteArray FileMoveJournal::encode(const QList<FileMoveJournalEntry>& entries, qint64 lastSequence)
{
    // decode wants exactly these two fields and the line end after them. The last sequence is
    // written apart from the entries since the moves that had the highest ones may be forgotten
    // already.
    QByteArray data = "{\"version\":" + QByteArray::number(kLineFormVersion)
        + ",\"lastSequence\":" + QByteArray::number(lastSequence) + "}\n";
    // No line takes a held entry's place here: the list is already the outcome. Its order matters,
    // as lines appended later count held entries by it.
    for (const FileMoveJournalEntry& entry : entries)
        data.append(encodeLine(entry));
    return data;
}

QByteArray FileMoveJournal::encodeLine(const FileMoveJournalEntry& entry, std::optional<qsizetype> takesHeld)
{
    QByteArray data;
    // A first guess that spares regrowing. The 8 is the punctuation of a pair: ["/a","/b"] and a
    // comma take 2 + 2 + 8 = 12 bytes. Escapes and letters beyond ASCII take more, and
    // appendJSONString then grows the buffer.
    qsizetype estimate = 64;
    // An organizer run's pairs are not listed (see appendEntry).
    if (entry.organizerManifest.isEmpty())
        for (const FileMoveStep& step : entry.steps)
            for (const auto& [from, to] : step.pairs)
                estimate += from.size() + to.size() + 8;
    data.reserve(estimate);
    data.append("{\"entry\":");
    appendEntry(data, entry);
    if (takesHeld) {
        data.append(",\"takesHeld\":");
        data.append(QByteArray::number(*takesHeld));
    }
    // The line end completes the entry: decode ignores a last line without it, even if its JSON is
    // whole.
    data.append("}\n");
    return data;
}

VeskResult<FileMoveJournal::Contents> FileMoveJournal::decode(const QByteArray& data)
{
    if (data.size() > kMaximumFileBytes)
        return damaged();
    const qsizetype firstEnd = data.indexOf('\n');
    const std::optional<QJsonObject> first = lineObject(firstEnd < 0 ? data : data.left(firstEnd));
    if (!first)
        return damaged();
    const std::optional<qint64> version = sequenceValue(first->value(QStringLiteral("version")));
    // The document form has no line end, so without one the whole data was parsed as `first`. A
    // version 1 with a line end falls through and is refused below.
    if (version == 1 && firstEnd < 0) {
        VeskResult<Contents> contents = decodeDocument(*first);
        if (contents)
            contents->wholeBytes = data.size();
        return contents;
    }
    const std::optional<qint64> headerLast = sequenceValue(first->value(QStringLiteral("lastSequence")));
    if (version != kLineFormVersion || firstEnd < 0 || !headerLast || first->size() != 2)
        return damaged();

    Contents contents;
    contents.lineForm = true;
    qint64 previous = 0;
    qsizetype start = firstEnd + 1;
    // Whatever follows the last line end is a line a kill cut short.
    for (qsizetype end = data.indexOf('\n', start); end >= 0; start = end + 1, end = data.indexOf('\n', start)) {
        const std::optional<QJsonObject> line = lineObject(data.mid(start, end - start));
        if (!line)
            return damaged();
        // The lines are bounded by the bytes already; the pairs count for
        // the entries left at the end, as the writer counts them.
        qsizetype parsedPairs = 0;
        // No limit applies while reading a line, since a later line may take the place of this
        // entry; counting both would refuse a file whose remaining entries are within the limit.
        std::optional<FileMoveJournalEntry> entry = entryValue(
            line->value(QStringLiteral("entry")), previous, parsedPairs, std::numeric_limits<qsizetype>::max());
        if (!entry)
            return damaged();
        const QJsonValue takes = line->value(QStringLiteral("takesHeld"));
        if (!takes.isUndefined()) {
            const std::optional<qint64> place = sequenceValue(takes);
            if (!place || entry->held || line->size() != 2)
                return damaged();
            // The place counts held entries as they stand at this line, after earlier lines took
            // theirs. With held, followed, held and `takesHeld` 1, the first held entry is number
            // 0, the followed one is passed over, and the third entry goes. The new entry is
            // appended at the end, which keeps the followed ones in order.
            qint64 heldSeen = 0;
            qsizetype index = 0;
            for (; index < contents.entries.size(); ++index)
                if (contents.entries[index].held && heldSeen++ == *place)
                    break;
            if (index == contents.entries.size())
                return damaged();
            contents.entries.removeAt(index);
        } else if (line->size() != 1) {
            return damaged();
        }
        if (!entry->held)
            contents.lastSequence = std::max(contents.lastSequence, entry->sequence);
        contents.entries.append(std::move(*entry));
        // Checked after the removal above, so a line that takes a held entry's place does not
        // raise the count.
        if (contents.entries.size() > kMaximumEntries)
            return damaged();
    }
    contents.wholeBytes = start;
    // The header may be ahead of the entries when the latest moves were forgotten: with 12 there
    // and entries 5 and 7 the answer is 12, and an appended 13 makes it 13. Taking the larger
    // keeps a used sequence from being given out again.
    contents.lastSequence = std::max(contents.lastSequence, *headerLast);
    qsizetype pairs = 0;
    for (const FileMoveJournalEntry& entry : std::as_const(contents.entries))
        pairs += pairCount(entry);
    if (pairs > kMaximumPairs)
        return damaged();
    return contents;
}

} // namespace vesk
