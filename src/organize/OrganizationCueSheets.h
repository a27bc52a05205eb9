#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace vesk {

struct LibraryTrackRecord;

// The CUE sheets that travel with the audio files they name. A file
// organized alone, under a name the template gives it, would leave a sheet
// beside it naming a file that is gone. So a file that a sheet in its own
// folder names keeps its own name, and the sheet goes (moved or copied as
// the file is) into the same folder, whether the library plays the file as
// the sheet's tracks or as one plain track. A file played as CUE tracks
// keeps its name even where no such sheet is found. Only sheets whose every
// file lies beside them travel: they stay valid wherever that folder goes.
class OrganizationCueSheets {
public:
    OrganizationCueSheets() = default;
    // Notes the files that the first `count` records play as CUE tracks.
    OrganizationCueSheets(const QList<LibraryTrackRecord>& records, qsizetype count);

    // Whether the file at the cleaned `path` keeps its own name: it is
    // played as CUE tracks, or a sheet that travels names it. Reads each
    // folder's sheets once.
    bool keepsOwnName(const QString& path) { return m_cueAudio.contains(path) || isNamedBySheet(path); }
    // Whether a sheet that travels names the file at the cleaned `path`. Such
    // a file goes only under its own name: where that name is taken at its
    // destination, it stays where it is, with its sheet.
    bool isNamedBySheet(const QString& path);

    // The sheets beside the cleaned `path` that name it, each handed out
    // once (a sheet naming several files goes with the first of them).
    // Reads each folder's sheets once.
    QStringList takeSheetsNaming(const QString& path);

private:
    struct Sheet {
        QString path;
        QSet<QString> files;
    };

    const QList<Sheet>& sheetsIn(const QString& folder);

    QSet<QString> m_cueAudio;
    QHash<QString, QList<Sheet>> m_sheetsByFolder;
    QSet<QString> m_handedOut;
};

} // namespace vesk
