/*
 * Makes one path component out of free text by splitting it at unsuitable characters, joining the
 * pieces with hyphens and cutting the result to length. The text is tried first, then the
 * fallback, then a fixed word, so the result is never empty.
 */
#include "ExportPathComponent.h"

#include "core/VeskText.h"
#include "core/VeskURLHelpers.h"

#include <QStringList>

namespace vesk {

namespace {

const QString kLastResortComponent = QStringLiteral("Untitled");

bool isSeparator(char32_t c)
{
    switch (c) {
    case U'/': case U':': case U'\\': case U'?': case U'%': case U'*': case U'|': case U'"': case U'<': case U'>':
        return true;
    default:
        // C0 controls (NUL, tab, line feed, carriage return among them), DEL and C1 controls.
        return c < 0x20 || (c >= 0x7F && c <= 0x9F);
    }
}

// The cleaned component, or empty when nothing usable is left.
QString cleaned(const QString& text)
{
    const QString trimmed = VeskText::trimmed(text);
    if (trimmed.isEmpty())
        return {};
    QStringList segments;
    QString segment;
    for (char32_t c : trimmed.toUcs4()) {
        if (isSeparator(c)) {
            // Empty pieces are dropped, so a run of separators gives one hyphen and an outer one
            // gives none: "AC//DC?" becomes "AC-DC".
            if (!segment.isEmpty())
                segments << segment;
            segment.clear();
        } else {
            segment += QString::fromUcs4(&c, 1);
        }
    }
    if (!segment.isEmpty())
        segments << segment;
    // Trimmed again because a split can bare a space: "Song ?" leaves "Song " as its only piece.
    QString joined = VeskText::trimmed(segments.join(QLatin1Char('-')));
    if (joined.isEmpty())
        return {};
    joined = truncatedToUTF16Length(joined, kMaximumExportComponentUtf16);
    // The byte limit needs its own loop: 180 characters of three UTF-8 bytes each take 540 bytes,
    // and are cut down to 66 characters, 198 bytes.
    while (!joined.isEmpty() && VeskText::utf8ByteCount(joined) > kMaximumExportComponentUtf8Bytes)
        joined = truncatedToUTF16Length(joined, joined.size() - 1);
    if (joined == QLatin1String(".") || joined == QLatin1String(".."))
        return {};
    return joined;
}

} // namespace

QString sanitizedExportPathComponent(const QString& text, const QString& fallback)
{
    QString component = cleaned(text);
    if (component.isEmpty())
        component = cleaned(fallback);
    return component.isEmpty() ? kLastResortComponent : component;
}

} // namespace vesk
