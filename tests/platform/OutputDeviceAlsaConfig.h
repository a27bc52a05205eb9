#pragma once

// An ALSA configuration of the tests' own, in place of the system's: ALSA
// reads only ALSA_CONFIG_PATH once it is set. The system default output and
// every card device (`hw:CARD=<id>,DEV=<n>` and its converting `plughw:`
// form) are `file` devices that write what they play, as WAV, to
// "<folder>/<name>-<rate>.wav", so a test can see what was opened at which
// rate. Header-only, shared with the playback tests.

#include "support/TestSupport.h"

#include <QFile>
#include <QtEndian>

#include <cstdlib>

namespace vesk::test {

// Installs the configuration once per process, before the first ALSA call;
// returns the folder the devices write to.
inline QString installOutputDeviceAlsaConfig()
{
    static const QString folder = [] {
        const QString dir = makeScratchFolder(QStringLiteral("alsa"));
        const QString cardDevice = QStringLiteral(R"(
pcm.!%1 {
    @args [ CARD DEV SUBDEV ]
    @args.CARD { type string }
    @args.DEV { type integer default 0 }
    @args.SUBDEV { type integer default -1 }
    type file
    slave.pcm "null"
    file { @func concat strings [ "%2/%1-" $CARD "-" $DEV "-%r.wav" ] }
    format "wav"
}
)");
        QString text = QStringLiteral(R"(
pcm.null { type null }
pcm.!default {
    type file
    slave.pcm "null"
    file "%1/default-%r.wav"
    format "wav"
    hint { description "Test Default Output" }
}
)").arg(dir);
        text += cardDevice.arg(QStringLiteral("hw"), dir);
        text += cardDevice.arg(QStringLiteral("plughw"), dir);
        QFile file(dir + QStringLiteral("/asound.conf"));
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
        file.close();
        setenv("ALSA_CONFIG_PATH", QFile::encodeName(file.fileName()).constData(), 1);
        return dir;
    }();
    return folder;
}

// What a WAV file written by a `file` device holds.
struct WrittenWav {
    bool valid = false;
    unsigned sampleRate = 0;
    unsigned channels = 0;
    qint64 frames = 0;
};

inline WrittenWav readWrittenWav(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return {};
    WrittenWav wav;
    wav.valid = true;
    wav.channels = qFromLittleEndian<quint16>(bytes.constData() + 22);
    wav.sampleRate = qFromLittleEndian<quint32>(bytes.constData() + 24);
    const unsigned blockAlign = qFromLittleEndian<quint16>(bytes.constData() + 32);
    wav.frames = blockAlign ? (bytes.size() - 44) / blockAlign : 0;
    return wav;
}

} // namespace vesk::test
