/*
 * Runs createDirectoriesWithinRoot on scratch folders and checks both the returned status and what
 * is left on disk. A path outside the root, or a level that is a file or a link, gives the invalid
 * file name error, while a missing level or root gives ENOENT. The last test races two threads for
 * the same path.
 */
#include "core/VeskDirectorySafety.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

using namespace vesk;

namespace {

bool isInvalidName(const VeskStatus& status)
{
    return !status && status.error().isFile(VeskFileErrorCode::fileWriteInvalidFileName);
}

} // namespace

TEST(VeskDirectorySafety, createsMissingLevelsInsideTheRoot)
{
    const QString root = test::makeScratchFolder();
    ASSERT_TRUE(createDirectoriesWithinRoot(root + "/a/b/c", root, true));
    EXPECT_TRUE(QFileInfo(root + "/a/b/c").isDir());
    // Standardized before the containment test.
    ASSERT_TRUE(createDirectoriesWithinRoot(root + "/a/../d", root, true));
    EXPECT_TRUE(QFileInfo(root + "/d").isDir());
    EXPECT_TRUE(createDirectoriesWithinRoot(root, root, false));
}

TEST(VeskDirectorySafety, refusesFoldersOutsideTheRootWithoutCreatingAnything)
{
    const QString scratch = test::makeScratchFolder();
    ASSERT_TRUE(QDir().mkpath(scratch + "/Jazz"));
    // Jazzy starts with the letters of Jazz but is a sibling, so containment has to respect whole
    // path components rather than a string prefix.
    EXPECT_TRUE(isInvalidName(createDirectoriesWithinRoot(scratch + "/Jazzy/A", scratch + "/Jazz", true)));
    // Resolves to x beside Jazz, although the text begins with the root's path.
    EXPECT_TRUE(isInvalidName(createDirectoriesWithinRoot(scratch + "/Jazz/../x", scratch + "/Jazz", true)));
    EXPECT_TRUE(isInvalidName(createDirectoriesWithinRoot(scratch, scratch + "/Jazz", true)));
    EXPECT_FALSE(QFileInfo::exists(scratch + "/Jazzy"));
    EXPECT_FALSE(QFileInfo::exists(scratch + "/x"));
}

TEST(VeskDirectorySafety, refusesLevelsThatAreNotRealDirectories)
{
    const QString root = test::makeScratchFolder();
    ASSERT_TRUE(QDir().mkpath(root + "/real"));
    QFile file(root + "/file");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::link(root + "/real", root + "/link"));

    EXPECT_TRUE(isInvalidName(createDirectoriesWithinRoot(root + "/file/x", root, true)));
    // The link leads to a directory inside the root and is still refused; the check after it shows
    // that nothing was created through it.
    EXPECT_TRUE(isInvalidName(createDirectoriesWithinRoot(root + "/link/x", root, true)));
    EXPECT_FALSE(QFileInfo::exists(root + "/real/x"));
    // A root that is a link, even to a directory, is refused as well.
    EXPECT_TRUE(isInvalidName(createDirectoriesWithinRoot(root + "/link", root + "/link", true)));
}

TEST(VeskDirectorySafety, missingLevelsAreErrorsWithoutCreate)
{
    const QString root = test::makeScratchFolder();
    const VeskStatus missingLevel = createDirectoriesWithinRoot(root + "/a/b", root, false);
    ASSERT_FALSE(missingLevel);
    EXPECT_TRUE(missingLevel.error().isPosix(ENOENT));
    EXPECT_FALSE(QFileInfo::exists(root + "/a"));

    // The create flag covers levels below the root; a missing root stays an error.
    const VeskStatus missingRoot = createDirectoriesWithinRoot(root + "/none", root + "/none", true);
    ASSERT_FALSE(missingRoot);
    EXPECT_TRUE(missingRoot.error().isPosix(ENOENT));
    EXPECT_FALSE(QFileInfo::exists(root + "/none"));
}

TEST(VeskDirectorySafety, concurrentCreatorsOfTheSameLevelBothSucceed)
{
    const QString root = test::makeScratchFolder();
    for (int round = 0; round < 20; ++round) {
        // A new r0, r1 and so on leaves three levels missing each round, so both threads can find
        // a level absent and one then meets the other's directory.
        const QString target = root + QStringLiteral("/r%1/a/b").arg(round);
        bool first = false;
        bool second = false;
        std::thread other([&] { second = bool(createDirectoriesWithinRoot(target, root, true)); });
        first = bool(createDirectoriesWithinRoot(target, root, true));
        // Joining first makes the other thread's write to second visible to the check.
        other.join();
        EXPECT_TRUE(first && second) << round;
    }
}
