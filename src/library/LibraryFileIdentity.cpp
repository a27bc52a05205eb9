#include "LibraryFileIdentity.h"

#include <QFile>

#include <sys/stat.h>

namespace vesk::LibraryFileIdentity {

QString at(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    return QString::number(quint64(st.st_dev)) + u':' + QString::number(quint64(st.st_ino)) + u':'
        + QString::number(qint64(st.st_size));
}

bool isWellFormed(QStringView identity)
{
    // Three numbers of at most twenty digits each.
    qsizetype parts = 1;
    qsizetype digits = 0;
    for (const QChar character : identity) {
        if (character == u':') {
            if (digits == 0 || ++parts > 3)
                return false;
            digits = 0;
        } else if (character >= u'0' && character <= u'9') {
            if (++digits > 20)
                return false;
        } else {
            return false;
        }
    }
    return parts == 3 && digits > 0;
}

} // namespace vesk::LibraryFileIdentity
