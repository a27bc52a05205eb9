#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace vesk {

// What the media layer reports about one track's audio file.
struct TrackTechnicalInformation {
    QString fileName;
    // The stream's format code ("lpcm", "flac", ".mp3"...), else the upper-
    // cased extension (possibly empty).
    QString format;
    double duration = 0;  // seconds; 0 when unknown
    std::optional<double> sampleRate;
    std::optional<quint32> channelCount;
    std::optional<quint32> bitDepth;  // absent when the stream reports 0
    std::optional<double> estimatedBitRate;  // bits per second
    std::optional<qint64> fileSize;
    bool isPlayable = false;

    // Blocks while the file is probed: call it from a pool thread. Never
    // fails; what cannot be read stays unknown.
    static TrackTechnicalInformation load(const QString& path);

    // The label and value rows of the technical details table, in order.
    QList<QPair<QString, QString>> rows() const;
};

// The four bytes from the most significant, each 32 to 126 as that ASCII
// character, any other as "?".
QString fourCharacterCodeText(quint32 code);
// The format code of an FFmpeg codec name, none for codecs without one.
std::optional<QString> formatCodeOfCodec(const QString& codecName);
// "Unknown" unless finite and above 0; else whole seconds (halves up) as
// "%lld:%02lld" minutes and seconds.
QString technicalDurationText(double seconds);

// The numbered notes of the current signal path.
QString decoderNoteText();
QString replayGainNoteText(bool replayGainEnabled);
QString trackVolumeNoteText(double customVolume);
QString masterVolumeNoteText(float volume);
QString outputNoteText(const QString& outputName);
QString signalPathCaptionText();

} // namespace vesk
