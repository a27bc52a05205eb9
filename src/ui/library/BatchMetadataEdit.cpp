#include "BatchMetadataEdit.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <memory>

namespace vesk {

namespace {

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

UBool keepMatching(const void* context, int32_t)
{
    return !static_cast<const std::stop_token*>(context)->stop_requested();
}

} // namespace

bool BatchMetadataEdit::hasPendingChanges() const
{
    return !regexPattern.isEmpty() || shouldSetGenre || shouldSetComposer || shouldSetRating;
}

std::optional<QString> BatchMetadataEdit::patternError() const
{
    if (regexPattern.isEmpty())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(toIcu(regexPattern), 0, parseError, status));
    if (U_SUCCESS(status))
        return std::nullopt;
    return QStringLiteral("Invalid regular expression: %1 at offset %2.")
        .arg(QString::fromLatin1(u_errorName(status)))
        .arg(parseError.offset);
}

VeskResult<QList<LibraryTrackRecord>> BatchMetadataEdit::apply(const QList<LibraryTrackRecord>& records,
    std::stop_token stop) const
{
    std::unique_ptr<icu::RegexPattern> pattern;
    std::unique_ptr<icu::RegexMatcher> matcher;
    const icu::UnicodeString replacement = toIcu(replacementText);
    if (!regexPattern.isEmpty()) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        pattern.reset(icu::RegexPattern::compile(toIcu(regexPattern), 0, parseError, status));
        if (U_SUCCESS(status))
            matcher.reset(pattern->matcher(status));
        if (U_FAILURE(status))
            matcher.reset();
        if (matcher) {
            matcher->setMatchCallback(keepMatching, &stop, status);
        }
    }

    QList<LibraryTrackRecord> result;
    result.reserve(records.size());
    for (qsizetype index = 0; index < records.size(); ++index) {
        if (index % 256 == 0 && stop.stop_requested())
            return VeskError::cancelled();
        LibraryTrackRecord record = records.at(index);
        if (matcher) {
            const icu::UnicodeString value = toIcu(batchMetadataFieldValue(targetField, record));
            UErrorCode status = U_ZERO_ERROR;
            matcher->reset(value);
            const icu::UnicodeString replaced = matcher->replaceAll(replacement, status);
            if (status == U_REGEX_STOPPED_BY_CALLER || stop.stop_requested())
                return VeskError::cancelled();
            if (U_FAILURE(status)) {
                return VeskError::generic(
                    QStringLiteral("The replacement failed: %1.").arg(QString::fromLatin1(u_errorName(status))));
            }
            setBatchMetadataFieldValue(targetField, fromIcu(replaced), record);
        }
        if (shouldSetGenre)
            record.genre = genreValue;
        if (shouldSetComposer)
            record.composer = composerValue;
        if (shouldSetRating)
            record.rating = ratingValue;
        result.append(std::move(record));
    }
    if (stop.stop_requested())
        return VeskError::cancelled();
    return result;
}

LibraryTrackRecord BatchMetadataEdit::carryOnto(const LibraryTrackRecord& edited, LibraryTrackRecord current) const
{
    if (!regexPattern.isEmpty())
        copyBatchMetadataField(targetField, edited, current);
    if (shouldSetGenre)
        current.genre = edited.genre;
    if (shouldSetComposer)
        current.composer = edited.composer;
    if (shouldSetRating)
        current.rating = edited.rating;
    return current;
}

} // namespace vesk
