/*
 * Reduces text to a form in which case, accents and character width no longer matter for
 * comparison. Pure ASCII takes a short path that only lower-cases. One character beyond it sends
 * the whole text through ICU: decompose, drop marks, narrow, fold case, recompose.
 */
#include "LibraryTextFolding.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vesk::LibraryTextFolding {

namespace {

bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

void foldAsciiInto(QStringView text, QString& out)
{
    out.resize(text.size());
    QChar* target = out.data();
    const QChar* source = text.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = source[i].unicode();
        target[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
    }
}

QString foldUnicode(QStringView text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Without the normalizers only case is folded: accents and full-width forms stay.
    if (U_FAILURE(status))
        return text.toString().toCaseFolded().toLower();

    // Aliases the caller's buffer without copying; false says it need not be null-terminated.
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(text.utf16()),
        static_cast<int32_t>(text.size()));
    const icu::UnicodeString decomposed = nfd->normalize(source, status);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // Steps two units over a surrogate pair.
        i += U16_LENGTH(c);
        if (u_charType(c) == U_NON_SPACING_MARK)
            continue; // accents and other diacritics
        // Only width variants are replaced: full-width A (U+FF21) becomes A and later a, while a
        // superscript two keeps its form.
        const int type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        icu::UnicodeString narrow;
        if ((type == U_DT_WIDE || type == U_DT_NARROW) && nfkd->getDecomposition(c, narrow))
            stripped.append(narrow);
        else
            stripped.append(c);
    }
    stripped.foldCase(U_FOLD_CASE_DEFAULT);
    stripped.toLower(icu::Locale::getDefault());
    // Decomposition also split Hangul syllables into jamo, which are not marks; this joins them
    // again.
    const icu::UnicodeString composed = nfc->normalize(stripped, status);
    if (U_FAILURE(status))
        return text.toString().toCaseFolded().toLower();
    return QString(reinterpret_cast<const QChar*>(composed.getBuffer()), composed.length());
}

} // namespace

QString fold(QStringView text)
{
    QString out;
    foldInto(text, out);
    return out;
}

void foldInto(QStringView text, QString& out)
{
    if (isAscii(text))
        foldAsciiInto(text, out);
    else
        out = foldUnicode(text);
}

} // namespace vesk::LibraryTextFolding
