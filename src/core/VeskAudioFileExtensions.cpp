/*
 * Keeps one fixed set of lower-case extensions without dots, so a caller must bring a suffix into
 * that form before looking it up: "flac" matches, "FLAC" and ".flac" do not.
 */
#include "VeskAudioFileExtensions.h"

namespace vesk {

const QSet<QString>& veskAudioFileExtensions()
{
    // The set lives until the program exits, so callers may keep the returned reference.
    static const QSet<QString> extensions{
        QStringLiteral("aac"), QStringLiteral("ac3"), QStringLiteral("aif"), QStringLiteral("aiff"),
        QStringLiteral("alac"), QStringLiteral("amr"), QStringLiteral("ape"), QStringLiteral("au"),
        QStringLiteral("caf"), QStringLiteral("dff"), QStringLiteral("dsf"), QStringLiteral("flac"),
        QStringLiteral("m4a"), QStringLiteral("m4b"), QStringLiteral("m4p"), QStringLiteral("mka"),
        QStringLiteral("mp1"), QStringLiteral("mp2"), QStringLiteral("mp3"), QStringLiteral("mp4"),
        QStringLiteral("mpc"), QStringLiteral("oga"), QStringLiteral("ogg"), QStringLiteral("opus"),
        QStringLiteral("sd2"), QStringLiteral("snd"), QStringLiteral("w64"), QStringLiteral("wav"),
        QStringLiteral("wave"), QStringLiteral("wma"), QStringLiteral("wv"),
    };
    return extensions;
}

} // namespace vesk
