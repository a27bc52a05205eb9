#pragma once

#include "core/VeskResult.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <utility>

namespace vesk {

// The tags of an MP4, WAVE or AIFF file, read and changed through TagLib:
// the MP4 item list, and the ID3v2 chunk (and a WAVE file's INFO list, an
// AIFF file's text chunks). Changes stay in memory until `save` (text chunks
// excepted), which edits the file in place, so it is only ever opened on a
// private copy. Not thread-safe; one per file.
class VeskTagLibContainer {
public:
    enum class Format { mp4, wave, aiff };

    static VeskResult<std::unique_ptr<VeskTagLibContainer>> open(const QString& path, Format format);
    ~VeskTagLibContainer();
    VeskTagLibContainer(const VeskTagLibContainer&) = delete;
    VeskTagLibContainer& operator=(const VeskTagLibContainer&) = delete;

    // MP4 items by atom name ("\u00A9nam", "trkn", "----:com.apple.iTunes:LYRICIST").
    void removeMP4Item(const QString& name);
    void setMP4Text(const QString& name, const QString& text);
    void setMP4Number(const QString& name, int number);
    void setMP4NumberPair(const QString& name, int number, int total);
    // A number item and its total ("trkn", "disk"); 0 and 0 when absent.
    std::pair<int, int> mp4NumberPair(const QString& name) const;
    void setMP4Pictures(const QList<QByteArray>& images);

    // ID3v2 frames of a WAVE or AIFF file. Removing "COMM" or "USLT" with
    // `onlyUndescribed` keeps the frames that carry a description.
    void removeID3Frames(const QByteArray& id, bool onlyUndescribed = false);
    void addID3Text(const QByteArray& id, const QString& text);
    // The text of the first frame `id`; empty when there is none.
    QString id3Text(const QByteArray& id) const;
    void addID3Comment(const QString& text);
    // User text frames "TXXX": removing those described `description` (in
    // any case), and adding one.
    void removeID3UserTexts(const QString& description);
    void addID3UserText(const QString& description, const QString& text);
    void addID3Lyrics(const QString& text);
    void addID3Picture(const QByteArray& image, const QString& mimeType);

    // A WAVE file's INFO list: whether it has one, its body ("INFO" and the
    // fields) as the file holds it, and a new body for the list, which
    // `save` writes in its place, byte for byte (a body without fields
    // removes the list). Not set, the list stays as it is.
    bool hasInfoList() const;
    QByteArray infoList() const;
    void setInfoList(const QByteArray& body);

    // An AIFF file's text chunks ("NAME", "AUTH", "ANNO"): whether it has one
    // of `id`, and replacing all of them by one holding `text` (UTF-8; an
    // empty text removes them). Unlike the changes above, this edits the
    // file at once.
    bool hasTextChunk(const QByteArray& id) const;
    void setTextChunk(const QByteArray& id, const QString& text);

    // Writes the changes into the file (ID3v2.4 for ID3 chunks).
    VeskStatus save();

private:
    struct Impl;
    explicit VeskTagLibContainer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace vesk
