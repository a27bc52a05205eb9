/*
 * Finds the CUE sheets lying beside audio files and answers which files they name. Construction
 * notes the files played as CUE tracks; sheets are read lazily, one folder at a time, and cached
 * for the object's lifetime. Lookups compare path texts exactly, so callers must pass cleaned
 * paths. Handing out a sheet changes state, while asking whether one names a file only fills the
 * cache.
 */
#include "OrganizationCueSheets.h"

#include "OrganizationPaths.h"

#include "library/LibraryNormalization.h"
#include "library/LibraryTrackRecord.h"
#include "playlistformats/VeskCueSheetParser.h"

#include <QDir>

#include <algorithm>

namespace vesk {

OrganizationCueSheets::OrganizationCueSheets(const QList<LibraryTrackRecord>& records, qsizetype count)
{
    count = std::min(count, records.size());
    for (qsizetype i = 0; i < count; ++i) {
        const LibraryTrackRecord& record = records.at(i);
        if (LibraryNormalization::cueTrackNumber(record.id, record.path))
            m_cueAudio.insert(QDir::cleanPath(record.path));
    }
}

const QList<OrganizationCueSheets::Sheet>& OrganizationCueSheets::sheetsIn(const QString& folder)
{
    // A folder without usable sheets is cached too, as an empty list. The returned reference
    // points into the hash, so it must not be kept across a call for another folder, whose
    // insertion may move the entries.
    auto found = m_sheetsByFolder.find(folder);
    if (found != m_sheetsByFolder.end())
        return *found;
    QList<Sheet> sheets;
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.cue")},
        QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        Sheet sheet{OrganizationPaths::joined(folder, name), {}};
        const VeskResult<VeskCueSheet> parsed = VeskCueSheetParser::parse(QUrl::fromLocalFile(sheet.path));
        if (!parsed)
            continue;
        // A sheet without tracks starts as false and is dropped. So is "/m/a/x.cue" naming
        // "/m/a/1.flac" and "/m/b/2.flac", because the second file lies elsewhere.
        bool allBeside = !parsed->tracks.isEmpty();
        for (const VeskCueTrack& track : parsed->tracks) {
            const QString file = QDir::cleanPath(track.fileURL.toLocalFile());
            allBeside = allBeside && OrganizationPaths::folderOf(file) == folder;
            sheet.files.insert(file);
        }
        if (allBeside)
            sheets.append(std::move(sheet));
    }
    return *m_sheetsByFolder.insert(folder, std::move(sheets));
}

bool OrganizationCueSheets::isNamedBySheet(const QString& path)
{
    const QList<Sheet>& sheets = sheetsIn(OrganizationPaths::folderOf(path));
    return std::any_of(sheets.begin(), sheets.end(), [&](const Sheet& sheet) { return sheet.files.contains(path); });
}

QStringList OrganizationCueSheets::takeSheetsNaming(const QString& path)
{
    QStringList taken;
    for (const Sheet& sheet : sheetsIn(OrganizationPaths::folderOf(path))) {
        // If one sheet names "1.flac" and "2.flac", the first call returns it and the second
        // returns nothing, though isNamedBySheet stays true for both.
        if (sheet.files.contains(path) && !m_handedOut.contains(sheet.path)) {
            m_handedOut.insert(sheet.path);
            taken.append(sheet.path);
        }
    }
    return taken;
}

} // namespace vesk
