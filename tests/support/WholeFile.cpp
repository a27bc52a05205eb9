/*
 * Moves whole files between disk and memory for the tests; a failed read looks the same as an
 * empty file.
 */
#include "WholeFile.h"

#include <QFile>

namespace vesk::test {

QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool writeWholeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace vesk::test
