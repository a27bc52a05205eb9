// Synchronization onto FAT and exFAT. The kernel here has neither, so the
// images are mounted through FUSE: FAT by fusefat (which takes ASCII names
// only), exFAT by exfat-fuse on a loop device.

#include "devicesync/VeskDeviceSynchronizer.h"

#include "DeviceSyncTestSupport.h"
#include "support/QtTestPrinters.h"
#include "support/TestFiles.h"
#include "support/TestSupport.h"
#include "support/ToolProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Chooses both the tool that makes the file system and the driver that mounts it.
enum class Kind { fat, exfat };

// FAT keeps modification times in steps of two seconds, so this odd second with its fraction
// cannot be stored there exactly. A copy must still be recognized as current.
constexpr double kSourceTime = 1'600'000'001.75;
constexpr qint64 kImageBytes = 32 * 1024 * 1024;

// Runs `program` with its output and errors discarded: a FUSE driver that
// stays behind must not hold the test's own output open.
int runQuietly(const QString& program, const QStringList& arguments)
{
    // The word after the script becomes $0 and the rest "$@", so the program runs with its
    // arguments intact, spaces included. exec replaces the shell, and the exit status is the
    // program's own.
    return runTool(QStringLiteral("sh"),
        QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" >/dev/null 2>&1"), program} + arguments);
}

// Starts a FUSE driver in the foreground, its output discarded; its pid or -1.
pid_t startDriver(const QStringList& command)
{
    // Owns the bytes that argv points into, so it has to live until the driver has been spawned.
    std::vector<QByteArray> words;
    for (const QString& word : command)
        words.push_back(QFile::encodeName(word));
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    // posix_spawnp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions take effect in the child alone; the test keeps its own streams.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns an error number instead of setting errno, and pid means something only
    // when that is 0.
    return spawned == 0 ? pid : -1;
}

// Waits up to 10 s for the driver to finish writing and exit, then kills it.
void waitForDriver(pid_t pid)
{
    // 500 rounds of 20 ms make the 10 s. waitpid returns 0 while the driver runs and its pid once
    // it has ended, which also reaps it. After the kill, the blocking call does the same, so no
    // zombie stays behind.
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

bool isMountPoint(const QString& folder)
{
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (!mounts.open(QIODevice::ReadOnly))
        return false;
    // The mount point is a field between two spaces, so matching them too keeps /x/STICK from
    // being found in /x/STICK2. The kernel writes a space inside a path as an octal escape, so the
    // folder's path must contain none.
    const QByteArray needle = " " + QFile::encodeName(folder) + " ";
    return mounts.readAll().contains(needle);
}

// A file system image mounted through FUSE for one test.
class MountedImage {
public:
    // Goes from image file to file system, loop device and mount. The first step that this machine
    // cannot do sets the skip reason and ends the work, so a test has to check skipReason() before
    // it uses the mount point.
    explicit MountedImage(Kind kind, bool readOnly = false) : m_kind(kind), m_readOnly(readOnly)
    {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            m_skipReason = QStringLiteral("no usable /dev/fuse");
            return;
        }
        const QString folder = makeScratchFolder(QStringLiteral("image"));
        m_image = folder + "/stick.img";
        m_mountPoint = folder + "/STICK";
        QDir().mkpath(m_mountPoint);
        QFile image(m_image);
        if (!image.open(QIODevice::WriteOnly) || !image.resize(kImageBytes)) {
            m_skipReason = QStringLiteral("no room for an image");
            return;
        }
        image.close();
        const bool made = kind == Kind::fat ? runQuietly("mkfs.vfat", {m_image}) == 0
                                            : runQuietly("mkfs.exfat", {"-L", "STICK", m_image}) == 0;
        if (!made) {
            m_skipReason = QStringLiteral("the file system could not be made");
            return;
        }
        // exfat-fuse is given a block device, while fusefat opens the image file itself.
        if (kind == Kind::exfat) {
            const QString output = folder + "/loop";
            if (runTool("losetup", {"--find", "--show", m_image}, output) != 0) {
                m_skipReason = QStringLiteral("no loop device for exfat-fuse");
                return;
            }
            // losetup prints the device it chose followed by a newline, which trimmed() removes.
            m_loopDevice = QString::fromUtf8(readWholeFile(output)).trimmed();
        }
        if (!mount())
            m_skipReason = QStringLiteral("FUSE mounting was refused");
    }
    // The loop device can be detached only after the driver has let go of it, so the unmount comes
    // first. After a constructor that stopped early, the steps that were never reached are
    // skipped.
    ~MountedImage()
    {
        unmount();
        if (!m_loopDevice.isEmpty())
            runQuietly("losetup", {"-d", m_loopDevice});
    }

    const QString& skipReason() const { return m_skipReason; }
    const QString& mountPoint() const { return m_mountPoint; }

    // Unmounts and mounts again, so that nothing is answered from a cache.
    bool remount()
    {
        unmount();
        return mount();
    }

private:
    // The drivers run in the foreground as our children, so that an unmount
    // can wait until everything is written to the image.
    bool mount()
    {
        // The read-only flag reaches fusefat alone; an exFAT image is mounted the same way with or
        // without it.
        m_driver = m_kind == Kind::fat ? startDriver({"fusefat", "-f", "-o", m_readOnly ? "ro" : "rw+", m_image, m_mountPoint})
                                       : startDriver({"mount.exfat-fuse", "-d", m_loopDevice, m_mountPoint});
        if (m_driver < 0)
            return false;
        // Starting the driver does not mean that the mount is there yet, so this polls for up to 5
        // s, 250 times 20 ms. A driver that exits meanwhile has failed to mount.
        for (int i = 0; i < 250 && !isMountPoint(m_mountPoint); ++i) {
            if (::waitpid(m_driver, nullptr, WNOHANG) == m_driver) {
                // The pid has been reaped and may be given to another process, so it must not be
                // waited for or killed later.
                m_driver = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // After a timeout the driver may still be running. Its pid is kept, so that unmount() can
        // end it.
        return isMountPoint(m_mountPoint);
    }
    void unmount()
    {
        // Unmounting makes the driver finish and exit, which the wait below relies on. With no
        // mount and no driver this does nothing, so calling it twice is harmless.
        if (isMountPoint(m_mountPoint))
            runQuietly("fusermount", {"-u", m_mountPoint});
        if (m_driver > 0)
            waitForDriver(m_driver);
        m_driver = -1;
    }

    Kind m_kind;
    bool m_readOnly;
    QString m_image;
    QString m_mountPoint;
    // Empty for FAT, and until losetup has succeeded.
    QString m_loopDevice;
    // Empty means that the image is mounted.
    QString m_skipReason;
    pid_t m_driver = -1;
};

class RemovableTargetSyncTest : public ::testing::TestWithParam<Kind> { };

// Gives the test instances readable names, "fat" and "exfat", in place of an index.
std::string kindName(const ::testing::TestParamInfo<Kind>& info)
{
    return info.param == Kind::fat ? "fat" : "exfat";
}

} // namespace

TEST_P(RemovableTargetSyncTest, CaseFoldedNamesRefusedCharactersAndASecondSyncCopyingNothing)
{
    MountedImage image(GetParam());
    if (!image.skipReason().isEmpty())
        GTEST_SKIP() << image.skipReason().toStdString();
    const QString volume = image.mountPoint();
    const QString library = makeScratchFolder(QStringLiteral("library"));
    // Writes the source and returns its path, so that a record can be built around it in one
    // expression.
    const auto source = [&](const QString& name, const QByteArray& bytes) {
        writeSyncSource(library + "/" + name, bytes, kSourceTime);
        return library + "/" + name;
    };
    // With "04 - " in front and ".mp3" behind, the name would take 249 bytes, close to the limit
    // of 255.
    const QString longTitle(240, QLatin1Char('x'));
    // Tracks 1 and 2 differ only in case and would share one file on these file systems. The
    // following ones bring refused characters, a trailing dot and space, a long title, and a copy
    // that is already there.
    const QList<LibraryTrackRecord> tracks{
        syncRecord(source("1.mp3", "first"), "Ann", "Best", "Song", 1),
        syncRecord(source("2.mp3", "second"), "ann", "best", "song", 1),
        syncRecord(source("3.mp3", "third"), "Ann", "Best", "What? <Now> | \"here\"", 2),
        syncRecord(source("4.mp3", "fourth"), "Ann", "Best", "Trailing dot. ", 3),
        syncRecord(source("5.mp3", "fifth"), "Ann", "Best", longTitle, 4),
        syncRecord(source("6.mp3", "sixth"), "Ann", "Best", "Older", 5),
    };
    // An earlier sync left track 6 under another case: it is that track's
    // copy, current, and no stray.
    writeSyncSource(volume + "/Vesk Music/ANN/BEST/05 - OLDER.mp3", "sixth", kSourceTime);

    VeskDeviceSyncReport report = VeskDeviceSynchronizer().synchronize(tracks, volume, true, true, "Vesk Library",
        VeskDeviceSyncEncoding::original);
    EXPECT_EQ(report.summary(), "Sync: 5 copied, 0 converted, 1 skipped, 0 removed, 0 failed");
    const std::optional<QStringList> lines = playlistLines(volume + "/Vesk Library.m3u8");
    ASSERT_TRUE(lines);
    // One line that names no track, then the six tracks in the order of the records.
    ASSERT_EQ(lines->size(), 7);
    // The folders keep the spelling found on the volume, ANN/BEST, though the records say Ann and
    // ann.
    EXPECT_EQ(lines->at(1), "Vesk Music/ANN/BEST/01 - Song.mp3");
    // Its plain name would be taken by track 1, so it gets a number.
    EXPECT_EQ(lines->at(2), "Vesk Music/ANN/BEST/01 - song 2.mp3");
    // Each refused character turns into a dash and the spaces stay: "<Now>" becomes "-Now-" and
    // the lone "|" becomes "-".
    EXPECT_EQ(lines->at(3), "Vesk Music/ANN/BEST/02 - What- -Now- - -here-.mp3");
    EXPECT_EQ(lines->at(4), "Vesk Music/ANN/BEST/03 - Trailing dot.mp3");
    EXPECT_TRUE(lines->at(5).startsWith("Vesk Music/ANN/BEST/04 - xxx"));
    EXPECT_LE(QFileInfo(lines->at(5)).fileName().toUtf8().size(), 255);
    EXPECT_EQ(lines->at(6), "Vesk Music/ANN/BEST/05 - OLDER.mp3");

    ASSERT_TRUE(image.remount());
    const QByteArray contents[] = {"first", "second", "third", "fourth", "fifth", "sixth"};
    // Starts at 1 to pass over the first line, so line i belongs to contents[i - 1].
    for (qsizetype i = 1; i < lines->size(); ++i)
        EXPECT_EQ(readWholeFile(volume + "/" + lines->at(i)), contents[i - 1]) << lines->at(i).toStdString();

    report = VeskDeviceSynchronizer().synchronize(tracks, volume, true, true, "Vesk Library",
        VeskDeviceSyncEncoding::original);
    // Includes the five copies made above, whose times FAT could not keep exactly.
    EXPECT_EQ(report.summary(), "Sync: 0 copied, 0 converted, 6 skipped, 0 removed, 0 failed");
    EXPECT_EQ(playlistLines(volume + "/Vesk Library.m3u8"), lines);

    // Replacing a copy needs no hard link, which these file systems lack.
    writeSyncSource(library + "/2.mp3", "second, longer", kSourceTime);
    // The source has the same modification time as before, so the change shows in its size, 14
    // bytes instead of 6.
    report = VeskDeviceSynchronizer().synchronize(tracks, volume, true, true, "Vesk Library",
        VeskDeviceSyncEncoding::original);
    EXPECT_EQ(report.copied, 1);
    EXPECT_EQ(report.failed, 0);
    ASSERT_TRUE(image.remount());
    // The new contents stand under the old name, so the playlist path stays valid.
    EXPECT_EQ(readWholeFile(volume + "/" + lines->at(2)), "second, longer");
    for (const QString& file : filesBelow(volume))
        EXPECT_FALSE(QFileInfo(file).fileName().startsWith(".vesk-")) << file.toStdString();
    // Still one file per track: the replacement left no second copy beside the old name.
    EXPECT_EQ(filesBelow(volume + "/Vesk Music").size(), 6);
}

INSTANTIATE_TEST_SUITE_P(Images, RemovableTargetSyncTest, ::testing::Values(Kind::fat, Kind::exfat), kindName);

// A preview fails as a whole with a permission error, while a synchronization returns a report
// that counts the failure of each track.
TEST(RemovableTargetReadOnlySyncTest, AReadOnlyStickFailsEveryTrackAndGetsNothing)
{
    // FAT, because the read-only flag has no effect on the exFAT mount.
    MountedImage image(Kind::fat, true);
    if (!image.skipReason().isEmpty())
        GTEST_SKIP() << image.skipReason().toStdString();
    const QString library = makeScratchFolder(QStringLiteral("library"));
    writeSyncSource(library + "/a.mp3", "a");
    writeSyncSource(library + "/b.mp3", "b");
    const QList<LibraryTrackRecord> tracks{syncRecord(library + "/a.mp3", "A", "B", "One", 1),
        syncRecord(library + "/b.mp3", "A", "B", "Two", 2)};

    const auto preview = VeskDeviceSynchronizer().preview(tracks, image.mountPoint(), true, true,
        VeskDeviceSyncEncoding::original);
    ASSERT_FALSE(preview.ok());
    EXPECT_TRUE(preview.error().isFile(VeskFileErrorCode::fileWriteNoPermission));
    const VeskDeviceSyncReport report = VeskDeviceSynchronizer().synchronize(tracks, image.mountPoint(), true, true,
        "Vesk Library", VeskDeviceSyncEncoding::original);
    EXPECT_EQ(report.summary(), "Sync: 0 copied, 0 converted, 0 skipped, 0 removed, 2 failed");
    EXPECT_TRUE(filesBelow(image.mountPoint()).isEmpty());
    // filesBelow() lists no folders, so an empty music folder would go unnoticed without this
    // check.
    EXPECT_FALSE(QFileInfo::exists(image.mountPoint() + "/Vesk Music"));
}
