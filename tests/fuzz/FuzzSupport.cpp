/*
 * Gives the fuzz targets their way to fail and their scratch files: a broken property or a failed
 * write ends in abort, while a failed read comes back as empty bytes.
 */
#include "fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace vesk::fuzz {

void require(bool holds, const char* what)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz target: %s\n", what);
    std::abort();
}

QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

QString scratchFolder()
{
    // The static is built on the first call, so later calls return the same folder with whatever
    // files earlier inputs left in it.
    static const QTemporaryDir folder([] {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        return (runtime.isEmpty() ? QDir::tempPath() : runtime) + QStringLiteral("/vesk-fuzz-XXXXXX");
    }());
    require(folder.isValid(), "no scratch folder");
    return folder.path();
}

void emptyFolder(const QString& folder)
{
    QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // The count is compared as well, since write can report fewer bytes than it was given.
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size(),
        "cannot write a scratch file");
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace vesk::fuzz
