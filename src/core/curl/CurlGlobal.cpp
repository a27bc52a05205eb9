#include "CurlGlobal.h"

#include <curl/curl.h>

#include <mutex>

namespace vesk::curl {

void ensureGlobalInitialized()
{
    // curl_global_init is not thread-safe in every build of libcurl, so it is
    // serialized here; it is never undone because handles may outlive main().
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace vesk::curl
