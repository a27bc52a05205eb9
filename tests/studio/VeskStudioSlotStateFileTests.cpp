/*
 * Checks the JSON file that keeps the three effect slots: which bytes decode, what sanitizing
 * takes out, how a damaged file is replaced from its backup, and what a write leaves on disk.
 * Decoding is strict about the shape of the data but takes any 32-bit type code; sanitizing then
 * drops types that are not effects and states that are too large. The file tests go through
 * load(), flush() and enqueue() on a scratch path. The last test covers the default path, which
 * depends on XDG_DATA_HOME.
 */
#include "studio/VeskStudioSlotStateFile.h"

#include "core/VeskAtomicPersistence.h"
#include "support/TestSupport.h"
#include "support/WholeFile.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

constexpr uint32_t kEffect = 1635083896;      // 'aufx'
constexpr uint32_t kMusicEffect = 1635085670; // 'aumf'

// The raw string leaves the object open and the closing brace comes last, so `extra` must be empty
// or start with a comma.
QByteArray slotJson(const QByteArray& extra = {})
{
    return R"({"componentType":1635083896,"componentSubType":7,"componentManufacturer":9,"bypassed":false)" + extra + "}";
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // The file closes when this goes out of scope, so the bytes are on disk once the helper
    // returns.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(VeskStudioSlotStateFile, DecodesOnlyWhatTheFormatAllows)
{
    struct Case {
        const char* name;
        QByteArray json;
        bool decodes;
        int slots; // non-empty slots when it decodes
    };
    // One bad entry fails the whole file. Codes must be whole numbers from 0 to 4294967295, so
    // 4294967296 is refused. A state must be padded base64 in the standard alphabet: "AAE" lacks
    // its "=", and "-" and "_" belong to the URL alphabet. In the line break case the raw string
    // passes \n on as a JSON escape, so the decoder meets a real newline. A null state counts as
    // none, and unknown keys are passed over.
    const Case cases[] = {
        {"empty array", "[]", true, 0},
        {"two entries", "[" + slotJson() + ",null]", true, 1},
        {"three", "[null," + slotJson() + "," + slotJson() + "]", true, 2},
        {"four nulls", "[null,null,null,null]", false, 0},
        {"object at top", "{}", false, 0},
        {"not json", "[", false, 0},
        {"entry is a number", "[1]", false, 0},
        {"no bypassed", R"([{"componentType":1635083896,"componentSubType":7,"componentManufacturer":9}])", false, 0},
        {"bypassed as text", R"([{"componentType":1,"componentSubType":7,"componentManufacturer":9,"bypassed":"no"}])",
            false, 0},
        {"negative", R"([{"componentType":-1,"componentSubType":7,"componentManufacturer":9,"bypassed":true}])", false,
            0},
        {"fraction", R"([{"componentType":1.5,"componentSubType":7,"componentManufacturer":9,"bypassed":true}])", false,
            0},
        {"too large", R"([{"componentType":4294967296,"componentSubType":7,"componentManufacturer":9,"bypassed":true}])",
            false, 0},
        {"largest code", R"([{"componentType":4294967295,"componentSubType":7,"componentManufacturer":9,"bypassed":true}])",
            true, 1},
        {"code as text", R"([{"componentType":"1","componentSubType":7,"componentManufacturer":9,"bypassed":true}])",
            false, 0},
        {"state null", "[" + slotJson(R"(,"fullState":null)") + "]", true, 1},
        {"state base64", "[" + slotJson(R"(,"fullState":"AAEC")") + "]", true, 1},
        {"state unpadded", "[" + slotJson(R"(,"fullState":"AAE")") + "]", false, 0},
        {"state line break", "[" + slotJson(R"(,"fullState":"AAEC\nAAEC")") + "]", false, 0},
        {"state bad letter", "[" + slotJson(R"(,"fullState":"AA*C")") + "]", false, 0},
        {"state url alphabet", "[" + slotJson(R"(,"fullState":"AA-_")") + "]", false, 0},
        {"state as number", "[" + slotJson(R"(,"fullState":3)") + "]", false, 0},
        {"unknown keys", "[" + slotJson(R"(,"preset":{"x":1},"comment":"hi")") + "]", true, 1},
        {"uri", "[" + slotJson(R"(,"pluginURI":"http://example.org/p")") + "]", true, 1},
        {"uri as number", "[" + slotJson(R"(,"pluginURI":5)") + "]", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = VeskStudioSlotStateFile::decode(c.json);
        // A mismatch ends the test at that row, and the trace above names it.
        ASSERT_EQ(decoded.ok(), c.decodes);
        if (decoded) {
            // Empty slots are present as empty optionals, so the filled ones have to be counted.
            EXPECT_EQ(std::count_if(decoded->begin(), decoded->end(), [](const auto& slot) { return slot.has_value(); }),
                c.slots);
        }
    }
    const auto decoded = VeskStudioSlotStateFile::decode(
        "[" + slotJson(R"(,"fullState":"AAEC","pluginURI":"http://example.org/p")") + "]");
    ASSERT_TRUE(decoded);
    // "AAEC" stands for the 6-bit values 0, 0, 4 and 2, which join to the bytes 00 01 02.
    EXPECT_EQ((*decoded)[0]->fullState, QByteArray::fromHex("000102"));
    EXPECT_EQ((*decoded)[0]->pluginURI, "http://example.org/p");
    EXPECT_EQ((*decoded)[0]->componentSubType, 7u);
}

TEST(VeskStudioSlotStateFile, SanitizingDropsForeignTypesAndOversizedStates)
{
    // 8388608 is 8 × 1024 × 1024, the largest state that is kept; the next slot has one byte more.
    // The limit counts decoded bytes, as the base64 text of this state is about a third longer.
    VeskAudioUnitSlotState effect{kEffect, 1, 2, "http://example.org/a", QByteArray(8388608, 'x'), true};
    VeskAudioUnitSlotState music{kMusicEffect, 3, 4, {}, QByteArray(8388609, 'x'), false};
    VeskAudioUnitSlotState instrument{0x61756d75 /* 'aumu' */, 5, 6, {}, std::nullopt, false};
    const auto sanitized = VeskStudioSlotStateFile::sanitize({effect, music, instrument});
    ASSERT_TRUE(sanitized[0]);
    EXPECT_EQ(sanitized[0]->fullState->size(), 8388608);
    ASSERT_TRUE(sanitized[1]);
    // Only the oversized state goes. The slot keeps its codes, so the plug-in can still be found,
    // without its settings.
    EXPECT_FALSE(sanitized[1]->fullState);
    EXPECT_EQ(sanitized[1]->componentSubType, 3u);
    // An instrument is not a slot effect, so here the whole slot is emptied.
    EXPECT_FALSE(sanitized[2]);

    // The same limit holds through the file: 8 MiB + 1 of base64 state.
    const QString path = makeScratchFolder("slots") + "/StudioAudioUnits.json";
    VeskStudioSlotStateFile file(path);
    // The archive goes in unsanitized, so the limit has to be applied somewhere between this write
    // and the load below.
    ASSERT_TRUE(file.flush({effect, music, std::nullopt}));
    const auto loaded = file.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ((*loaded)[0]->fullState->size(), 8388608);
    EXPECT_TRUE((*loaded)[0]->bypassed);
    EXPECT_FALSE((*loaded)[1]->fullState);
    EXPECT_FALSE((*loaded)[2]);
}

TEST(VeskStudioSlotStateFile, AnUndecodableFileFallsBackToItsBackupWhichRepairsIt)
{
    const QString folder = makeScratchFolder("slots");
    const QString path = folder + "/StudioAudioUnits.json";
    const QByteArray backup = "[" + slotJson() + "]";
    writeFile(VeskAtomicPersistence::backupPath(path), backup);
    // Valid JSON, yet one entry more than there are slots, so it is the decoder that refuses it
    // and not the JSON parser.
    writeFile(path, "[null,null,null,null]");
    VeskStudioSlotStateFile file(path);
    const auto loaded = file.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ((*loaded)[0]->componentSubType, 7u);
    // Loading also writes: the main file now holds the backup's bytes exactly.
    EXPECT_EQ(readWholeFile(path), backup);
    // The refused file is set aside under a name with a leading dot, and without QDir::Hidden the
    // listing would miss it.
    EXPECT_EQ(QDir(folder).entryList({".vesk-corrupt-StudioAudioUnits.json-*"}, QDir::Files | QDir::Hidden).size(), 1);

    writeFile(path, "{}");
    // With a bad file and no backup, load() reports failure and does not pass off an empty archive
    // as the saved one.
    QFile::remove(VeskAtomicPersistence::backupPath(path));
    EXPECT_FALSE(file.load());
    // An empty path means that there is no file: reading and writing both fail.
    EXPECT_FALSE(VeskStudioSlotStateFile(QString()).load());
    EXPECT_FALSE(VeskStudioSlotStateFile(QString()).flush({}));
}

TEST(VeskStudioSlotStateFile, WritesThreeEntriesCompactlyAndReadsThemBack)
{
    const QString path = makeScratchFolder("slots") + "/StudioAudioUnits.json";
    VeskStudioSlotStateFile file(path);
    // Picks values that are easily lost on the way: an empty first slot, the largest 32-bit code,
    // a zero code, and a state of the bytes 00 and ff. The explicit length 2 keeps the zero byte
    // from ending the literal.
    const VeskAudioUnitStateArchive archive{std::nullopt,
        VeskAudioUnitSlotState{kMusicEffect, 4294967295u, 0, "http://example.org/b", QByteArray("\x00\xff", 2), true},
        VeskAudioUnitSlotState{kEffect, 1, 2, {}, std::nullopt, false}};
    ASSERT_TRUE(file.flush(archive));
    const QByteArray written = readWholeFile(path);
    // None of the values has a space in it, so any space would come from indented output.
    EXPECT_FALSE(written.contains(' '));
    EXPECT_TRUE(written.startsWith("[null,{"));
    EXPECT_FALSE(written.contains("\"fullState\":null"));
    EXPECT_EQ(file.load(), archive);

    // A burst of saves ends with the newest one on disk.
    for (int i = 0; i < 20; ++i) {
        VeskAudioUnitStateArchive next = archive;
        next[2]->componentSubType = uint32_t(i);
        // Returns without reporting whether the write succeeded, unlike flush(), so several of
        // these may still be pending below.
        file.enqueue(next);
    }
    VeskAudioUnitStateArchive last = archive;
    last[2]->componentSubType = 99;
    // Once flush() returns, no earlier save may land on top of it: subtype 99 must be on disk, not
    // one of 0 to 19.
    ASSERT_TRUE(file.flush(last));
    EXPECT_EQ(file.load(), last);
}

// Without a data folder there is no slot file at all: never a shared
// temporary folder that someone else could have filled.
TEST(VeskStudioSlotStateFile, HasNoPlaceWithoutADataFolder)
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // A regular file stands where the data folder should be, so no folder can be made beneath it.
    const QString blocker = makeScratchFolder("no-data") + "/file";
    writeFile(blocker, "x");
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));
    const auto path = VeskStudioSlotStateFile::defaultPath();
    // The variable belongs to the whole process, so it is put back before the first check.
    qputenv("XDG_DATA_HOME", saved);
    EXPECT_FALSE(path);
    const auto usual = VeskStudioSlotStateFile::defaultPath();
    ASSERT_TRUE(usual);
    // Relies on XDG_DATA_HOME being set when the test starts, as the expected path begins with it.
    EXPECT_EQ(*usual, QString::fromLocal8Bit(saved) + "/Vesk/StudioAudioUnits.json");
}
