#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>

// Every fuzz target (FuzzTargetList.inc, written by vesk_add_fuzz_replay_test)
// runs over its seed corpus here, in every build: the seeds keep working as
// the formats change, and an input that once crashed a parser stays fixed.
// (libFuzzer itself takes a ".zz" seed as the compressed bytes it holds.)

#define VESK_FUZZ_TARGET(name, entry) int entry(const uint8_t* data, size_t size);
#include "FuzzTargetList.inc"
#undef VESK_FUZZ_TARGET

namespace {

struct FuzzTarget {
    const char* name;
    int (*entry)(const uint8_t*, size_t);
};

const FuzzTarget kTargets[] = {
#define VESK_FUZZ_TARGET(name, entry) {#name, &entry},
#include "FuzzTargetList.inc"
#undef VESK_FUZZ_TARGET
};

void PrintTo(const FuzzTarget& target, std::ostream* out)
{
    *out << target.name;
}

class FuzzCorpus : public testing::TestWithParam<FuzzTarget> { };

TEST_P(FuzzCorpus, everySeedPassesThroughItsTarget)
{
    const QString root = qEnvironmentVariable("VESK_FUZZ_CORPUS");
    ASSERT_FALSE(root.isEmpty()) << "VESK_FUZZ_CORPUS names the folder of tests/fuzz/corpus (CTest sets it)";
    const QDir folder(root + QLatin1Char('/') + QLatin1String(GetParam().name));
    const QStringList seeds = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    ASSERT_FALSE(seeds.isEmpty()) << "no seeds in " << folder.path().toStdString();
    for (const QString& seed : seeds) {
        QFile file(folder.filePath(seed));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << seed.toStdString();
        QByteArray bytes = file.readAll();
        // Seeds too large to keep as they are (the 100 MB attacks) are kept
        // as qCompress writes them, under a name ending in ".zz".
        if (seed.endsWith(QLatin1String(".zz"))) {
            bytes = qUncompress(bytes);
            ASSERT_FALSE(bytes.isEmpty()) << seed.toStdString() << " does not expand";
        }
        EXPECT_EQ(GetParam().entry(reinterpret_cast<const uint8_t*>(bytes.constData()),
                      static_cast<size_t>(bytes.size())), 0)
            << seed.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, FuzzCorpus, testing::ValuesIn(kTargets),
    [](const testing::TestParamInfo<FuzzTarget>& info) { return std::string(info.param.name); });

} // namespace
