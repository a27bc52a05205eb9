/*
 * Wraps a libcurl easy handle from creation to cleanup and reads back facts about its transfer.
 * The getters turn a failed query into 0 or an empty array, so callers cannot tell failure from a
 * missing value.
 */
#include "CurlEasy.h"

#include "CurlGlobal.h"

namespace vesk::curl {

CurlEasy::CurlEasy()
{
    // Global setup has to precede the first handle.
    ensureGlobalInitialized();
    m_handle = curl_easy_init();
    // libcurl keeps this pointer, so the buffer must stay at one address for the handle's
    // lifetime.
    if (m_handle)
        curl_easy_setopt(m_handle, CURLOPT_ERRORBUFFER, m_errorBuffer);
}

CurlEasy::~CurlEasy()
{
    if (m_handle)
        curl_easy_cleanup(m_handle);
}

long CurlEasy::responseCode() const
{
    long code = 0;
    if (curl_easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK)
        return 0;
    return code;
}

long CurlEasy::redirectCount() const
{
    long count = 0;
    if (curl_easy_getinfo(m_handle, CURLINFO_REDIRECT_COUNT, &count) != CURLE_OK)
        return 0;
    return count;
}

QByteArray CurlEasy::effectiveUrl() const
{
    char* url = nullptr;
    if (curl_easy_getinfo(m_handle, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url)
        return {};
    // The string belongs to libcurl and may change with the handle, so a copy is returned.
    return QByteArray(url);
}

QByteArray CurlEasy::primaryIp() const
{
    char* address = nullptr;
    if (curl_easy_getinfo(m_handle, CURLINFO_PRIMARY_IP, &address) != CURLE_OK || !address)
        return {};
    return QByteArray(address);
}

QByteArray CurlEasy::redirectUrl() const
{
    char* url = nullptr;
    if (curl_easy_getinfo(m_handle, CURLINFO_REDIRECT_URL, &url) != CURLE_OK || !url)
        return {};
    return QByteArray(url);
}

QByteArray CurlEasy::errorText(CURLcode code) const
{
    // An empty buffer means libcurl left no detail, and the generic text for the code is used.
    if (m_errorBuffer[0] != '\0')
        return QByteArray(m_errorBuffer);
    return QByteArray(curl_easy_strerror(code));
}

} // namespace vesk::curl
