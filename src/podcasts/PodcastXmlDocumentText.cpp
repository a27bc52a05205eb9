/*
 * Works in two steps meant to run in this order: decode turns bytes into a string, then repaired
 * copies that string while mending its ampersands. Decoding always gives a result, because each
 * attempt that yields nothing hands over to the next, down to Latin-1. The repair is one forward
 * walk that copies the stretches between ampersands and "<!" openers as they are.
 */
#include "PodcastXmlDocumentText.h"

#include "PodcastHtmlEntities.h"

#include <core/VeskTaskContext.h>

#include <QRegularExpression>
#include <QStringDecoder>

namespace vesk::PodcastXmlDocumentText {

namespace {

// The encoding named by an XML declaration at the start of `data`, read as
// ASCII; empty when there is none.
QByteArray declaredEncoding(const QByteArray& data)
{
    qsizetype start = 0;
    while (start < data.size() && start < 1024 && QChar::isSpace(static_cast<uchar>(data[start])))
        ++start;
    if (!data.mid(start, 5).startsWith("<?xml"))
        return {};
    // A declaration that does not close within 1024 bytes of its start counts as none.
    const qsizetype end = data.indexOf("?>", start);
    if (end < 0 || end - start > 1024)
        return {};
    static const QRegularExpression encoding(QStringLiteral("encoding\\s*=\\s*[\"']([A-Za-z0-9._:-]{1,64})[\"']"));
    const QRegularExpressionMatch match = encoding.match(QString::fromLatin1(data.mid(start, end - start)));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

// Refuses the bytes on any malformed sequence, so that decode can go on to another encoding.
// decodeNamed is laxer: it gives up only on an empty or unknown name.
std::optional<QString> decodeStrictly(QStringDecoder decoder, const QByteArray& data)
{
    if (!decoder.isValid())
        return std::nullopt;
    // The decoder returns a lazy result, and the conversion to QString does the work. hasError
    // therefore has to be asked afterwards.
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> decodeNamed(const QByteArray& name, const QByteArray& data)
{
    if (name.isEmpty())
        return std::nullopt;
    // A declaration of UTF-16 on bytes without an order mark is taken as
    // what the bytes show; the reader would see the same.
    QStringDecoder decoder(name.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    return decoder.decode(data);
}

// ASCII letters and the underscore only, which is enough for the entity names looked up here.
bool isNameStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
}

// Length of a well-formed character reference "&#123;" or "&#x1F;" at
// `position`, or 0.
qsizetype characterReferenceLength(QStringView text, qsizetype position)
{
    // The caller has already seen "&#", so reading starts two further on. For "&#123;" at 0 the
    // digits run from 2 to 5, the semicolon is at 5, and the length is 6.
    qsizetype i = position + 2;
    const bool hex = i < text.size() && (text[i] == u'x' || text[i] == u'X');
    if (hex)
        ++i;
    const qsizetype digitsStart = i;
    while (i < text.size() && i - digitsStart < 10
        && (text[i].isDigit() || (hex && QStringView(u"abcdefABCDEF").contains(text[i]))))
        ++i;
    if (i == digitsStart || i >= text.size() || text[i] != u';')
        return 0;
    return i + 1 - position;
}

// Passing through UCS-4 turns a code point above U+FFFF into the surrogate pair a QString needs.
void appendCodePoint(QString& out, char32_t codePoint)
{
    const char32_t units[1] = {codePoint};
    out.append(QString::fromUcs4(units, 1));
}

} // namespace

QString decode(const QByteArray& data, const QString& httpCharset)
{
    if (const std::optional<QStringConverter::Encoding> byBom = QStringConverter::encodingForData(data)) {
        // The big-endian UTF-32 mark has none of these three beginnings and is let in by the last
        // test.
        if (data.startsWith("\xEF\xBB\xBF") || data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")
            || *byBom != QStringConverter::Utf8)
            return QStringDecoder(*byBom).decode(data);
    }
    if (auto text = decodeNamed(declaredEncoding(data), data))
        return *text;
    if (auto text = decodeNamed(httpCharset.trimmed().toLatin1(), data))
        return *text;
    // Stateless makes a sequence cut off at the end an error too, so such bytes are not taken for
    // UTF-8.
    if (auto text = decodeStrictly(QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless), data))
        return *text;
    if (auto text = decodeNamed("windows-1252", data))
        return *text;
    // Reached when this Qt has no windows-1252 decoder. Latin-1 gives every byte a character, so
    // it cannot fail.
    return QString::fromLatin1(data);
}

QString repaired(const QString& source)
{
    QStringView text(source);
    qsizetype position = 0;
    // An XML declaration must be the very first thing in a document. U+FEFF is a byte order mark
    // that was decoded as text.
    while (position < text.size() && (text[position].isSpace() || text[position] == QChar(0xFEFF)))
        ++position;
    QString out;
    out.reserve(text.size() - position + 64);
    // The next "&" and "<!" at or after `position`, found again only once
    // passed, so that the walk stays linear.
    qsizetype next = -1;
    qsizetype section = -1;
    const auto refresh = [&](qsizetype& found, QStringView needle) {
        if (found >= position)
            return;
        found = text.indexOf(needle, position);
        // The end of the text stands for "not found". It is never behind `position` during the
        // walk, so the search is not repeated.
        if (found < 0)
            found = text.size();
    };
    qsizetype steps = 0;
    while (position < text.size()) {
        // A 16 MiB document takes tens of milliseconds; a cancel should not.
        if (++steps % 4096 == 0 && VeskTaskContext::isCancelled())
            return QString();
        refresh(next, u"&");
        refresh(section, u"<!");
        if (section < next) {
            // CDATA and comments are copied as they stand.
            const bool cdata = text.mid(section).startsWith(u"<![CDATA[");
            const bool comment = text.mid(section).startsWith(u"<!--");
            if (cdata || comment) {
                // The search begins behind the opener, 9 or 4 characters long, so "<!-->" does not
                // close itself. Both closers have 3 characters, and a section left open runs to
                // the end of the text.
                const qsizetype close = text.indexOf(cdata ? u"]]>" : u"-->", section + (cdata ? 9 : 4));
                const qsizetype end = close < 0 ? text.size() : close + 3;
                out.append(text.mid(position, end - position));
                position = end;
                continue;
            }
            // Another "<!", such as a DOCTYPE, is passed by its two characters only, so ampersands
            // inside it are still mended.
            out.append(text.mid(position, section + 2 - position));
            position = section + 2;
            continue;
        }
        out.append(text.mid(position, next - position));
        position = next;
        if (position >= text.size())
            break;
        // At an "&".
        if (position + 1 < text.size() && text[position + 1] == u'#') {
            // A malformed reference falls through to the escape below: "&#zz;" becomes
            // "&amp;#zz;".
            if (const qsizetype length = characterReferenceLength(text, position)) {
                out.append(text.mid(position, length));
                position += length;
                continue;
            }
        } else if (position + 1 < text.size() && isNameStart(text[position + 1])) {
            qsizetype end = position + 1;
            // Bounds the look-ahead: names of up to 39 characters are recognised, so a stray
            // ampersand before a long word costs little.
            while (end < text.size() && end - position < 40 && isNameChar(text[end]))
                ++end;
            if (end < text.size() && text[end] == u';') {
                const QStringView name = text.mid(position + 1, end - position - 1);
                // The five names XML itself defines must stay references; putting "<" for "&lt;"
                // would turn text into markup.
                if (name == u"amp" || name == u"lt" || name == u"gt" || name == u"quot" || name == u"apos") {
                    out.append(text.mid(position, end + 1 - position));
                    position = end + 1;
                    continue;
                }
                if (const std::optional<char32_t> codePoint = htmlEntityCodePoint(name)) {
                    appendCodePoint(out, *codePoint);
                    position = end + 1;
                    continue;
                }
            }
        }
        // Only the ampersand is consumed and the walk resumes right behind it: "AT&T" becomes
        // "AT&amp;T".
        out.append(u"&amp;");
        ++position;
    }
    return out;
}

} // namespace vesk::PodcastXmlDocumentText
