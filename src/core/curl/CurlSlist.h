#pragma once

#include <QByteArray>

struct curl_slist;

namespace vesk::curl {

// An owned list of header lines, as libcurl takes them. The list must outlive
// every easy handle it was given to.
class CurlSlist {
public:
    CurlSlist() = default;
    ~CurlSlist();
    CurlSlist(CurlSlist&& other) noexcept;
    CurlSlist& operator=(CurlSlist&& other) noexcept;
    CurlSlist(const CurlSlist&) = delete;
    CurlSlist& operator=(const CurlSlist&) = delete;

    // Appends one line; false when libcurl could not allocate it.
    bool append(const QByteArray& line);
    curl_slist* get() const { return m_list; }

private:
    curl_slist* m_list = nullptr;
};

} // namespace vesk::curl
