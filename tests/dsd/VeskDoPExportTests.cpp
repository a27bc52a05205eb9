/*
 * Checks the export of DSD audio as DoP, where each 24-bit WAV sample carries sixteen one-bit DSD
 * samples under a marker byte. The carrier header is checked on its own. Small DSF and DFF sources
 * are written to a scratch folder, exported and compared byte for byte through one shared helper.
 * A refused source must leave its folder as it was, and a long modulated source is unpacked again
 * and compared with the modulator's own bits.
 */
#include "dsd/VeskDSDConverter.h"
#include "dsd/VeskDSDParserError.h"

#include "support/DffChunks.h"
#include "support/DsdTone.h"
#include "support/DsfBytes.h"
#include "support/TestSupport.h"
#include "support/WholeFile.h"

#include <QDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Reads the four bytes from at onward with no bounds check, so the caller must know that the
// buffer reaches that far.
quint32 le32At(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 le16At(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

struct Exported {
    VeskDSDConversionReport report;
    QByteArray data; // the carrier bytes after the 44-byte header
};

std::optional<Exported> exportBytes(const QByteArray& source, const char* extension)
{
    const QString folder = makeScratchFolder(QStringLiteral("dop"));
    const QString path = folder + QStringLiteral("/s.") + QLatin1String(extension);
    EXPECT_TRUE(writeWholeFile(path, source));
    VeskDSDConverter converter;
    const auto report = converter.exportDoP(path, folder + QStringLiteral("/s-DoP.wav"));
    // EXPECT with an explicit return, because the ASSERT macros return void and cannot be used in
    // a function that returns a value.
    EXPECT_TRUE(report.ok()) << report.error().message.toStdString();
    if (!report.ok())
        return std::nullopt;
    const QByteArray wav = readWholeFile(report->outputPath);
    // Offset 40 holds the header's data length, which must equal what really follows the header.
    // Stereo frames are 6 bytes, so the length is always even and needs no RIFF pad byte.
    EXPECT_EQ(le32At(wav, 40), quint32(wav.size() - 44));
    return Exported{*report, wav.mid(44)};
}

} // namespace

TEST(VeskDoPExportTest, HeaderOfTheCarrier)
{
    const QByteArray header = VeskDSDConverter::makeWAVHeader(2, 176'400, 12);
    ASSERT_EQ(header.size(), 44);
    EXPECT_EQ(header.left(4), QByteArray("RIFF"));
    // The RIFF size leaves out its own first 8 bytes: 36 remaining header bytes plus 12 of data
    // give 48.
    EXPECT_EQ(le32At(header, 4), 48u);
    EXPECT_EQ(le16At(header, 20), 1);
    EXPECT_EQ(le16At(header, 22), 2);
    EXPECT_EQ(le32At(header, 24), 176'400u);
    // 176400 frames of 2 channels at 3 bytes each: 176400 * 6 = 1058400 bytes per second.
    EXPECT_EQ(le32At(header, 28), 1'058'400u);
    EXPECT_EQ(le16At(header, 32), 6);
    EXPECT_EQ(le16At(header, 34), 24);
    EXPECT_EQ(le32At(header, 40), 12u);
}

// Word bytes per channel: later DSD byte, earlier DSD byte, marker; the
// bytes hold their samples from the most significant bit down.
TEST(VeskDoPExportTest, SmallSourcesBitByBit)
{
    struct Case {
        const char* name;
        QByteArray source;
        const char* extension;
        QByteArray data;
    };
    // The audio is four bytes of the first channel, then four of the second. With bits at 1 the
    // earliest sample is a byte's lowest bit, so the export must reverse each byte: 0x01, 0x02
    // become 0x80, 0x40 and land in the word as 0x40, 0x80, marker. With bits at 8 the bytes keep
    // their order.
    const auto dsfOf = [](QByteArray audio, std::uint64_t samples, std::uint32_t bits = 1) {
        DsfBytes file;
        file.audio = std::move(audio);
        file.sampleCount = samples;
        file.bitsPerSample = bits;
        return file.bytes();
    };
    const Case cases[] = {
        // 32 samples per channel: two frames, markers 0x05 then 0xFA.
        {"32 samples", dsfOf(QByteArray("\x01\x02\x03\x04\x10\x20\x30\x40", 8), 32), "dsf",
            QByteArray("\x40\x80\x05\x04\x08\x05\x20\xC0\xFA\x02\x0C\xFA", 12)},
        // MSB first: 0xC0 then 0x03 gives 0x03, 0xC0, marker.
        {"msb first", dsfOf(QByteArray("\xC0\x03\x00\x00\xC0\x03\x00\x00", 8), 16, 8), "dsf",
            QByteArray("\x03\xC0\x05\x03\xC0\x05", 6)},
        // LSB first 0x03 then 0xC0 are the same samples.
        {"lsb first", dsfOf(QByteArray("\x03\xC0\x00\x00\x03\xC0\x00\x00", 8), 16), "dsf",
            QByteArray("\x03\xC0\x05\x03\xC0\x05", 6)},
        // 24 samples: the missing fourth byte is the idle pattern.
        {"24 samples", dsfOf(QByteArray("\xFF\xFF\xFF\x00\x00\x00\x00\x00", 8), 24, 8), "dsf",
            QByteArray("\xFF\xFF\x05\x00\x00\x05\x69\xFF\xFA\x69\x00\xFA", 12)},
        // 20 samples: the third byte keeps its top 4 bits, the rest is 0x69's.
        {"20 samples", dsfOf(QByteArray("\xFF\xFF\xFF\x00\x00\x00\x00\x00", 8), 20, 8), "dsf",
            QByteArray("\xFF\xFF\x05\x00\x00\x05\x69\xF9\xFA\x69\x09\xFA", 12)},
        // DFF interleaves one byte per channel.
        {"dff", dffFile(QByteArray("\xC0\x01\x03\x02", 4)), "dff", QByteArray("\x03\xC0\x05\x02\x01\x05", 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto exported = exportBytes(c.source, c.extension);
        ASSERT_TRUE(exported.has_value());
        EXPECT_EQ(exported->data.toHex(' '), c.data.toHex(' '));
        EXPECT_EQ(exported->report.framesWritten, c.data.size() / 6);
        // Each frame takes 16 DSD samples per channel, so the carrier runs at 2822400 / 16 =
        // 176400 Hz.
        EXPECT_EQ(exported->report.outputRate, 2'822'400 / 16);
    }
}

TEST(VeskDoPExportTest, DffWithAnOddByteCountPerChannelIsRefused)
{
    const QString folder = makeScratchFolder(QStringLiteral("dop-odd"));
    // Six interleaved bytes are three per channel, one short of a second word. Unlike the
    // 24-sample DSF above, which is filled up with the idle pattern, a DFF like this is refused.
    ASSERT_TRUE(writeWholeFile(folder + QStringLiteral("/s.dff"), dffFile(QByteArray(6, '\x69'))));
    VeskDSDConverter converter;
    const auto report = converter.exportDoP(folder + QStringLiteral("/s.dff"), folder + QStringLiteral("/s-DoP.wav"));
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().message,
        QStringLiteral("Malformed DSD file: DoP source ends with an incomplete two-byte frame."));
    // Hidden files are listed too, so a temporary file left behind by the refused export would
    // also fail here.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("s.dff")});
}

// A modulated DSF long enough to cross the first buffer write (174592 stereo
// frames): markers alternate from the first frame to the last, and the
// unpacked bits are the modulator's.
TEST(VeskDoPExportTest, LongExportCarriesEveryBit)
{
    DsdTone tone;
    tone.frequencies = {1000, 3000};
    // 180000 full frames pass the first buffer write, and the 12 extra bits leave a last frame
    // that is only partly filled, 180001 in all.
    tone.bitsPerChannel = 180'000 * 16 + 12;
    const QString folder = makeScratchFolder(QStringLiteral("dop-long"));
    ASSERT_TRUE(writeDsf(folder + QStringLiteral("/t.dsf"), tone));
    VeskDSDConverter converter;
    const auto report = converter.exportDoP(folder + QStringLiteral("/t.dsf"), folder + QStringLiteral("/t-DoP.wav"));
    ASSERT_TRUE(report.ok()) << report.error().message.toStdString();
    EXPECT_EQ(report->framesWritten, (tone.bitsPerChannel + 15) / 16);
    const QByteArray data = readWholeFile(report->outputPath).mid(44);
    // Must stop the test on failure: the loop below reads through a raw pointer up to this size.
    ASSERT_EQ(data.size(), report->framesWritten * 6);

    for (int channel = 0; channel < 2; ++channel) {
        const std::vector<unsigned char> bits = dsdBits(tone, tone.frequencies[std::size_t(channel)]);
        std::size_t mismatches = 0, badMarkers = 0;
        for (qint64 frame = 0; frame < report->framesWritten; ++frame) {
            const auto* word = reinterpret_cast<const unsigned char*>(data.constData() + frame * 6 + channel * 3);
            if (word[2] != (frame % 2 == 0 ? 0x05 : 0xFA))
                ++badMarkers;
            // The earlier DSD byte goes into the high half, so bit 15 is the frame's first sample
            // and b counts forward in time.
            const unsigned sixteen = unsigned(word[1]) << 8 | word[0];
            for (int b = 0; b < 16; ++b) {
                const std::size_t at = std::size_t(frame) * 16 + std::size_t(b);
                const unsigned bit = sixteen >> (15 - b) & 1;
                // Positions past the end of the modulator's bits are not compared, which leaves
                // room for the padding in the last frame.
                if (at < bits.size() ? bit != bits[at] : false)
                    ++mismatches;
            }
        }
        EXPECT_EQ(badMarkers, 0u);
        EXPECT_EQ(mismatches, 0u);
    }
}
