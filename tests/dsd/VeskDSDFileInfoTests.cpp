/*
 * Checks the header parser from outside: a test writes a file, parses it and looks at the fields
 * or the error that come back. The crafted files are a small change away from a valid one, so the
 * error shows which check refused them. The valid files have their fields compared with sums
 * worked out by hand or with what ffprobe reports. Error messages are compared word for word, so
 * rewording one in the parser breaks tests here.
 */
#include "dsd/VeskDSDFileInfo.h"
#include "dsd/VeskDSDParserError.h"

#include "support/DffChunks.h"
#include "support/DsdTone.h"
#include "support/DsfBytes.h"
#include "support/TestSupport.h"
#include "support/ToolProcess.h"
#include "support/WholeFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

using namespace vesk;
using namespace vesk::test;

namespace {

// Gives the whole message, such as "Malformed DSD file: DSF header.", so the cases need to hold
// only the part that differs.
QString refusal(const char* detail)
{
    return QStringLiteral("Malformed DSD file: %1.").arg(QLatin1String(detail));
}

VeskResult<VeskDSDFileInfo> parseBytes(const QByteArray& bytes)
{
    // The name ends in neither .dsf nor .dff, although files of both kinds are expected to be
    // accepted, so the format has to be told from the bytes.
    const QString path = makeScratchFolder(QStringLiteral("dsd")) + QStringLiteral("/x.dsd");
    EXPECT_TRUE(writeWholeFile(path, bytes));
    return VeskDSDFileInfo::parse(path);
}

struct HeaderCase {
    const char* name;
    // A function, so that each file is built when its case runs and the table doesn't hold them
    // all at once.
    std::function<QByteArray()> bytes;
    const char* detail; // nullptr: accepted
};

// Starts from the valid default file, so a case names only the fields it changes. Sizes left unset
// are worked out in bytes(), after the change, and so follow it.
DsfBytes dsf(const std::function<void(DsfBytes&)>& change)
{
    DsfBytes file;
    change(file);
    return file;
}

// Replaces bytes one for one on its own copy, so everything after them keeps its offset. Offset 28
// in a DSF is the identifier of the fmt chunk, and 12 in a DFF is the form type of the root.
QByteArray overwrite(QByteArray bytes, qsizetype at, const QByteArray& with)
{
    bytes.replace(at, with.size(), with);
    return bytes;
}

const QByteArray kStereoAudio(8, '\x55');

} // namespace

// The detail says which check must refuse the file, so a case keeps the other checks satisfied.
// With fmtSize 51 the total size is still given as 100, the real length, so that the file size
// isn't what is refused. In the same way the layout of 129 channels has all its 129 × 4 = 516
// bytes of identifiers, which leaves only the count to object to.
TEST(VeskDSDFileInfoTest, CraftedHeadersAreAcceptedOrRefusedByTheCheckThatFails)
{
    // A default DSF is 28 + 52 + 12 + 8 = 100 bytes, with its audio from 92 to 100. Metadata may
    // start at 100, right after the audio, but not at 96, inside it, nor at 107, where a file with
    // a 7-byte trailer ends. Two channels with blocks of 4 make groups of 8, so 10 bytes of audio
    // don't fit. In the DFF cases, mid(16) strips the root's header and form type so that the
    // chunks can go into a new form, and chopped(1) takes off the pad byte.
    const std::vector<HeaderCase> cases = {
        {"empty", [] { return QByteArray(); }, "empty file"},
        {"dsf 91 bytes", [] { return DsfBytes().bytes().left(91); }, "DSF header"},
        {"dsd chunk size", [] { return dsf([](DsfBytes& f) { f.dsdChunkSize = 29; }).bytes(); }, "DSF header"},
        {"total size one off", [] { return dsf([](DsfBytes& f) { f.totalSize = 28 + 52 + 12 + 8 + 1; }).bytes(); }, "DSF size"},
        {"no fmt", [] { return overwrite(DsfBytes().bytes(), 28, "fmx "); }, "DSF fmt chunk"},
        {"fmt too small", [] { return dsf([](DsfBytes& f) { f.fmtSize = 51; f.totalSize = 28 + 52 + 12 + 8; }).bytes(); }, "DSF fmt size"},
        {"data outside probe", [] { return dsf([](DsfBytes& f) { f.fmtSize = 220; }).bytes(); }, "DSF data chunk"},
        {"channel type 5 with 4", [] { return dsf([](DsfBytes& f) { f.channelType = 5; f.channels = 4; f.audio = QByteArray(16, 'x'); }).bytes(); }, nullptr},
        {"channel type 5 with 5", [] { return dsf([](DsfBytes& f) { f.channelType = 5; f.channels = 5; f.audio = QByteArray(20, 'x'); }).bytes(); }, "DSF format"},
        {"channel type 8", [] { return dsf([](DsfBytes& f) { f.channelType = 8; }).bytes(); }, "DSF format"},
        {"rate 352800", [] { return dsf([](DsfBytes& f) { f.sampleRate = 352'800; }).bytes(); }, nullptr},
        {"rate 50000000", [] { return dsf([](DsfBytes& f) { f.sampleRate = 50'000'000; }).bytes(); }, nullptr},
        {"rate 352799", [] { return dsf([](DsfBytes& f) { f.sampleRate = 352'799; }).bytes(); }, "DSF format"},
        {"rate 50000001", [] { return dsf([](DsfBytes& f) { f.sampleRate = 50'000'001; }).bytes(); }, "DSF format"},
        {"8 bits per sample", [] { return dsf([](DsfBytes& f) { f.bitsPerSample = 8; }).bytes(); }, nullptr},
        {"2 bits per sample", [] { return dsf([](DsfBytes& f) { f.bitsPerSample = 2; }).bytes(); }, "DSF format"},
        {"version 2", [] { return dsf([](DsfBytes& f) { f.version = 2; }).bytes(); }, "DSF format"},
        {"reserved set", [] { return dsf([](DsfBytes& f) { f.reserved = 1; }).bytes(); }, "DSF format"},
        {"block size 0", [] { return dsf([](DsfBytes& f) { f.blockSize = 0; }).bytes(); }, "DSF format"},
        {"data chunk below 12", [] { return dsf([](DsfBytes& f) { f.dataChunkSize = 11; }).bytes(); }, "DSF format"},
        {"audio past the end", [] { return dsf([](DsfBytes& f) { f.dataChunkSize = 12 + 16; f.totalSize = 28 + 52 + 12 + 8; }).bytes(); }, "DSF format"},
        {"metadata at audio end", [] { return dsf([](DsfBytes& f) { f.metadataOffset = 28 + 52 + 12 + 8; f.trailer = "ID3meta"; }).bytes(); }, nullptr},
        {"metadata inside audio", [] { return dsf([](DsfBytes& f) { f.metadataOffset = 28 + 52 + 12 + 4; f.trailer = "ID3meta"; }).bytes(); }, "DSF metadata offset"},
        {"metadata at file size", [] { return dsf([](DsfBytes& f) { f.metadataOffset = 28 + 52 + 12 + 8 + 7; f.trailer = "ID3meta"; }).bytes(); }, "DSF metadata offset"},
        {"geometry", [] { return dsf([](DsfBytes& f) { f.audio = QByteArray(10, 'x'); }).bytes(); }, "DSF channel-block geometry"},
        {"sample count full", [] { return dsf([](DsfBytes& f) { f.sampleCount = 32; }).bytes(); }, nullptr},
        {"sample count one over", [] { return dsf([](DsfBytes& f) { f.sampleCount = 33; }).bytes(); }, "DSF sample count"},
        {"sample count 0", [] { return dsf([](DsfBytes& f) { f.sampleCount = 0; }).bytes(); }, "DSF sample count"},
        {"not dsd", [] { return QByteArray("RIFF....WAVEfmt "); }, "unsupported"},

        {"dff", [] { return dffFile(kStereoAudio); }, nullptr},
        {"dff 15 bytes", [] { return dffFile(kStereoAudio).left(15); }, "DFF size"},
        {"dff form type", [] { return overwrite(dffFile(kStereoAudio), 12, "DST "); }, "DFF root"},
        {"dff trailing bytes", [] { return dffFile(kStereoAudio) + "xx"; }, "DFF root length"},
        {"fs outside prop", [] { return dffForm(dffSampleRate(2'822'400) + dffSoundProperties(dffChannels(2)) + dffChunk("DSD ", kStereoAudio)); }, "DFF sample rate"},
        {"fs twice", [] { return dffForm(dffSoundProperties(dffSampleRate(2'822'400) + dffSampleRate(2'822'400) + dffChannels(2)) + dffChunk("DSD ", kStereoAudio)); }, "DFF sample rate"},
        {"chnl 0", [] { return dffForm(dffSoundProperties(dffSampleRate(2'822'400) + dffChunk("CHNL", QByteArray(2, '\0'))) + dffChunk("DSD ", kStereoAudio)); }, "DFF channel layout"},
        {"chnl 129", [] { return dffForm(dffSoundProperties(dffSampleRate(2'822'400) + dffChunk("CHNL", QByteArray("\x00\x81", 2) + QByteArray(516, 'c'))) + dffChunk("DSD ", kStereoAudio)); }, "DFF channel layout"},
        {"chnl short", [] { return dffForm(dffSoundProperties(dffSampleRate(2'822'400) + dffChunk("CHNL", QByteArray("\x00\x02SLFT", 6))) + dffChunk("DSD ", kStereoAudio)); }, "DFF channel layout"},
        {"other prop only", [] { return dffForm(dffChunk("PROP", QByteArray("XYZ ", 4)) + dffChunk("DSD ", kStereoAudio)); }, "DFF DSD chunk"},
        {"sound not in dsd chunk", [] { return dffForm(dffSoundProperties(dffSampleRate(2'822'400) + dffChannels(2)) + dffChunk("DST ", kStereoAudio)); }, "DFF DSD chunk"},
        {"dsd inside prop", [] { return dffForm(dffSoundProperties(dffSampleRate(2'822'400) + dffChannels(2) + dffChunk("DSD ", kStereoAudio))); }, "duplicate DFF DSD chunk"},
        {"dsd twice counted", [] { return dffForm(dffSoundProperties(dffSampleRate(2'822'400) + dffChannels(2)) + dffChunk("DSD ", kStereoAudio) + dffChunk("DSD ", kStereoAudio)); }, "duplicate DFF DSD chunk"},
        {"odd chunk with pad", [] { return dffForm(dffChunk("COMT", "odd") + dffSoundProperties(dffSampleRate(2'822'400) + dffChannels(2)) + dffChunk("DSD ", kStereoAudio)); }, nullptr},
        {"odd last chunk without pad", [] { return dffForm(dffSoundProperties(dffSampleRate(2'822'400) + dffChannels(2)) + dffChunk("DSD ", kStereoAudio) + dffChunk("COMT", "odd").chopped(1)); }, "DFF trailing chunk bytes"},
        {"stray bytes", [] { return dffForm(dffSoundProperties(dffSampleRate(2'822'400) + dffChannels(2)) + dffChunk("DSD ", kStereoAudio) + "12345"); }, "DFF trailing chunk bytes"},
        {"chunk longer than form", [] { return dffForm(dffSoundProperties(dffSampleRate(2'822'400) + dffChannels(2)) + dffChunk("DSD ", kStereoAudio, 9)); }, "DFF chunk length"},
        {"identifier not ascii", [] { return dffForm(dffChunk("\xC3\xA9xx", "ab") + dffFile(kStereoAudio).mid(16)); }, "DFF chunk identifier"},
        {"3 bytes for 2 channels", [] { return dffFile(QByteArray(3, 'x')); }, "DFF DSD chunk"},
    };
    for (const HeaderCase& test : cases) {
        SCOPED_TRACE(test.name);
        const auto parsed = parseBytes(test.bytes());
        if (!test.detail) {
            EXPECT_TRUE(parsed.ok()) << parsed.error().message.toStdString();
        } else if (QByteArray(test.detail) == "unsupported") {
            // "unsupported" is a marker for the one message worded differently: a file that is
            // neither DSF nor DFF isn't called malformed. The marker is compared as a QByteArray
            // because two char pointers would compare by address.
            ASSERT_FALSE(parsed.ok());
            EXPECT_EQ(parsed.error().message, QStringLiteral("The file is not a supported DSF or DFF stream."));
        } else {
            // Has to stop here, because the lines below read an error that an accepted file
            // doesn't have. This ends the whole test, so the later cases aren't run.
            ASSERT_FALSE(parsed.ok());
            EXPECT_EQ(parsed.error().message, refusal(test.detail));
            EXPECT_TRUE(VeskDSDParserError::is(parsed.error(), VeskDSDParserError::Kind::malformed));
        }
    }
}

TEST(VeskDSDFileInfoTest, DffChunkCountIsBoundedOverTheWholeFile)
{
    QByteArray many;
    // Each empty chunk is 12 bytes, so these come to 1.2 MB. The chunks that a DFF needs follow
    // them and are valid, so only the count can be refused. The test doesn't fix the limit itself,
    // just that this many is too many.
    for (int i = 0; i < 100'000; ++i)
        many += dffChunk("JUNK", {});
    const auto parsed = parseBytes(dffForm(many + dffSoundProperties(dffSampleRate(2'822'400) + dffChannels(2))
        + dffChunk("DSD ", kStereoAudio)));
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message, refusal("too many DFF chunks"));
}

TEST(VeskDSDFileInfoTest, SmallFilesGiveTheirExactFields)
{
    auto dffInfo = parseBytes(dffFile(QByteArray(4, 'x')));
    ASSERT_TRUE(dffInfo.ok());
    EXPECT_EQ(dffInfo->sampleCount, 16u);
    // The headers in file order: the root's 16, FVER 12 + 4, PROP 12 + 4, FS 12 + 4, CHNL 12 + 2 +
    // 8, and the 12 of the DSD chunk itself, which makes 98.
    EXPECT_EQ(dffInfo->dataOffset, 16 + 12 + 4 + 12 + 4 + 12 + 4 + 12 + 2 + 8 + 12);
    EXPECT_FALSE(dffInfo->isLSBFirst);
    EXPECT_FALSE(dffInfo->isChannelBlocked);

    // A value of 8 bits per sample marks the DSF as having its most significant bit first, which
    // is why isLSBFirst has to be false below. The count of 30 is less than the 32 samples the
    // audio has room for, and must come back as given.
    auto dsfInfo = parseBytes(dsf([](DsfBytes& f) { f.bitsPerSample = 8; f.sampleCount = 30; }).bytes());
    ASSERT_TRUE(dsfInfo.ok());
    EXPECT_EQ(dsfInfo->dataOffset, 92);
    EXPECT_EQ(dsfInfo->dataLength, 8);
    EXPECT_EQ(dsfInfo->sampleCount, 30u);
    EXPECT_FALSE(dsfInfo->isLSBFirst);
    EXPECT_EQ(dsfInfo->blockSizePerChannel, 4);
}

TEST(VeskDSDFileInfoTest, ASymbolicLinkIsRefusedByTheOpen)
{
    const QString folder = makeScratchFolder(QStringLiteral("dsd-link"));
    ASSERT_TRUE(writeWholeFile(folder + QStringLiteral("/a.dsf"), DsfBytes().bytes()));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/a.dsf"), folder + QStringLiteral("/link.dsf")));
    // The link's target is a valid DSF, so nothing but the link can cause the refusal. ELOOP is
    // what open() gives for a link when O_NOFOLLOW tells it not to follow one.
    const auto parsed = VeskDSDFileInfo::parse(folder + QStringLiteral("/link.dsf"));
    ASSERT_FALSE(parsed.ok());
    EXPECT_TRUE(parsed.error().isPosix(ELOOP));
}

// Files made by the test's own modulator: DSF with channel blocks, a padded
// last block and a metadata chunk; DFF with an odd unknown chunk. ffprobe
// reads the same channels, rate and duration.
TEST(VeskDSDFileInfoTest, GeneratedFilesAgreeWithFfprobe)
{
    const QString folder = makeScratchFolder(QStringLiteral("dsd-probe"));
    DsdTone tone;
    // These are 43 blocks of 4096 bytes, or 1,409,024 samples per channel, which last about 0.499
    // s.
    tone.bitsPerChannel = 32768 * 43; // whole blocks: FFmpeg counts a DSF's padding as audio
    tone.frequencies = {1000, 2000};
    tone.dsfMetadata = true;
    tone.dffOddChunk = true;
    const QString dsfPath = folder + QStringLiteral("/tone.dsf");
    const QString dffPath = folder + QStringLiteral("/tone.dff");
    ASSERT_TRUE(writeDsf(dsfPath, tone));
    ASSERT_TRUE(writeDff(dffPath, tone));

    for (const QString& path : {dsfPath, dffPath}) {
        SCOPED_TRACE(path.toStdString());
        const auto info = VeskDSDFileInfo::parse(path);
        ASSERT_TRUE(info.ok()) << info.error().message.toStdString();
        EXPECT_EQ(info->channels, 2);
        EXPECT_EQ(info->sampleRate, 2'822'400);
        EXPECT_EQ(info->sampleCount, std::uint64_t(tone.bitsPerChannel));
        EXPECT_EQ(info->isLSBFirst, path == dsfPath);

        const QString json = folder + QStringLiteral("/probe.json");
        // Needs ffprobe on the machine. The JSON file is written anew in each round and read back
        // below.
        ASSERT_EQ(runTool(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
            QStringLiteral("-show_streams"), QStringLiteral("-of"), QStringLiteral("json"), path}, json), 0);
        QFile file(json);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject stream = QJsonDocument::fromJson(file.readAll()).object()
            .value(QStringLiteral("streams")).toArray().at(0).toObject();
        // ffprobe prints the channel count as a JSON number but the rate and duration as strings,
        // hence the toString() before those are converted. A rate of 352,800 bytes per second
        // times 8 is the 2,822,400 expected.
        EXPECT_EQ(stream.value(QStringLiteral("channels")).toInt(), 2);
        // FFmpeg reports a DSD stream's rate in bytes per second per channel.
        EXPECT_EQ(stream.value(QStringLiteral("sample_rate")).toString().toLongLong() * 8, info->sampleRate);
        const double duration = stream.value(QStringLiteral("duration")).toString().toDouble();
        EXPECT_NEAR(duration, double(info->sampleCount) / double(info->sampleRate), 0.01);
    }
}
