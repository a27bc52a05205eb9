#include "MusicLibraryXmlLocation.h"

#include "core/VeskPaths.h"

#include <QStringDecoder>

namespace vesk::MusicLibraryXmlReader {

namespace {

constexpr qsizetype kMaximumPathBytes = 4'096;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool startsWithCaseInsensitive(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// Whether standardizing leaves the decoded absolute path as it is: no
// empty, "." or ".." segment, no slash at its end, no percent sign and no
// control character. Looked at in UTF-8, where no byte of a multi-byte
// character is ASCII. Most locations are such paths, and standardizing them
// would be the bulk of reading them.
bool isPlainAbsolutePath(const QByteArray& path)
{
    if (path.size() < 2 || path.front() != '/' || path.back() == '/')
        return false;
    qsizetype segmentStart = 0; // just past the last slash
    for (qsizetype i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (c < 0x20 || c == 0x7F || c == '%')
            return false;
        if (c == '/') {
            if (i > 0) {
                const QByteArrayView segment(path.constData() + segmentStart, i - segmentStart);
                if (segment.isEmpty() || segment == ".." || segment == ".")
                    return false;
            }
            segmentStart = i + 1;
        }
    }
    const QByteArrayView last(path.constData() + segmentStart, path.size() - segmentStart);
    return last != "." && last != "..";
}

} // namespace

// The standardized local path of a "Location": a file URL whose host is
// empty or "localhost", whose decoded path is valid UTF-8 without NUL, at
// most 4,096 bytes and absolute. Anything else names no local file.
std::optional<QString> localPathOfLocation(std::string_view location)
{
    if (!startsWithCaseInsensitive(location, "file:"))
        return std::nullopt;
    std::string_view rest = location.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !(host.size() == 9 && startsWithCaseInsensitive(host, "localhost")))
            return std::nullopt;
        if (slash == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(slash);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.empty() || rest.front() != '/')
        return std::nullopt;

    // Decoding never lengthens the text, so it is written in place.
    QByteArray decoded(static_cast<qsizetype>(rest.size()), Qt::Uninitialized);
    char* const out = decoded.data();
    qsizetype length = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '%') {
            if (i + 2 >= rest.size())
                return std::nullopt;
            const int high = hexValue(rest[i + 1]);
            const int low = hexValue(rest[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        if (c == '\0' || length == kMaximumPathBytes)
            return std::nullopt;
        out[length++] = c;
    }
    decoded.truncate(length);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString path = decoder.decode(decoded);
    if (decoder.hasError())
        return std::nullopt;
    if (isPlainAbsolutePath(decoded))
        return path;
    // Standardized as a path, not through a file URL: there, a path that
    // starts with two slashes names a host ("//m/a.mp3" is host "m"), so
    // one file would be read as two and matched as neither. Leading
    // slashes collapse to one with the repeated ones inside.
    const QString standardized = VeskPaths::standardizedLocalPath(path);
    if (!standardized.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return standardized;
}

} // namespace vesk::MusicLibraryXmlReader
