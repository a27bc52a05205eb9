#include "fuzz/FuzzSupport.h"

#include "state/moves/FileMoveJournal.h"
#include "state/moves/MovedPaths.h"

using namespace vesk;

// The journal of moved files, read at every start. A journal it accepts
// must write back as the same entries, and following its moves must end
// every path somewhere safe: otherwise a start would change it or hand an
// unusable path to the records. One written in lines must still be taken
// when a kill tore its last line: the lines before it are what is left.
int veskFuzzFileMoveJournal(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    const VeskResult<FileMoveJournal::Contents> contents = FileMoveJournal::decode(bytes);
    if (!contents)
        return 0;
    if (contents->lineForm) {
        const qsizetype lastLine = bytes.lastIndexOf('\n', contents->wholeBytes - 2) + 1;
        if (lastLine > 0 && lastLine < contents->wholeBytes) {
            const VeskResult<FileMoveJournal::Contents> torn
                = FileMoveJournal::decode(bytes.left((lastLine + contents->wholeBytes) / 2));
            fuzz::require(torn.ok(), "a journal whose last line was torn is refused");
            fuzz::require(torn->wholeBytes == lastLine, "a torn line is taken as whole");
        }
    }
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
