/*
 * Lets tests capture what is played through ALSA without a sound card. A generated configuration
 * defines a PCM that writes raw samples to a file and passes them on to the null device. A test
 * opens the name from alsaCaptureDevice, plays, closes the output, then reads the file with
 * readCapture.
 */
#include "AlsaCaptureConfig.h"

#include "support/TestSupport.h"

#include <QFile>

#include <cstdlib>
#include <cstring>

namespace vesk::test {

QString alsaCaptureDevice(const QString& capturePath)
{
    // Runs once per process; later calls reuse the configuration and differ only in the FILE
    // argument.
    static const QString configPath = [] {
        const QString path = makeScratchFolder(QStringLiteral("alsa")) + QStringLiteral("/asound.conf");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("</usr/share/alsa/alsa.conf>\n"
                       "pcm.vesk_capture {\n"
                       "    @args [ FILE ]\n"
                       "    @args.FILE { type string }\n"
                       "    type file\n"
                       "    slave.pcm \"null\"\n"
                       "    file $FILE\n"
                       "    format \"raw\"\n"
                       "}\n");
        }
        setenv("ALSA_CONFIG_PATH", QFile::encodeName(path).constData(), 1);
        return path;
    }();
    Q_UNUSED(configPath);
    return QStringLiteral("vesk_capture:FILE=") + capturePath;
}

std::vector<float> readCapture(const QString& capturePath)
{
    QFile file(capturePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // The division drops a trailing partial sample: 10 bytes give 2 floats.
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

} // namespace vesk::test
