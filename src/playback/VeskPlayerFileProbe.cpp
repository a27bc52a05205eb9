/*
 * Examines a local path with stat, under a lock held throughout the call.
 */
#include "VeskPlayerFileProbe.h"

#include <QFile>

#include <sys/stat.h>

namespace vesk {

bool VeskPlayerFileProbe::isRegularFile(const QUrl& url, std::stop_token stopToken)
{
    std::lock_guard serial(m_serial);
    if (stopToken.stop_requested() || !url.isLocalFile())
        return false;
    struct stat status {};
    const bool regular = ::stat(QFile::encodeName(url.toLocalFile()).constData(), &status) == 0
        && S_ISREG(status.st_mode);
    // stat can block, so a stop that arrives meanwhile still turns the answer to false.
    return regular && !stopToken.stop_requested();
}

} // namespace vesk
