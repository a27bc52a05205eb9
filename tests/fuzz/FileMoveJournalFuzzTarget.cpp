#include "fuzz/FuzzSupport.h"

#include "state/moves/FileMoveJournal.h"
#include "state/moves/MovedPaths.h"

using namespace vesk;

// The journal of moved files, read at every start. A journal it accepts
// must write back as the same entries, and following its moves must end
// every path somewhere safe: otherwise a start would change it or hand an
// unusable path to the records.
int veskFuzzFileMoveJournal(const uint8_t* data, size_t size)
{
    const VeskResult<FileMoveJournal::Contents> contents = FileMoveJournal::decode(fuzz::bytes(data, size));
    if (!contents)
        return 0;
    const VeskResult<FileMoveJournal::Contents> reread
        = FileMoveJournal::decode(FileMoveJournal::encode(contents->entries, contents->lastSequence));
    fuzz::require(reread.ok(), "a written journal of moved files is refused by the reader");
    fuzz::require(*reread == *contents, "a written journal of moved files reads back changed");
    for (const FileMoveJournalEntry& entry : contents->entries) {
        QStringList paths;
        for (const FileMoveStep& step : entry.steps)
            for (const auto& [from, to] : step.pairs)
                paths << from << from + QStringLiteral("/below.flac") << to;
        const QHash<QString, QString> finals = MovedPaths::followEntry(paths, entry.steps, entry.watchedFolders);
        for (const QString& final : finals)
            fuzz::require(final.startsWith(QLatin1Char('/')), "a followed path is not absolute");
    }
    return 0;
}
