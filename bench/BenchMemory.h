#pragma once

// What /proc/self/status says of the process's memory.

#include <QByteArray>
#include <QFile>

namespace vesk::bench {

// The field `key` ("VmRSS:" for resident memory now, "VmHWM:" for its peak)
// in MB; 0 where the system does not say.
inline double statusMegabytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

} // namespace vesk::bench
