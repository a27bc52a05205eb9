#pragma once

#include <QString>

namespace vesk {

// The "User-Agent" text every caller of VeskBoundedNetworkSession sets:
// "Vesk/" + version + " (build " + build + "; Linux)", built once from the
// version and build number Vesk was compiled with.
const QString& veskUserAgent();

// The same text for a given version and build, each trimmed; an empty
// version reads "development", an empty build "unknown".
QString makeVeskUserAgent(const QString& version, const QString& build);

} // namespace vesk
