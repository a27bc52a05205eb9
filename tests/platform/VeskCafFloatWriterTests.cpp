#include "platform/media/VeskCafFloatWriter.h"

#include <core/VeskAtomicPersistence.h>
#include <support/TestSupport.h>

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace vesk;

// Small appends are gathered and large ones written straight through; the
// file must hold every sample in order whatever the mix, with the data
// chunk's size set at the end.
TEST(VeskCafFloatWriter, KeepsSampleOrderAcrossGatheredAndDirectWrites)
{
    const QString path = test::makeScratchFolder() + QStringLiteral("/out.caf");
    auto handle = VeskAtomicPersistence::makeFileHandle(path);
    ASSERT_TRUE(handle);
    VeskCafFloatWriter writer(std::move(*handle));
    ASSERT_TRUE(writer.start(48'000, 2).ok());

    std::vector<float> expected;
    float next = 0;
    for (const size_t frames : {size_t(3), size_t(200'000), size_t(1), size_t(70'000), size_t(40'000), size_t(5)}) {
        std::vector<float> chunk(frames * 2);
        for (float& sample : chunk)
            sample = next++;
        ASSERT_TRUE(writer.appendInterleaved(chunk.data(), frames).ok());
        expected.insert(expected.end(), chunk.begin(), chunk.end());
    }
    ASSERT_TRUE(writer.finish().ok());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const qsizetype data = bytes.indexOf("data");
    ASSERT_GT(data, 0);
    const qint64 dataSize = qFromBigEndian<qint64>(bytes.constData() + data + 4);
    const qsizetype samplesAt = data + 4 + 8 + 4; // tag, size, edit count
    const qint64 sampleBytes = qint64(expected.size() * sizeof(float));
    EXPECT_EQ(dataSize, sampleBytes + 4);
    ASSERT_EQ(bytes.size() - samplesAt, sampleBytes);
    EXPECT_EQ(std::memcmp(bytes.constData() + samplesAt, expected.data(), size_t(sampleBytes)), 0);
    EXPECT_EQ(writer.framesWritten(), qint64(expected.size() / 2));
}
