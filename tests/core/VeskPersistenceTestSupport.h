#pragma once

#include "core/VeskAtomicPersistence.h"
#include "core/VeskFileSystemFaults.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <fcntl.h>
#include <ctime>

namespace vesk::test {

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline bool exists(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Names in `folder` (hidden ones included) that start with `prefix`.
inline QStringList namesStartingWith(const QString& folder, const QString& prefix)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names = names.filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(prefix)));
    names.sort();
    return names;
}

// Gives `path` (not following a link) a modification date `secondsAgo` in the past.
inline void setAge(const QString& path, double secondsAgo)
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const double when = static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - secondsAgo;
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(when);
    times[0].tv_nsec = static_cast<long>((when - static_cast<double>(times[0].tv_sec)) * 1e9);
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A scratch folder per test and no injected faults before or after it.
class PersistenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VeskFileSystemFaults::reset();
        folder = makeScratchFolder(QStringLiteral("persist"));
    }
    void TearDown() override { VeskFileSystemFaults::reset(); }

    QString path(const QString& name) const { return folder + QLatin1Char('/') + name; }

    QString folder;
};

} // namespace vesk::test
