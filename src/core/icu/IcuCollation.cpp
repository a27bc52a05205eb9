#include "IcuCollation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <QString>

#include <algorithm>
#include <memory>
#include <string_view>

namespace vesk::IcuCollation {

namespace {

// The user's locale, except that the POSIX locale (no LANG set) orders every
// capital before every small letter, which a case-insensitive order cannot
// use: it falls back to the root order.
icu::Locale collationLocale()
{
    const icu::Locale& locale = icu::Locale::getDefault();
    const std::string_view name = locale.getName();
    if (name.empty() || name == "c" || name == "en_US_POSIX" || std::string_view(locale.getLanguage()).empty())
        return icu::Locale::getRoot();
    return locale;
}

icu::Collator* makeCollator(IcuCollation::Digits digits)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(collationLocale(), status));
    if (U_FAILURE(status) || !made) {
        status = U_ZERO_ERROR;
        made.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (!made)
        return nullptr;
    made->setStrength(icu::Collator::PRIMARY);
    if (digits == IcuCollation::Digits::byValue) {
        status = U_ZERO_ERROR;
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }
    return made.release();
}

// Making a collator costs far more than a comparison: each thread keeps one
// of each kind for its lifetime.
icu::Collator* threadCollator(IcuCollation::Digits digits)
{
    if (digits == IcuCollation::Digits::byValue) {
        thread_local const std::unique_ptr<icu::Collator> byValue(makeCollator(digits));
        return byValue.get();
    }
    thread_local const std::unique_ptr<icu::Collator> asText(makeCollator(digits));
    return asText.get();
}

const UChar* units(QStringView text)
{
    return reinterpret_cast<const UChar*>(text.utf16());
}

} // namespace

int compare(QStringView a, QStringView b, Digits digits)
{
    icu::Collator* collator = threadCollator(digits);
    if (!collator)
        return a.compare(b, Qt::CaseInsensitive);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = collator->compare(units(a), static_cast<int32_t>(a.size()), units(b),
        static_cast<int32_t>(b.size()), status);
    if (U_FAILURE(status))
        return a.compare(b, Qt::CaseInsensitive);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

QByteArray sortKey(QStringView text, Digits digits)
{
    icu::Collator* collator = threadCollator(digits);
    if (!collator)
        return text.toString().toCaseFolded().toUtf8();
    QByteArray key(qMax<qsizetype>(16, text.size() * 3 + 8), Qt::Uninitialized);
    int32_t needed = collator->getSortKey(units(text), static_cast<int32_t>(text.size()),
        reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (needed > key.size()) {
        key.resize(needed);
        needed = collator->getSortKey(units(text), static_cast<int32_t>(text.size()),
            reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    }
    key.resize(qMax(0, needed - 1)); // drop the terminating zero byte
    return key;
}

int compareCodePoints(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x == y)
            continue;
        // Surrogates (D800...DFFF) stand for code points above FFFF: move
        // them above E000...FFFF, and those down, to compare as code points.
        if (x >= 0xD800 && y >= 0xD800) {
            x = x >= 0xE000 ? char16_t(x - 0x800) : char16_t(x + 0x2000);
            y = y >= 0xE000 ? char16_t(y - 0x800) : char16_t(y + 0x2000);
        }
        return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace vesk::IcuCollation
