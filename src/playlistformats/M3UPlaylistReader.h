#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace vesk {

// Reads the text of an M3U or M3U8 playlist line by line into the paths of
// the local files it names (standardized, safe), in the order of the lines, each file once (at its first
// place), at most PlaylistReference::kMaxEntries of them. Comment and
// directive lines ("#EXTM3U", "#EXTINF:..."), empty lines, over-long lines
// and references that name no safe local file are skipped.
class M3UPlaylistReader {
public:
    // `folderPath`: the absolute path of the folder that holds the playlist,
    // against which relative references are taken.
    explicit M3UPlaylistReader(QString folderPath);

    // Takes one line (without its terminator). False when the entry limit
    // has been reached and the caller should stop feeding lines.
    bool readLine(QStringView line);

    const QStringList& entries() const { return m_entries; }
    QStringList takeEntries() { return std::move(m_entries); }

    // The entries of a whole text.
    static QStringList filePaths(QStringView text, const QString& folderPath);

private:
    QString m_folderPath;
    QStringList m_entries;
    QSet<QString> m_paths;
};

} // namespace vesk
