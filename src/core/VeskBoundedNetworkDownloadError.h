#pragma once

namespace vesk {

// The two ways a download breaks the bounds its caller set, as codes of the
// network domain of VeskError (apart from the transport's
// VeskNetworkErrorCode). Callers usually replace the message with their own
// sentence naming what was downloaded, such as "The remote playlist exceeded
// the 2 MB safety limit.".
enum class VeskBoundedNetworkDownloadError : int {
    invalidMaximumBytes = 100, // a negative byte limit was passed
    responseTooLarge = 101,    // the body is, or announces to be, larger than the limit
};

} // namespace vesk
