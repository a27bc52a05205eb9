#pragma once

// The engine tests' ALSA configuration, in place of the system's: the
// system default output is a `file` device over `null` that writes what it
// plays, raw, to "<folder>/default-<rate>.raw". Raw rather than WAV because
// the player's sink negotiates float samples first, which the `file`
// plug-in's WAV writer does not take cleanly. Installed once per process,
// before the first ALSA call.

#include "support/TestSupport.h"

#include <QFile>

#include <cstdlib>

namespace vesk::test {

inline QString installEngineAlsaConfig()
{
    static const QString folder = [] {
        const QString dir = makeScratchFolder(QStringLiteral("alsa"));
        const QString text = QStringLiteral(R"(
pcm.null { type null }
pcm.!default {
    type file
    slave.pcm "null"
    file "%1/default-%r.raw"
    format "raw"
    hint { description "Test Default Output" }
}
)").arg(dir);
        QFile file(dir + QStringLiteral("/asound.conf"));
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
        file.close();
        setenv("ALSA_CONFIG_PATH", QFile::encodeName(file.fileName()).constData(), 1);
        return dir;
    }();
    return folder;
}

} // namespace vesk::test
