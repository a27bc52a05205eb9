/*
 * Turns the tag items of one audio file into a snapshot of optional fields and copies such a
 * snapshot into a track record. Reading gets two item lists from the TagLib layer, gives each item
 * a lowercased name, trims its text and files it under the first rule that fits. Since a filled
 * field is kept, the order of the lists and of the rules decides which text wins. Applying a
 * snapshot writes only the fields it holds.
 */
#include "library/inspect/EmbeddedMetadataSnapshot.h"

#include "library/inspect/LibraryMetadataConversions.h"

#include "library/LibraryTrackRecord.h"

#include "platform/taglib/VeskTagLibMetadataItems.h"

#include <QStringList>

#include <initializer_list>

namespace vesk {

namespace {

bool containsAny(const QString& name, std::initializer_list<const char16_t*> words)
{
    // The search is case-sensitive, so the words must be lower case like the item names they are
    // looked up in.
    for (const char16_t* word : words) {
        if (name.contains(QStringView(word)))
            return true;
    }
    return false;
}

// Trimming as the tag texts need: Unicode white space and line separators.
QString trimmedText(const QString& text)
{
    return text.trimmed();
}

} // namespace

std::optional<std::pair<qint64, std::optional<qint64>>> parseLeadingTagNumber(const QString& text)
{
    const qsizetype slash = text.indexOf(u'/');
    const QString leading = slash < 0 ? text : text.left(slash);
    const auto number = parseWholeNumber(trimmedText(leading));
    if (!number || *number < 0)
        return std::nullopt;
    if (slash < 0)
        return std::pair{*number, std::optional<qint64>()};
    const auto count = parseWholeNumber(trimmedText(text.mid(slash + 1)));
    // A bad count does not spoil the number: "3/x" and "3/-1" both give 3 without a count.
    return std::pair{*number, count && *count >= 0 ? count : std::nullopt};
}

void EmbeddedMetadataSnapshot::fileItem(const QString& name, const QString& value)
{
    auto fillText = [&](std::optional<QString>& field, std::initializer_list<const char16_t*> words,
                        std::initializer_list<const char16_t*> excluded = {}) {
        // A field already filled counts as no match, so the item goes on to the later rules
        // instead of ending here.
        if (field || !containsAny(name, words) || containsAny(name, excluded))
            return false;
        field = value;
        return true;
    };
    // The chain stops at the first field filled, so an item fills at most one text. Narrow names
    // come before the wide ones they contain, and the excluded words guard the wide rules once the
    // narrow field is taken. A second "albumartist" item, for example, finds albumArtist filled,
    // is kept out of album by "artist" and out of artist by "albumartist", and is dropped.
    if (fillText(albumArtist, {u"albumartist", u"album artist"})
        || fillText(sortArtist, {u"sortartist", u"sort artist"})
        || fillText(sortAlbum, {u"sortalbum", u"sort album"})
        || fillText(sortTitle, {u"sortname", u"sort title"})
        || fillText(title, {u"title"}, {u"sort"})
        || fillText(album, {u"album"}, {u"artist", u"sort"})
        || fillText(artist, {u"artist"}, {u"albumartist", u"sort"})
        || fillText(genre, {u"genre"})
        || fillText(composer, {u"composer"})
        || fillText(lyricist, {u"lyricist", u"textwriter"})
        || fillText(lyrics, {u"lyrics"})
        || fillText(comment, {u"comment", u"description"})
        || fillText(barcode, {u"barcode", u"upc", u"ean"})
        || fillText(work, {u"work", u"grouping"})
        || fillText(movement, {u"movementname", u"movement name"})
        || fillText(originalReleaseDate, {u"originaldate", u"original release"}))
        return;
    // Number and count come from the same item. A value that does not parse still uses up its item
    // but leaves the number absent, so a later item can supply it.
    if (!trackNumber && containsAny(name, {u"tracknumber", u"track number"})) {
        if (const auto parsed = parseLeadingTagNumber(value)) {
            trackNumber = parsed->first;
            trackCount = parsed->second;
        }
        return;
    }
    if (!discNumber && containsAny(name, {u"discnumber", u"disc number", u"disknumber"})) {
        if (const auto parsed = parseLeadingTagNumber(value)) {
            discNumber = parsed->first;
            discCount = parsed->second;
        }
        return;
    }
    if (!bpm && containsAny(name, {u"bpm", u"tempo"})) {
        // An unparsable tempo leaves the field absent and open to a later item.
        bpm = parseWholeNumber(value);
        return;
    }
    if (!isCompilation && name.contains(u"compilation")) {
        const QString lowered = value.toLower();
        // Any other text, such as "0", stores false rather than leaving the field absent, so
        // applying the snapshot then clears the record's flag.
        isCompilation = lowered == u"1" || lowered == u"true" || lowered == u"yes";
        return;
    }
    if (!year && containsAny(name, {u"year", u"date"})) {
        // Only the first four characters are parsed, so "2004-05-17" gives 2004.
        year = parseWholeNumber(value.left(4));
        return;
    }
}

void applyEmbeddedMetadataSnapshot(const EmbeddedMetadataSnapshot& s, LibraryTrackRecord& record)
{
    // The target type is left open because the record's text fields are not all of one type.
    auto text = [](const std::optional<QString>& from, auto& to) {
        if (from)
            to = *from;
    };
    auto number = [](const std::optional<qint64>& from, LibraryOptionalInteger& to) {
        if (from)
            to = *from;
    };
    text(s.title, record.title);
    text(s.sortTitle, record.sortTitle);
    text(s.artist, record.artist);
    text(s.albumArtist, record.albumArtist);
    text(s.sortArtist, record.sortArtist);
    text(s.album, record.album);
    text(s.sortAlbum, record.sortAlbum);
    text(s.genre, record.genre);
    text(s.composer, record.composer);
    text(s.lyricist, record.lyricist);
    number(s.year, record.year);
    text(s.originalReleaseDate, record.originalReleaseDate);
    number(s.trackNumber, record.trackNumber);
    number(s.trackCount, record.trackCount);
    number(s.discNumber, record.discNumber);
    number(s.discCount, record.discCount);
    number(s.bpm, record.bpm);
    text(s.work, record.work);
    text(s.movement, record.movement);
    text(s.comment, record.comment);
    text(s.lyrics, record.lyrics);
    text(s.barcode, record.barcode);
    if (s.isCompilation)
        record.isCompilation = *s.isCompilation;
}

QString embeddedMetadataItemName(const VeskMetadataItem& item)
{
    QStringList parts;
    for (const QString* part : {&item.commonKey, &item.identifier, &item.key}) {
        // Empty parts are left out so that no stray spaces arise: a common key "title", no
        // identifier and the key "TIT2" give "title tit2".
        if (!part->isEmpty())
            parts.append(part->toLower());
    }
    return parts.join(u' ');
}

EmbeddedMetadataSnapshot embeddedMetadataSnapshot(const QList<VeskMetadataItem>& common,
    const QList<VeskMetadataItem>& all, std::stop_token stop)
{
    EmbeddedMetadataSnapshot snapshot;
    // The common items go first, so their texts win over those of the full list for the same
    // field.
    for (const QList<VeskMetadataItem>* list : {&common, &all}) {
        for (const VeskMetadataItem& item : *list) {
            if (stop.stop_requested())
                return snapshot;
            if (!item.stringValue)
                continue;
            const QString value = trimmedText(*item.stringValue);
            // A blank text is skipped before filing; otherwise it would occupy the field and shut
            // out a later item with real text.
            if (value.isEmpty())
                continue;
            snapshot.fileItem(embeddedMetadataItemName(item), value);
        }
    }
    return snapshot;
}

EmbeddedMetadataSnapshot readEmbeddedMetadataSnapshot(const QString& path, std::stop_token stop)
{
    // Checked before the file is opened, because the tag read itself takes no stop token; after
    // it, the token is looked at again before each item.
    if (stop.stop_requested())
        return {};
    const VeskTagLibMetadataItems items = veskReadTagLibMetadataItems(path);
    return embeddedMetadataSnapshot(items.common, items.all, stop);
}

} // namespace vesk
