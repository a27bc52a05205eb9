/*
 * File helpers for tests: some ask the file system directly, others run an outside tool and take
 * its standard output as the answer.
 */
#include "TestFiles.h"

#include "support/EndianAppend.h"
#include "support/TestSupport.h"
#include "support/ToolProcess.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace vesk::test {

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes;
    appendBig<quint32>(bytes, value);
    return bytes;
}

QStringList hiddenStagingNames(const QString& folder)
{
    // QDir leaves out dot names unless Hidden is asked for, even when the filter itself starts
    // with a dot.
    return QDir(folder).entryList({QStringLiteral(".vesk-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

std::optional<QByteArray> runPython(const QString& script, const QStringList& arguments)
{
    // A new folder per call keeps one script from overwriting another.
    const QString folder = makeScratchFolder(QStringLiteral("python"));
    writeWholeFile(folder + "/script.py", script.toUtf8());
    return runToolOutput(QStringLiteral("/usr/bin/python3"), QStringList{folder + "/script.py"} + arguments);
}

unsigned permissionBits(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    // The mask drops the file type and keeps the set-ID and sticky bits: 0100644 becomes 0644.
    return status.st_mode & 07777;
}

QByteArray decodedAudioMd5(const QString& path)
{
    // Only audio streams are mapped, so an embedded picture does not change the sum; a failed run
    // gives an empty result.
    return runToolOutput(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-map", "0:a", "-f", "md5", "-"})
        .value_or(QByteArray())
        .trimmed();
}

} // namespace vesk::test
