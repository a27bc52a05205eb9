#include "VeskURLHelpers.h"

#include "icu/IcuCharacterBreaks.h"

#include <optional>

namespace vesk {

namespace {

// An absolute address split into its parts as written (RFC 3986), each a view
// into the address. An absent user, port or query differs from an empty one.
struct URLParts {
    QStringView scheme;
    bool hasAuthority = false;
    std::optional<QStringView> userInfo;
    QStringView host;
    std::optional<QStringView> port;
    QStringView path;
    std::optional<QStringView> query;
};

bool isASCIILetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isASCIIDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isScheme(QStringView text)
{
    if (text.isEmpty() || !isASCIILetter(text.front()))
        return false;
    for (const QChar c : text) {
        if (!isASCIILetter(c) && !isASCIIDigit(c) && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return true;
}

bool isPort(QStringView text)
{
    for (const QChar c : text) {
        if (!isASCIIDigit(c))
            return false;
    }
    return true;
}

qsizetype indexOfAny(QStringView text, QStringView characters)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (characters.contains(text[i]))
            return i;
    }
    return text.size();
}

// Splits "user@host:port" into `parts`; false when the port is not a number
// or an IP literal is not closed.
bool splitAuthority(QStringView authority, URLParts& parts)
{
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        parts.userInfo = authority.left(at);
        authority = authority.mid(at + 1);
    }
    qsizetype hostEnd = authority.size();
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return false;
        hostEnd = close + 1;
    } else if (const qsizetype colon = authority.indexOf(u':'); colon >= 0) {
        hostEnd = colon;
    }
    parts.host = authority.left(hostEnd);
    const QStringView afterHost = authority.mid(hostEnd);
    if (afterHost.isEmpty())
        return true;
    if (afterHost.front() != u':' || !isPort(afterHost.mid(1)))
        return false;
    parts.port = afterHost.mid(1);
    return true;
}

// `text` must hold no fragment.
std::optional<URLParts> splitURL(QStringView text)
{
    URLParts parts;
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0 || !isScheme(text.left(colon)))
        return std::nullopt;
    parts.scheme = text.left(colon);
    QStringView rest = text.mid(colon + 1);
    if (rest.startsWith(u"//")) {
        rest = rest.mid(2);
        const qsizetype authorityEnd = indexOfAny(rest, u"/?");
        parts.hasAuthority = true;
        if (!splitAuthority(rest.left(authorityEnd), parts))
            return std::nullopt;
        rest = rest.mid(authorityEnd);
    }
    const qsizetype question = rest.indexOf(u'?');
    parts.path = question < 0 ? rest : rest.left(question);
    if (question >= 0)
        parts.query = rest.mid(question + 1);
    return parts;
}

// The host in lower case, except the hex digits of its percent-escapes, which
// keep their spelling like every other escape of the address.
QString loweredHost(QStringView host)
{
    QString lowered;
    lowered.reserve(host.size());
    qsizetype runStart = 0;
    for (qsizetype percent = host.indexOf(u'%'); percent >= 0; percent = host.indexOf(u'%', runStart)) {
        lowered += host.mid(runStart, percent - runStart).toString().toLower();
        runStart = qMin(percent + 3, host.size());
        lowered += host.mid(percent, runStart - percent);
    }
    lowered += host.mid(runStart).toString().toLower();
    return lowered;
}

QString joinedKey(const URLParts& parts)
{
    QString key = parts.scheme.toString().toLower() + u':';
    if (parts.hasAuthority) {
        key += u"//";
        if (parts.userInfo) {
            key += *parts.userInfo;
            key += u'@';
        }
        key += loweredHost(parts.host);
        if (parts.port) {
            key += u':';
            key += *parts.port;
        }
    }
    key += parts.path;
    if (parts.query) {
        key += u'?';
        key += *parts.query;
    }
    return key;
}

} // namespace

QString normalizedURLKey(const QString& urlText)
{
    const qsizetype hash = urlText.indexOf(u'#');
    const QStringView withoutFragment = hash < 0 ? QStringView(urlText) : QStringView(urlText).left(hash);
    const std::optional<URLParts> parts = splitURL(withoutFragment);
    return parts ? joinedKey(*parts) : withoutFragment.toString();
}

QString truncatedToUTF16Length(const QString& text, qsizetype limit)
{
    if (limit < 1)
        return QString();
    if (text.size() <= limit)
        return text;
    const IcuCharacterBreaks breaks(text);
    return text.left(breaks.isBoundary(limit) ? limit : breaks.preceding(limit));
}

QString suffixSubstring(const QString& text, qsizetype position)
{
    return text.mid(qBound<qsizetype>(0, position, text.size()));
}

} // namespace vesk
