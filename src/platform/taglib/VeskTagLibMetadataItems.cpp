#include "VeskTagLibMetadataItems.h"

#include "VeskTagLibInfoText.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

#include <taglib/fileref.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

namespace vesk {

namespace {

struct ItemName {
    const char* property;
    const char* commonKey;
    const char* key;
};

// TagLib's property names (the same for every tag format) and the names the
// tag readers file them under.
constexpr ItemName kItemNames[] = {
    {"TITLE", "title", "title"},
    {"ARTIST", "artist", "artist"},
    {"ALBUM", "albumName", "album"},
    {"ALBUMARTIST", "", "albumArtist"},
    {"TITLESORT", "", "sortName"},
    {"ARTISTSORT", "", "sortArtist"},
    {"ALBUMSORT", "", "sortAlbum"},
    {"GENRE", "type", "genre"},
    {"COMPOSER", "", "composer"},
    {"LYRICIST", "", "lyricist"},
    {"LYRICS", "", "lyrics"},
    {"COMMENT", "", "comment"},
    {"BARCODE", "", "barcode"},
    {"WORK", "", "work"},
    {"CONTENTGROUP", "", "work"},
    {"GROUPING", "", "grouping"},
    {"MOVEMENTNAME", "", "movementName"},
    {"ORIGINALDATE", "", "originalDate"},
    {"TRACKNUMBER", "", "trackNumber"},
    {"DISCNUMBER", "", "discNumber"},
    {"BPM", "", "bpm"},
    {"COMPILATION", "", "compilation"},
    {"DATE", "creationDate", "date"},
};

const ItemName* itemName(const TagLib::String& property)
{
    for (const ItemName& name : kItemNames) {
        if (property == name.property)
            return &name;
    }
    return nullptr;
}

} // namespace

VeskTagLibMetadataItems veskReadTagLibMetadataItems(const QString& path)
{
    VeskTagLibMetadataItems items;
    if (!QFileInfo(path).isFile())
        return items;
    veskUseInfoTextDecoding();
    const QByteArray encoded = QFile::encodeName(path);
    TagLib::FileRef file(encoded.constData(), true, TagLib::AudioProperties::Fast);
    // A file cut inside its tag has no audio: its tag fragments are not read.
    if (file.isNull() || !file.file()->isValid() || !file.audioProperties()
        || file.audioProperties()->lengthInMilliseconds() <= 0)
        return items;
    TagLib::PropertyMap properties = file.file()->properties();
    // TagLib names only some of an MP4 file's free-form items; the others
    // go by their own name, as Vorbis comments do.
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file.file()); mp4 && mp4->tag()) {
        const TagLib::String prefix = "----:com.apple.iTunes:";
        for (const auto& [atom, item] : mp4->tag()->itemMap()) {
            if (!atom.startsWith(prefix))
                continue;
            const TagLib::String name = atom.substr(prefix.size()).upper();
            if (!properties.contains(name))
                properties.insert(name, item.toStringList());
        }
    }
    // A WAVE file may keep values in its INFO list beside an ID3 chunk that
    // holds others, or a cover alone (the artwork batch adds one): TagLib
    // then reads the ID3 chunk alone. A value the chunk lacks is the list's.
    if (auto* wave = dynamic_cast<TagLib::RIFF::WAV::File*>(file.file());
        wave && wave->hasID3v2Tag() && wave->hasInfoTag()) {
        for (const auto& [property, values] : wave->InfoTag()->properties()) {
            if (properties[property].isEmpty())
                properties.replace(property, values);
        }
    }
    // Vorbis comments keep the count in a field of its own; the readers
    // expect it after the number, as ID3 and MP4 give it.
    for (const auto& [numberName, countNames] :
        {std::pair{"TRACKNUMBER", std::pair{"TRACKTOTAL", "TOTALTRACKS"}},
            std::pair{"DISCNUMBER", std::pair{"DISCTOTAL", "TOTALDISCS"}}}) {
        TagLib::StringList& numbers = properties[numberName];
        TagLib::StringList counts = properties[countNames.first];
        if (counts.isEmpty())
            counts = properties[countNames.second];
        if (numbers.size() == 1 && !counts.isEmpty() && !numbers.front().isEmpty()
            && numbers.front().find("/") < 0)
            numbers.front() = numbers.front() + "/" + counts.front();
    }
    for (const auto& [property, values] : properties) {
        const ItemName* name = itemName(property);
        if (!name)
            continue;
        for (const TagLib::String& value : values) {
            VeskMetadataItem item;
            item.commonKey = QString::fromLatin1(name->commonKey);
            item.key = QString::fromLatin1(name->key);
            item.stringValue = QString::fromUtf8(value.toCString(true));
            if (!item.commonKey.isEmpty())
                items.common.append(item);
            items.all.append(std::move(item));
        }
    }
    return items;
}

} // namespace vesk
