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

// Whether lowering `text` (Unicode case rules) leaves it as it is; false for
// any upper-case or non-ASCII letter.
bool isLoweredASCII(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80 || (c >= u'A' && c <= u'Z'))
            return false;
    }
    return true;
}

bool isLowerLetter(char16_t c)
{
    return c >= u'a' && c <= u'z';
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The characters after the authority that QUrl keeps as written: printable
// ASCII except those it refuses, the percent sign (it respells escapes) and
// the fragment's mark (it escapes a second one).
bool isPlainTailCharacter(char16_t c)
{
    if (c <= 0x20 || c >= 0x7F)
        return false;
    switch (c) {
    case u'"': case u'#': case u'%': case u'<': case u'>': case u'\\': case u'^': case u'`': case u'{': case u'|':
    case u'}':
        return false;
    default:
        return true;
    }
}

} // namespace

QString normalizedURLKey(const QString& urlText)
{
    const qsizetype hash = urlText.indexOf(u'#');
    const QStringView withoutFragment = hash < 0 ? QStringView(urlText) : QStringView(urlText).left(hash);
    const std::optional<URLParts> parts = splitURL(withoutFragment);
    if (!parts)
        return withoutFragment.toString();
    // Most addresses are their own key: keep the text rather than rebuild it.
    if (hash < 0 && isLoweredASCII(parts->scheme) && isLoweredASCII(parts->host))
        return urlText;
    return joinedKey(*parts);
}

bool isPlainHttpURLText(QStringView text)
{
    qsizetype i = 0;
    if (text.startsWith(u"http://"))
        i = 7;
    else if (text.startsWith(u"https://"))
        i = 8;
    else
        return false;
    const qsizetype size = text.size();
    // The host: dot-separated labels of lower-case letters, digits and
    // hyphens, none empty or an IDNA label, the last starting with a letter
    // so that QUrl never reads the host as a (respelled) IPv4 address.
    qsizetype labelStart = i;
    for (; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'/' || c == u'?' || c == u':')
            break;
        if (c == u'.') {
            if (i == labelStart)
                return false;
            labelStart = i + 1;
            continue;
        }
        if (i == labelStart && (c == u'-' || text.sliced(i).startsWith(u"xn--")))
            return false;
        if (!isLowerLetter(c) && !isDigit(c) && c != u'-')
            return false;
    }
    if (i == labelStart || !isLowerLetter(text[labelStart].unicode()))
        return false;
    // A port as QUrl writes it: no leading zero.
    if (i < size && text[i] == u':') {
        const qsizetype portStart = ++i;
        while (i < size && isDigit(text[i].unicode()))
            ++i;
        if (i == portStart || i - portStart > 5 || text[portStart] == u'0')
            return false;
        if (i < size && text[i] != u'/' && text[i] != u'?')
            return false;
    }
    for (; i < size; ++i) {
        if (!isPlainTailCharacter(text[i].unicode()))
            return false;
    }
    return true;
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
