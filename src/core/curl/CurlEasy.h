#pragma once

#include <QByteArray>

#include <curl/curl.h>

namespace vesk::curl {

// Owns one libcurl easy handle (one transfer's options and state) and its
// error buffer. Not thread-safe: one thread uses a handle at a time, and a
// handle that was added to a CurlMulti must be removed from it before it is
// destroyed.
class CurlEasy {
public:
    CurlEasy();
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    // False when libcurl could not allocate the handle; no other call may be
    // made then.
    bool isValid() const { return m_handle != nullptr; }
    CURL* get() const { return m_handle; }

    template <typename Value>
    CURLcode set(CURLoption option, Value value)
    {
        return curl_easy_setopt(m_handle, option, value);
    }

    // Information about the transfer so far; 0 or empty when unavailable.
    long responseCode() const;
    long redirectCount() const;
    QByteArray effectiveUrl() const;
    // The numeric address of the server of the most recent connection.
    QByteArray primaryIp() const;
    // The address a redirect response points to, as libcurl would follow it;
    // empty when the current response is not a redirect.
    QByteArray redirectUrl() const;

    // libcurl's own description of the last failure, or its generic text
    // for `code` when it left none.
    QByteArray errorText(CURLcode code) const;

private:
    CURL* m_handle = nullptr;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
};

} // namespace vesk::curl
