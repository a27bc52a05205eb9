/*
 * Owns a libcurl string list by its head pointer. A move leaves the source null, which
 * curl_slist_free_all accepts and append() can start from again.
 */
#include "CurlSlist.h"

#include <curl/curl.h>

#include <utility>

namespace vesk::curl {

CurlSlist::~CurlSlist()
{
    curl_slist_free_all(m_list);
}

CurlSlist::CurlSlist(CurlSlist&& other) noexcept
    : m_list(std::exchange(other.m_list, nullptr))
{
}

CurlSlist& CurlSlist::operator=(CurlSlist&& other) noexcept
{
    if (this != &other) {
        curl_slist_free_all(m_list);
        m_list = std::exchange(other.m_list, nullptr);
    }
    return *this;
}

bool CurlSlist::append(const QByteArray& line)
{
    // On failure the old list stays intact and owned, so m_list changes only after success.
    curl_slist* grown = curl_slist_append(m_list, line.constData());
    if (!grown)
        return false;
    m_list = grown;
    return true;
}

} // namespace vesk::curl
