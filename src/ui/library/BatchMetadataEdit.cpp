/*
 * Applies one edit, a regular expression replacement in a chosen field plus optional fixed values,
 * to a whole list of tracks. The work runs on copies in parallel parts, and the result is the full
 * edited list, a cancellation or a single error; a partly edited list is never returned. The parts
 * share the compiled pattern, the output array and the position of the earliest failure, while
 * each has a matcher of its own. carryOnto later transfers just the fields this edit covers onto
 * another copy of a record.
 */
#include "BatchMetadataEdit.h"

#include "core/VeskMemoryAdvice.h"
#include "core/VeskPagePrefault.h"
#include "core/icu/IcuRegex.h"
#include "library/LibraryParallelRange.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace vesk {

namespace {

icu::UnicodeString toIcu(const QString& text)
{
    // The length is passed explicitly, so a null character inside the text does not cut it short.
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    // ICU's buffer need not end in a null, so the length must go with it.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Parts in which the records are edited in parallel.
constexpr qsizetype kRecordsPerPart = 4096;

// What stopped a replacement, for the user. A "$n" beyond the pattern's
// groups is the one error that the template itself causes.
QString replacementProblem(UErrorCode status)
{
    if (status == U_INDEX_OUTOFBOUNDS_ERROR)
        return QStringLiteral("the replacement names a group the pattern does not have");
    return IcuRegex::errorSentence(status);
}

// ICU calls this from time to time during a match. Returning false aborts the match with
// U_REGEX_STOPPED_BY_CALLER, so even a slow pattern on one long value can be cancelled.
UBool keepMatching(const void* context, int32_t)
{
    return !static_cast<const std::stop_token*>(context)->stop_requested();
}

} // namespace

bool BatchMetadataEdit::hasPendingChanges() const
{
    // The replacement text is not consulted: a pattern with an empty replacement is a real edit
    // that deletes its matches.
    return !regexPattern.isEmpty() || shouldSetGenre || shouldSetComposer || shouldSetRating;
}

std::optional<QString> BatchMetadataEdit::patternError() const
{
    if (regexPattern.isEmpty())
        return std::nullopt;
    const IcuRegex::Compiled compiled = IcuRegex::compile(regexPattern);
    if (compiled.pattern)
        return std::nullopt;
    return QStringLiteral("Invalid regular expression: ") + compiled.problem;
}

VeskResult<QList<LibraryTrackRecord>> BatchMetadataEdit::apply(const QList<LibraryTrackRecord>& records,
    std::stop_token stop) const
{
    std::unique_ptr<icu::RegexPattern> pattern;
    if (!regexPattern.isEmpty())
        pattern = IcuRegex::compile(regexPattern).pattern;
    const icu::UnicodeString replacement = toIcu(replacementText);

    // The records are edited in parts on all cores, each part with its own
    // matcher of the one pattern. A stop ends every part; a failure ends the
    // parts after it, so the failure reported is that of the first record
    // that fails, as when editing in order. The list's pages are mapped on
    // all cores first.
    QList<LibraryTrackRecord> result;
    // Reserving first gives the memory its final place, so the advice and the prefault reach the
    // pages before resize constructs records in them.
    result.reserve(records.size());
    adviseHugePages(result.constData(), size_t(records.size()) * sizeof(LibraryTrackRecord));
    VeskPagePrefault::prefault(result.data(), size_t(records.size()) * sizeof(LibraryTrackRecord));
    result.resize(records.size());
    // Taken once, before the parts start. Each part writes only its own indexes through this
    // pointer, so the writes need no lock.
    LibraryTrackRecord* edited = result.data();
    // The list's size stands for "no failure", since no index lies beyond it.
    std::atomic<qsizetype> firstFailure = records.size();
    std::mutex failureLock;
    std::optional<VeskError> failure;
    LibraryParallelRange::forEachPart(records.size(), kRecordsPerPart, [&](qsizetype begin, qsizetype end) {
        std::unique_ptr<icu::RegexMatcher> matcher;
        if (pattern) {
            UErrorCode status = U_ZERO_ERROR;
            matcher.reset(pattern->matcher(status));
            if (U_SUCCESS(status))
                matcher->setMatchCallback(keepMatching, &stop, status);
            if (U_FAILURE(status))
                matcher.reset();
        }
        for (qsizetype index = begin; index < end; ++index) {
            // Checked at the start of a part and every 256 records. After a failure at 5000, the
            // part starting at 8192 gives up at once, while the part starting at 0 runs on because
            // it may still hold an earlier failure.
            if ((index - begin) % 256 == 0 && (stop.stop_requested() || firstFailure < index))
                return;
            LibraryTrackRecord record = records.at(index);
            if (matcher) {
                const icu::UnicodeString value = toIcu(batchMetadataFieldValue(targetField, record));
                // ICU calls do nothing when given a failed status, so each record starts with a
                // fresh one.
                UErrorCode status = U_ZERO_ERROR;
                // The matcher refers to this string without copying it, so value must live until
                // replaceAll is done.
                matcher->reset(value);
                const icu::UnicodeString replaced = matcher->replaceAll(replacement, status);
                // Being stopped is not a failure of the replacement, so it must not be recorded as
                // one.
                if (status == U_REGEX_STOPPED_BY_CALLER || stop.stop_requested())
                    return;
                if (U_FAILURE(status)) {
                    const std::lock_guard lock(failureLock);
                    // Parts fail in no fixed order: 9000 may be recorded first and then give way
                    // to 5000, but not the reverse. The lock keeps the index and its error
                    // together.
                    if (index < firstFailure) {
                        firstFailure = index;
                        failure = VeskError::generic(
                            QStringLiteral("The replacement failed: %1.").arg(replacementProblem(status)));
                    }
                    return;
                }
                setBatchMetadataFieldValue(targetField, fromIcu(replaced), record);
            }
            // Fixed values come after the replacement, so they win if the pattern's target is the
            // same field.
            if (shouldSetGenre)
                record.genre = genreValue;
            if (shouldSetComposer)
                record.composer = composerValue;
            if (shouldSetRating)
                record.rating = ratingValue;
            edited[index] = std::move(record);
        }
    });
    // Tested before failure: a stopped run leaves records unedited, and cancellation outranks an
    // error found on the way.
    if (stop.stop_requested())
        return VeskError::cancelled();
    if (failure)
        return *failure;
    return result;
}

// Takes from edited only the fields this edit sets, under the same conditions as apply, and leaves
// the rest of current as it is. Changes made to other fields of current in the meantime therefore
// survive.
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
