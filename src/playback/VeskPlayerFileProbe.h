#pragma once

#include <QUrl>

#include <mutex>
#include <stop_token>

namespace vesk {

// Answers whether a URL names a regular file, one request at a time. Called
// from background tasks; blocking. False for a cancelled request, a URL that
// is not a local file, a path that cannot be examined, a folder or anything
// else that is not a regular file (a link counts as what it points to).
class VeskPlayerFileProbe {
public:
    bool isRegularFile(const QUrl& url, std::stop_token stopToken = {});

private:
    std::mutex m_serial;
};

} // namespace vesk
