/*
 * Drives one libcurl multi handle and passes its status codes back unchanged. Finished transfers
 * are not reported by perform() itself: the caller drains nextFinished() until it returns nothing.
 */
#include "CurlMulti.h"

#include "CurlEasy.h"
#include "CurlGlobal.h"

namespace vesk::curl {

CurlMulti::CurlMulti()
{
    // libcurl's global state has to exist before this first handle; a failed curl_multi_init
    // leaves null, which isValid() reports.
    ensureGlobalInitialized();
    m_handle = curl_multi_init();
}

CurlMulti::~CurlMulti()
{
    if (m_handle)
        curl_multi_cleanup(m_handle);
}

CURLMcode CurlMulti::add(CurlEasy& easy)
{
    return curl_multi_add_handle(m_handle, easy.get());
}

CURLMcode CurlMulti::remove(CurlEasy& easy)
{
    return curl_multi_remove_handle(m_handle, easy.get());
}

CURLMcode CurlMulti::perform()
{
    int running = 0;
    return curl_multi_perform(m_handle, &running);
}

CURLMcode CurlMulti::poll(int timeoutMilliseconds)
{
    return curl_multi_poll(m_handle, nullptr, 0, timeoutMilliseconds, nullptr);
}

CURLMcode CurlMulti::wakeup()
{
    return curl_multi_wakeup(m_handle);
}

std::optional<CurlMulti::Finished> CurlMulti::nextFinished()
{
    int remaining = 0;
    while (CURLMsg* message = curl_multi_info_read(m_handle, &remaining)) {
        // Other message kinds are skipped. The fields are copied out because the message does not
        // survive removal of its easy handle.
        if (message->msg == CURLMSG_DONE)
            return Finished{message->easy_handle, message->data.result};
    }
    return std::nullopt;
}

} // namespace vesk::curl
