#include "fuzz/FuzzSupport.h"

#include "tags/VeskCAFInfo.h"
#include "tags/VeskChunkTags.h"
#include "tags/VeskID3FrameMeaning.h"
#include "tags/VeskMP4ItemList.h"
#include "tags/VeskMP4ItemMeaning.h"

#include <QFile>

#include <fcntl.h>
#include <utility>
#include <unistd.h>

using namespace vesk;

namespace {

template <typename Result>
void requireValueOrRefusal(const Result& result, const char* reader)
{
    if (result.ok())
        return;
    fuzz::require(result.error().domain == VeskError::Domain::MetadataWriter && !result.error().message.isEmpty(),
        reader);
}

} // namespace

// The container readers the tag writer checks its copies with (MP4 item
// list, WAVE/AIFF ID3 chunk and INFO list, CAF info chunk) and the reading
// of what their items mean, on any file content: each reads or refuses with
// a tag-writer error, and what it reads lies in the file. The same bytes
// taken as an INFO list's body go through the list's field edit.
int veskFuzzContainerTags(const uint8_t* data, size_t size)
{
    const QString path = fuzz::scratchFolder() + QStringLiteral("/song.bin");
    const QByteArray bytes = fuzz::bytes(data, size);
    fuzz::writeFile(path, bytes);
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    fuzz::require(descriptor >= 0, "the scratch file does not open");

    const auto items = readMP4Items(descriptor, bytes.size());
    requireValueOrRefusal(items, "an MP4 item list refusal that is not a tag-writer error");
    if (items.ok())
        for (const VeskMP4Item& item : *items) {
            fuzz::require(bytes.contains(item.atom), "an MP4 item that is not in the file");
            fuzz::require(!comparableMP4Item(item).key.isEmpty(), "an MP4 item without a key");
        }
    const auto chunks = readChunkTags(descriptor, bytes.size());
    requireValueOrRefusal(chunks, "a tag chunk refusal that is not a tag-writer error");
    if (chunks.ok())
        fuzz::require(framesByMeaning(chunks->id3Frames, chunks->id3Version).size() <= chunks->id3Frames.size(),
            "more ID3 frames by meaning than the tag holds");
    if (chunks.ok())
        for (const auto& field : chunks->infoFields)
            (void)infoFieldText(field.second);
    // The input as an INFO list's body: a field set anew is read back with
    // its text, and every other field keeps its bytes and place.
    if (const auto fields = infoListFields(bytes); fields.ok()) {
        const QString text = QStringLiteral("T\u00EFtle");
        const auto edited = infoListFields(infoListWithField(bytes, "INAM", text));
        fuzz::require(edited.ok(), "an INFO list that no longer reads once a field is set");
        QList<QPair<QByteArray, QByteArray>> expected;
        bool placed = false;
        for (const auto& field : *fields) {
            if (field.first != "INAM")
                expected.append(field);
            else if (!std::exchange(placed, true))
                expected.append({"INAM", text.toUtf8()});
        }
        if (!placed)
            expected.append({"INAM", text.toUtf8()});
        fuzz::require(*edited == expected, "an INFO field the write does not set that changed");
    }
    const auto entries = VeskCAFInfo::read(descriptor, bytes.size());
    requireValueOrRefusal(entries, "a CAF info refusal that is not a tag-writer error");
    if (entries.ok())
        fuzz::require(entries->size() <= bytes.size() / 2, "more CAF entries than the file can hold");
    ::close(descriptor);
    return 0;
}
