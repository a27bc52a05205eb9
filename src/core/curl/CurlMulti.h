#pragma once

#include <curl/curl.h>

#include <optional>

namespace vesk::curl {

class CurlEasy;

// Owns one libcurl multi handle: a set of concurrent transfers sharing one
// connection pool. Every call except wakeup() must come from the one thread
// that drives the handle; wakeup() may be called from any thread. Every easy
// handle added must be removed before this object is destroyed.
class CurlMulti {
public:
    CurlMulti();
    ~CurlMulti();
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;

    bool isValid() const { return m_handle != nullptr; }

    template <typename Value>
    CURLMcode set(CURLMoption option, Value value)
    {
        return curl_multi_setopt(m_handle, option, value);
    }

    CURLMcode add(CurlEasy& easy);
    CURLMcode remove(CurlEasy& easy);

    // Drives every transfer as far as it goes without blocking.
    CURLMcode perform();
    // Waits until a transfer has something to do, wakeup() is called, or
    // `timeoutMilliseconds` pass (shortened to libcurl's own next timer).
    CURLMcode poll(int timeoutMilliseconds);
    // Ends a poll() in progress on the driving thread, or the next one.
    CURLMcode wakeup();

    struct Finished {
        CURL* easy = nullptr;
        CURLcode result = CURLE_OK;
    };
    // The next transfer that has finished since the last perform(), if any.
    std::optional<Finished> nextFinished();

private:
    CURLM* m_handle = nullptr;
};

} // namespace vesk::curl
