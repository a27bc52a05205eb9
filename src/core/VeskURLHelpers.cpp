#include "VeskURLHelpers.h"

#include <QTextBoundaryFinder>

namespace vesk {

QString normalizedURLKey(const QUrl& url)
{
    const QString absoluteText = url.toString(QUrl::FullyEncoded);
    if (!url.isValid()) {
        const qsizetype hash = absoluteText.indexOf(QLatin1Char('#'));
        return hash < 0 ? absoluteText : absoluteText.left(hash);
    }
    QUrl key = url.adjusted(QUrl::RemoveFragment);
    // QUrl lowercases the scheme and the host (IDN hosts included) when it
    // parses an address, so what remains to do is dropping the fragment.
    const QString text = key.toString(QUrl::FullyEncoded);
    return text.isEmpty() ? absoluteText : text;
}

QString truncatedToUTF16Length(const QString& text, qsizetype limit)
{
    if (limit < 1)
        return QString();
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(limit);
    if (finder.isAtBoundary())
        return text.left(limit);
    const qsizetype previous = finder.toPreviousBoundary();
    return previous <= 0 ? QString() : text.left(previous);
}

QString suffixSubstring(const QString& text, qsizetype position)
{
    return text.mid(qBound<qsizetype>(0, position, text.size()));
}

} // namespace vesk
