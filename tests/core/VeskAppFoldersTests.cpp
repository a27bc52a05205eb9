/*
 * Pins down where the application's data, configuration and temporary folders lie and how tightly
 * the temporary one is kept. The lookups return results, so each is tested for success before its
 * path is read. Expected paths come from the XDG variables of the running process.
 */
#include "core/VeskAppFolders.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vesk;

TEST(VeskAppFolders, foldersFollowTheXdgVariables)
{
    auto data = VeskAppFolders::dataDirectory();
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(*data, QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Vesk"));
    EXPECT_TRUE(QDir(*data).exists());
    auto config = VeskAppFolders::configDirectory();
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(*config, QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/Vesk"));
}

TEST(VeskAppFolders, theTemporaryFolderIsPrivate)
{
    auto temporary = VeskAppFolders::privateTemporaryDirectory();
    ASSERT_TRUE(temporary.ok());
    struct stat info {};
    // lstat does not follow links, so a link to a folder would fail the S_ISDIR check.
    ASSERT_EQ(::lstat(QFile::encodeName(*temporary).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A loosened mode is tightened again; a link planted in its place is refused.
    ::chmod(QFile::encodeName(*temporary).constData(), 0755);
    ASSERT_TRUE(VeskAppFolders::privateTemporaryDirectory().ok());
    ::lstat(QFile::encodeName(*temporary).constData(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The link leads to a real folder, so its target gives no reason for the refusal.
    const QString planted = test::makeScratchFolder() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(test::makeScratchFolder(), planted));
    EXPECT_FALSE(VeskAppFolders::ensurePrivateDirectory(planted).ok());
}
