/*
 * Edits the tags of one MP4, WAVE or AIFF file through a TagLib file object that stays open for
 * the life of the container. `open` picks the concrete TagLib class from the format, and the later
 * casts rely on that choice, so the MP4 methods are for MP4 files and the ID3 methods for the
 * other two. Tag edits gather in TagLib's objects and a new INFO list in `Impl`, until `save`
 * writes them; AIFF text chunks go straight to the file. The add methods never replace, so a
 * caller that wants one value removes the old frames first.
 */
#include "VeskTagLibContainer.h"

#include "VeskTagLibInfoText.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/wavfile.h>

#include <QFile>

#include <optional>
#include <utility>

namespace vesk {

namespace {

// Goes through UTF-8 with the encoding named, since TagLib would otherwise take a plain byte
// string as Latin-1.
TagLib::String text(const QString& value)
{
    return TagLib::String(value.toStdString(), TagLib::String::UTF8);
}

TagLib::String itemName(const QString& name)
{
    // TagLib spells item names in Latin-1 ("\xA9nam").
    return TagLib::String(name.toLatin1().toStdString(), TagLib::String::Latin1);
}

TagLib::ByteVector bytes(const QByteArray& value)
{
    return TagLib::ByteVector(value.constData(), static_cast<unsigned int>(value.size()));
}

// Judges the image by its leading bytes, so no MIME type is needed: data starting FF D8 is JPEG.
// Data that matches nothing is still stored, marked as unknown.
TagLib::MP4::CoverArt::Format coverFormat(const QByteArray& image)
{
    if (image.startsWith("\x89PNG"))
        return TagLib::MP4::CoverArt::PNG;
    if (image.startsWith("\xFF\xD8"))
        return TagLib::MP4::CoverArt::JPEG;
    if (image.startsWith("GIF8"))
        return TagLib::MP4::CoverArt::GIF;
    if (image.startsWith("BM"))
        return TagLib::MP4::CoverArt::BMP;
    return TagLib::MP4::CoverArt::Unknown;
}

// `what` completes the sentence, and only the last part of the path is shown: "/tmp/a/song.m4a"
// with "read" gives "The tags of “song.m4a” could not be read."
VeskError failure(const QString& path, const char* what)
{
    return VeskError::file(VeskFileErrorCode::fileWriteUnknown, path,
        QStringLiteral("The tags of \u201C%1\u201D could not be %2.").arg(path.section(QLatin1Char('/'), -1),
            QLatin1String(what)));
}

// An AIFF file whose chunks can be edited one by one (TagLib keeps that to
// its subclasses). Each edit is written into the file at once.
class AIFFChunkFile : public TagLib::RIFF::AIFF::File {
public:
    using TagLib::RIFF::AIFF::File::File;

    bool hasChunk(const TagLib::ByteVector& id) const
    {
        for (unsigned int index = 0; index < chunkCount(); ++index)
            if (chunkName(index) == id)
                return true;
        return false;
    }
    void replaceChunks(const TagLib::ByteVector& id, const TagLib::ByteVector& data)
    {
        // Removal by name drops all chunks of that name, so a file with two "ANNO" chunks ends up
        // with one, or with none when `data` is empty.
        removeChunk(id);
        if (!data.isEmpty())
            setChunkData(id, data);
    }
};

// A WAVE file whose INFO list is read and written here, chunk by chunk, so
// that the fields a write does not set keep their bytes: TagLib renders
// every field of the list anew, in UTF-8.
class WAVChunkFile : public TagLib::RIFF::WAV::File {
public:
    using TagLib::RIFF::WAV::File::File;

    // Finds the first INFO list. Other kinds of "LIST" chunk exist, so the type in the first four
    // bytes is checked too, after the size shows that they are there. The index holds only until
    // chunks are added or removed; look it up again after that.
    std::optional<unsigned int> infoListIndex()
    {
        for (unsigned int index = 0; index < chunkCount(); ++index)
            if (chunkName(index) == "LIST" && chunkDataSize(index) >= 4 && chunkData(index).startsWith("INFO"))
                return index;
        return std::nullopt;
    }
    QByteArray chunkBytes(unsigned int index)
    {
        const TagLib::ByteVector data = chunkData(index);
        // This constructor copies the bytes, which the result needs because `data` ends with the
        // function.
        return QByteArray(data.data(), qsizetype(data.size()));
    }
    void replaceChunk(unsigned int index, const QByteArray& data)
    {
        if (data.isEmpty())
            removeChunk(index);
        else
            setChunkData(index, bytes(data));
    }
};

} // namespace

// `format` and `file` are set together in `open` and must agree: `mp4` and `id3` cast without a
// check, so calling the one that does not suit the format is undefined behaviour.
struct VeskTagLibContainer::Impl {
    QString path;
    Format format = Format::mp4;
    std::unique_ptr<TagLib::File> file;
    // A WAVE file's INFO list as read, and whether it was set anew.
    std::optional<QByteArray> infoList;
    // Tells a list that was merely read from one to be written; without it `save` would rewrite
    // each list it had loaded.
    bool infoListSet = false;

    TagLib::MP4::Tag* mp4() const { return static_cast<TagLib::MP4::File*>(file.get())->tag(); }
    TagLib::ID3v2::Tag* id3() const
    {
        if (format == Format::wave)
            return static_cast<TagLib::RIFF::WAV::File*>(file.get())->ID3v2Tag();
        return static_cast<TagLib::RIFF::AIFF::File*>(file.get())->tag();
    }
};

VeskTagLibContainer::VeskTagLibContainer(std::unique_ptr<Impl> impl)
    : d(std::move(impl))
{
}

// Defaulted here, where `Impl` is a complete type, as the `unique_ptr` needs to delete it.
VeskTagLibContainer::~VeskTagLibContainer() = default;

VeskResult<std::unique_ptr<VeskTagLibContainer>> VeskTagLibContainer::open(const QString& path, Format format)
{
    // Has to come before the file objects below, whose constructors already parse the tags.
    veskUseInfoTextDecoding();
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->format = format;
    const QByteArray native = QFile::encodeName(path);
    switch (format) {
    case Format::mp4:
        // The `false` here and below skips the audio properties, which tag editing does not use.
        impl->file = std::make_unique<TagLib::MP4::File>(native.constData(), false);
        break;
    case Format::wave:
        impl->file = std::make_unique<WAVChunkFile>(native.constData(), false);
        break;
    case Format::aiff:
        impl->file = std::make_unique<AIFFChunkFile>(native.constData(), false);
        break;
    }
    // A read-only file is refused now rather than at `save`, when the edits would already have
    // been made. Validity is tested before the tag pointers are asked for.
    if (!impl->file->isValid() || impl->file->readOnly())
        return failure(path, "read");
    if (format == Format::mp4 && !impl->mp4())
        return failure(path, "read");
    if (format != Format::mp4 && !impl->id3())
        return failure(path, "read");
    if (format == Format::wave) {
        auto* wave = static_cast<WAVChunkFile*>(impl->file.get());
        if (const auto index = wave->infoListIndex())
            impl->infoList = wave->chunkBytes(*index);
    }
    // The constructor is private, so `std::make_unique` cannot reach it.
    return std::unique_ptr<VeskTagLibContainer>(new VeskTagLibContainer(std::move(impl)));
}

void VeskTagLibContainer::removeMP4Item(const QString& name)
{
    d->mp4()->removeItem(itemName(name));
}

void VeskTagLibContainer::setMP4Text(const QString& name, const QString& value)
{
    // Stores a list of one string, replacing whatever the item held before.
    d->mp4()->setItem(itemName(name), TagLib::MP4::Item(TagLib::StringList(text(value))));
}

void VeskTagLibContainer::setMP4Number(const QString& name, int number)
{
    d->mp4()->setItem(itemName(name), TagLib::MP4::Item(number));
}

void VeskTagLibContainer::setMP4NumberPair(const QString& name, int number, int total)
{
    d->mp4()->setItem(itemName(name), TagLib::MP4::Item(number, total));
}

std::pair<int, int> VeskTagLibContainer::mp4NumberPair(const QString& name) const
{
    const TagLib::MP4::Tag* tag = d->mp4();
    // Asks first, so that an absent item gives the documented zeros. A "trkn" item of 3 of 12
    // gives {3, 12}.
    if (!tag->contains(itemName(name)))
        return {0, 0};
    const TagLib::MP4::Item::IntPair pair = tag->item(itemName(name)).toIntPair();
    return {pair.first, pair.second};
}

void VeskTagLibContainer::setMP4Pictures(const QList<QByteArray>& images)
{
    TagLib::MP4::CoverArtList list;
    for (const QByteArray& image : images)
        list.append(TagLib::MP4::CoverArt(coverFormat(image), bytes(image)));
    // One "covr" item carries all the images in the order given, so this replaces earlier covers
    // instead of adding to them.
    d->mp4()->setItem("covr", TagLib::MP4::Item(list));
}

void VeskTagLibContainer::removeID3Frames(const QByteArray& id, bool onlyUndescribed)
{
    TagLib::ID3v2::Tag* tag = d->id3();
    // The list is held by value on purpose: `removeFrame` changes the tag's own list, and looping
    // over a reference to that would break the iteration.
    const TagLib::ID3v2::FrameList frames = tag->frameList(bytes(id));
    for (TagLib::ID3v2::Frame* frame : frames) {
        // Only comment and lyrics frames can supply a description here; a frame of another type
        // counts as undescribed and is removed. Of two "COMM" frames, one described "iTunNORM" and
        // one with no description, the first stays.
        if (onlyUndescribed) {
            TagLib::String description;
            if (auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame))
                description = comment->description();
            else if (auto* lyrics = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame))
                description = lyrics->description();
            if (!description.isEmpty())
                continue;
        }
        // `true` also deletes the frame, so it must not be touched afterwards.
        tag->removeFrame(frame, true);
    }
}

void VeskTagLibContainer::addID3Text(const QByteArray& id, const QString& value)
{
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(bytes(id), TagLib::String::UTF8);
    frame->setText(text(value));
    // The tag takes ownership of the frame, here and in the other add methods, so it is not
    // deleted here.
    d->id3()->addFrame(frame);
}

QString VeskTagLibContainer::id3Text(const QByteArray& id) const
{
    const TagLib::ID3v2::FrameList frames = d->id3()->frameList(bytes(id));
    if (frames.isEmpty())
        return {};
    return QString::fromStdString(frames.front()->toString().to8Bit(true));
}

// No description is set, so `removeID3Frames("COMM", true)` will match this frame later.
void VeskTagLibContainer::addID3Comment(const QString& value)
{
    auto* frame = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
    frame->setLanguage("eng");
    frame->setText(text(value));
    d->id3()->addFrame(frame);
}

void VeskTagLibContainer::removeID3UserTexts(const QString& description)
{
    TagLib::ID3v2::Tag* tag = d->id3();
    // Copied for the same reason as in `removeID3Frames`: frames are removed during the loop.
    const TagLib::ID3v2::FrameList frames = tag->frameList("TXXX");
    for (TagLib::ID3v2::Frame* frame : frames) {
        auto* userText = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
        if (userText
            && QString::fromStdString(userText->description().to8Bit(true)).compare(description, Qt::CaseInsensitive)
                == 0)
            tag->removeFrame(frame, true);
    }
}

void VeskTagLibContainer::addID3UserText(const QString& description, const QString& value)
{
    auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
    frame->setDescription(text(description));
    frame->setText(text(value));
    d->id3()->addFrame(frame);
}

// Like the comment frame, it stays undescribed, so removing "USLT" with `onlyUndescribed` finds
// it.
void VeskTagLibContainer::addID3Lyrics(const QString& value)
{
    auto* frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
    frame->setLanguage("eng");
    frame->setText(text(value));
    d->id3()->addFrame(frame);
}

void VeskTagLibContainer::addID3Picture(const QByteArray& image, const QString& mimeType)
{
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setTextEncoding(TagLib::String::UTF8);
    frame->setMimeType(text(mimeType));
    // The picture is always filed as the front cover, and pictures already in the tag stay.
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setPicture(bytes(image));
    d->id3()->addFrame(frame);
}

bool VeskTagLibContainer::hasInfoList() const
{
    return d->infoList.has_value();
}

QByteArray VeskTagLibContainer::infoList() const
{
    return d->infoList.value_or(QByteArray());
}

void VeskTagLibContainer::setInfoList(const QByteArray& body)
{
    // A list can only replace one found by `open`; for a file without one the body is dropped
    // silently, so check `hasInfoList` first.
    if (!d->infoList)
        return;
    d->infoList = body;
    d->infoListSet = true;
}

bool VeskTagLibContainer::hasTextChunk(const QByteArray& id) const
{
    // The format test comes first because the cast is valid only for the object that `open` made
    // for AIFF.
    return d->format == Format::aiff && static_cast<AIFFChunkFile*>(d->file.get())->hasChunk(bytes(id));
}

void VeskTagLibContainer::setTextChunk(const QByteArray& id, const QString& value)
{
    // For other formats this does nothing. An empty value becomes empty bytes, which
    // `replaceChunks` treats as plain removal.
    if (d->format == Format::aiff)
        static_cast<AIFFChunkFile*>(d->file.get())->replaceChunks(bytes(id), bytes(value.toUtf8()));
}

VeskStatus VeskTagLibContainer::save()
{
    bool saved = false;
    switch (d->format) {
    case Format::mp4:
        saved = d->file->save();
        break;
    // The INFO list goes first, as raw bytes, then TagLib saves the ID3v2 tag. `StripNone`
    // matters: stripping the tags not named in the call would take the INFO list away again.
    case Format::wave: {
        auto* wave = static_cast<WAVChunkFile*>(d->file.get());
        if (d->infoListSet) {
            // Looked up anew rather than kept from `open`, since an earlier save may have shifted
            // the chunks. A body of just "INFO" is 4 bytes and removes the chunk; anything longer
            // is written.
            const auto index = wave->infoListIndex();
            if (!index)
                return failure(d->path, "saved");
            // A list left without fields goes, as TagLib leaves out an empty one.
            wave->replaceChunk(*index, d->infoList->size() > 4 ? *d->infoList : QByteArray());
            // Cleared so that a later `save` without a new body leaves the list alone.
            d->infoListSet = false;
        }
        // The ID3 chunk alone: the INFO list is written above, or kept.
        saved = wave->save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4);
        break;
    }
    case Format::aiff:
        saved = static_cast<TagLib::RIFF::AIFF::File*>(d->file.get())->save(TagLib::ID3v2::v4);
        break;
    }
    if (!saved)
        return failure(d->path, "saved");
    return {};
}

} // namespace vesk
