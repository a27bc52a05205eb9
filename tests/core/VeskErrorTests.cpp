/*
 * Pins down the error, result and UUID helpers: the numbers behind the file codes, the form of the
 * messages, how VeskResult holds either a value or an error, and which strings pass as UUIDs. The
 * tests share no state and create no files; the paths in them serve as text for the errors.
 */
#include "core/VeskError.h"
#include "core/VeskResult.h"
#include "core/VeskUuid.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace vesk;

TEST(VeskError, fileCodesKeepTheirNumbers)
{
    // The integers are spelled out beside the enumerators, so renumbering one fails here, for
    // example if fileWriteOutOfSpace stopped being 640.
    const std::pair<VeskFileErrorCode, int> table[] = {
        {VeskFileErrorCode::fileNoSuchFile, 4}, {VeskFileErrorCode::fileReadCorruptFile, 259},
        {VeskFileErrorCode::fileReadUnsupportedScheme, 262}, {VeskFileErrorCode::fileReadTooLarge, 263},
        {VeskFileErrorCode::fileWriteUnknown, 512}, {VeskFileErrorCode::fileWriteInvalidFileName, 514},
        {VeskFileErrorCode::fileWriteFileExists, 516}, {VeskFileErrorCode::fileWriteOutOfSpace, 640},
    };
    for (auto [code, number] : table) {
        const VeskError error = VeskError::file(code, QStringLiteral("/x/state.json"));
        EXPECT_EQ(error.code, number);
        EXPECT_TRUE(error.isFile(code));
        EXPECT_TRUE(error.message.endsWith(QLatin1Char('.'))) << error.message.toStdString();
        EXPECT_TRUE(error.message.contains(QStringLiteral("state.json")));
    }
}

TEST(VeskError, posixErrorsCarryErrnoAndASentence)
{
    const VeskError error = VeskError::posix(ENOENT, QStringLiteral("/nowhere"));
    EXPECT_TRUE(error.isPosix(ENOENT));
    EXPECT_EQ(error.path, QStringLiteral("/nowhere"));
    EXPECT_TRUE(error.message.endsWith(QLatin1Char('.')));
    EXPECT_TRUE(error.message.at(0).isUpper());
}

TEST(VeskResult, holdsAValueOrAnError)
{
    VeskResult<int> good = 3;
    VeskResult<int> bad = VeskError::cancelled();
    EXPECT_TRUE(good.ok());
    EXPECT_EQ(*good, 3);
    EXPECT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error().isCancelled());
    EXPECT_EQ(bad.valueOr(7), 7);
}

TEST(VeskUuid, canonicalUpperCaseForm)
{
    const QString id = makeUuidString();
    EXPECT_TRUE(isUuidString(id));
    EXPECT_EQ(id, id.toUpper());
    // One digit short: the last group has 11 instead of 12, giving 35 characters.
    EXPECT_FALSE(isUuidString(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5")));
    // Has the full 36 characters, but an x stands where the first hyphen belongs.
    EXPECT_FALSE(isUuidString(QStringLiteral("E621E1F8xC36C-495A-93FC-0C247A3E6E5F")));
}
