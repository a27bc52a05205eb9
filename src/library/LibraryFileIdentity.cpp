/*
 * Builds a short decimal text from what stat reports for a path, and later decides whether two
 * such texts mean the same file. `sameFile` indexes the split parts directly, so it relies on
 * `isWellFormed` having first proved that at least three are there.
 */
#include "LibraryFileIdentity.h"

#include <QFile>
#include <QList>

#include <sys/stat.h>

namespace vesk::LibraryFileIdentity {

QString at(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    const qint64 modified = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
    // A time before 1970 is negative and becomes 0, as `isWellFormed` accepts no minus sign.
    return QString::number(quint64(st.st_dev)) + u':' + QString::number(quint64(st.st_ino)) + u':'
        + QString::number(qint64(st.st_size)) + u':' + QString::number(qMax<qint64>(modified, 0));
}

bool isWellFormed(QStringView identity)
{
    // Three or four numbers of at most twenty digits each.
    qsizetype parts = 1;
    qsizetype digits = 0;
    for (const QChar character : identity) {
        if (character == u':') {
            if (digits == 0 || ++parts > 4)
                return false;
            digits = 0;
        } else if (character >= u'0' && character <= u'9') {
            if (++digits > 20)
                return false;
        } else {
            return false;
        }
    }
    return parts >= 3 && digits > 0;
}

bool sameFile(QStringView recorded, QStringView found)
{
    if (!isWellFormed(recorded) || !isWellFormed(found))
        return false;
    const QList<QStringView> was = recorded.split(u':');
    const QList<QStringView> is = found.split(u':');
    if (was[2].toULongLong() == 0)
        return false;
    for (qsizetype part = 0; part < 3; ++part)
        if (was[part].toULongLong() != is[part].toULongLong())
            return false;
    // Without a time on both sides the first three parts decide: "1:2:30" matches "1:2:30:99", but
    // "1:2:30:98" does not.
    return was.size() < 4 || is.size() < 4 || was[3].toULongLong() == is[3].toULongLong();
}

} // namespace vesk::LibraryFileIdentity
