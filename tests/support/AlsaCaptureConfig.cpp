/*
 * Gives tests an ALSA device that writes played audio to a file, and reads that file back as float
 * samples. The first request for a device writes the configuration and points ALSA at it. Reading
 * joins the files of successive opens and copies their bytes into samples. No sound hardware is
 * needed, as the null device sits behind each capture.
 */
#include "AlsaCaptureConfig.h"

#include "TestSupport.h"

#include <QFile>

#include <cstdlib>
#include <cstring>

namespace vesk::test {

QString alsaCaptureDevice(const QString& capturePath, bool keepEachOpen, bool converted)
{
    // The lambda runs once, at the first call. Later calls can still use other capture paths,
    // because the path travels as the FILE argument of the device name and is not part of the
    // configuration.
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
                       "}\n"
                       "pcm.vesk_capture_append {\n"
                       "    @args [ FILE ]\n"
                       "    @args.FILE { type string }\n"
                       "    type file\n"
                       "    slave.pcm \"null\"\n"
                       "    file $FILE\n"
                       "    format \"raw\"\n"
                       "    truncate false\n"
                       "}\n"
                       "pcm.vesk_capture_converted {\n"
                       "    @args [ FILE ]\n"
                       "    @args.FILE { type string }\n"
                       "    type plug\n"
                       "    slave {\n"
                       "        pcm { type file slave.pcm \"null\" file $FILE format \"raw\" }\n"
                       "        format FLOAT_LE\n"
                       "    }\n"
                       "}\n");
        }
        setenv("ALSA_CONFIG_PATH", QFile::encodeName(path).constData(), 1);
        return path;
    }();
    Q_UNUSED(configPath);
    // Checked first, so keepEachOpen has no effect together with converted.
    if (converted)
        return QStringLiteral("vesk_capture_converted:FILE=") + capturePath;
    return (keepEachOpen ? QStringLiteral("vesk_capture_append:FILE=") : QStringLiteral("vesk_capture:FILE="))
        + capturePath;
}

std::vector<float> readCapture(const QString& capturePath)
{
    QByteArray bytes;
    // Number 0 is the path itself and 1 becomes ".0001". The first file that cannot be opened ends
    // the list, so a gap in the numbers hides later files.
    for (int open = 0;; ++open) {
        QFile file(open == 0 ? capturePath : capturePath + QStringLiteral(".%1").arg(open, 4, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::ReadOnly))
            break;
        // Bytes are joined before conversion, so a partial sample at the end of one file would
        // shift those after it.
        bytes += file.readAll();
    }
    return floatSamples(bytes);
}

std::vector<float> floatSamples(const QByteArray& bytes)
{
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    // Nothing captured yet: an empty vector's data() may be null, which
    // memcpy must never be handed.
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

} // namespace vesk::test
