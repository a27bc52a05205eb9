/*
 * Checks bounded reads from an open descriptor by looking at both the returned bytes and the file
 * position afterwards. The position tells whether a refused or cancelled call consumed anything. A
 * plain read may come back short at the end of the file, whereas an exact read turns the same
 * shortage into an error.
 */
#include "core/VeskBoundedHandleReading.h"
#include "core/VeskFileHandleIOError.h"
#include "core/VeskTaskContext.h"

#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace vesk;

namespace {

// Writes the content, then opens the file again read-only, so reading starts at offset 0. The
// destructor closes the descriptor.
struct OpenFile {
    int descriptor = -1;
    explicit OpenFile(const QByteArray& content)
    {
        const QString path = test::makeScratchFolder() + "/data";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    }
    ~OpenFile() { ::close(descriptor); }
    // Seeking by zero from the current position reports the offset without moving it.
    off_t position() const { return ::lseek(descriptor, 0, SEEK_CUR); }
};

} // namespace

TEST(VeskBoundedHandleReading, readsAtMostTheCountAndAdvances)
{
    OpenFile file(QByteArray(100, 'x'));
    auto empty = readBytes(file.descriptor, 0, 0);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_EQ(file.position(), 0);

    auto first = readBytes(file.descriptor, 10, 10);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 10);
    // 256 are asked for and 90 remain: a short read at the end is a success.
    auto rest = readBytes(file.descriptor, 256, 256);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->size(), 90);
    EXPECT_EQ(file.position(), 100);
}

TEST(VeskBoundedHandleReading, refusesCountsOutsideTheLimit)
{
    OpenFile file(QByteArray(100, 'x'));
    // The pairs are a count above its limit, a negative count and a negative limit. All give the
    // same error and leave the position at 0.
    for (const auto& [count, limit] : {std::pair<qint64, qint64>{10, 5}, {-1, 5}, {1, -1}}) {
        auto result = readBytes(file.descriptor, count, limit);
        ASSERT_FALSE(result) << count << " " << limit;
        EXPECT_TRUE(result.error().isFile(VeskFileErrorCode::fileReadTooLarge));
    }
    EXPECT_EQ(file.position(), 0);
}

TEST(VeskBoundedHandleReading, exactReadReportsBothCountsWhenTruncated)
{
    OpenFile file(QByteArray(100, 'x'));
    // Fewer bytes than asked for is an error here, and the message names both numbers.
    auto result = readExactBytes(file.descriptor, 256, 256);
    ASSERT_FALSE(result);
    EXPECT_TRUE(VeskFileHandleIOError::isTruncated(result.error()));
    EXPECT_EQ(result.error().message, "Unexpected end of file: expected 256 bytes, received 100.");
    EXPECT_EQ((VeskFileHandleIOError{4, 2}.description()), "Unexpected end of file: expected 4 bytes, received 2.");
}

TEST(VeskBoundedHandleReading, cancelledTaskReadsNothing)
{
    OpenFile file(QByteArray(100, 'x'));
    std::stop_source source;
    source.request_stop();
    VeskTaskContext::Scope scope(source.get_token());
    auto result = readBytes(file.descriptor, 10, 10);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isCancelled());
    EXPECT_EQ(file.position(), 0);
}
