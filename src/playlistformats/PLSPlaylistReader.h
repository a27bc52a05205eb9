#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace vesk {

// Reads the text of a PLS playlist line by line into the paths of the local
// files it names (standardized, safe). Only "FileN=reference"
// lines count (any letter case, spaces around "=", N from 1 to 200000,
// leading zeros allowed); the first line for a number wins. The entries come
// out in the order of their numbers, gaps allowed, each file once, at most
// PlaylistReference::kMaxEntries of them.
class PLSPlaylistReader {
public:
    static constexpr int kMaxEntryNumber = 200'000;

    // A numbered "FileN" entry.
    struct NumberedEntry {
        int number = 0;
        QString path;
    };
    // By entry number: 1, 2, 10; entries of one number keep their order.
    static void sortByNumber(QList<NumberedEntry>& entries);

    // `folderPath`: the absolute path of the folder that holds the playlist.
    explicit PLSPlaylistReader(QString folderPath);

    // Takes one line (without its terminator). False when the entry limit
    // has been reached and the caller should stop feeding lines.
    bool readLine(QStringView line);

    // The files read so far, by entry number, each path once.
    QStringList entries() const;

    // The entries of a whole text.
    static QStringList filePaths(QStringView text, const QString& folderPath);

    // N of a "FileN" key (already trimmed and lower-cased): 1 to 200000.
    static std::optional<int> entryNumber(QStringView key);

private:
    QString m_folderPath;
    QHash<int, QString> m_pathsByNumber;
};

} // namespace vesk
