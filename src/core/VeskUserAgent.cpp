/*
 * Builds the User-Agent text from a version and a build number, with a fallback word for either
 * one when it is blank.
 */
#include "VeskUserAgent.h"

#ifndef VESK_VERSION
#define VESK_VERSION ""
#endif
#ifndef VESK_BUILD_NUMBER
#define VESK_BUILD_NUMBER ""
#endif

namespace vesk {

QString makeVeskUserAgent(const QString& version, const QString& build)
{
    QString shortVersion = version.trimmed();
    if (shortVersion.isEmpty())
        shortVersion = QStringLiteral("development");
    QString buildNumber = build.trimmed();
    if (buildNumber.isEmpty())
        buildNumber = QStringLiteral("unknown");
    // The two-argument arg() fills both places in one pass, so a "%2" inside the version is not
    // replaced.
    return QStringLiteral("Vesk/%1 (build %2; Linux)").arg(shortVersion, buildNumber);
}

const QString& veskUserAgent()
{
    // Initialized once on first use, even with several threads calling, so the returned reference
    // stays valid.
    static const QString text = makeVeskUserAgent(
        QString::fromUtf8(VESK_VERSION), QString::fromUtf8(VESK_BUILD_NUMBER));
    return text;
}

} // namespace vesk
