#pragma once

#include <QString>

namespace vesk {

// The names a library record takes from its file's place alone, before
// anyone edits them: a record noted from the queue gets its album from the
// file's folder and its artist from the folder above that, and its title
// from the file name. A tag write tells these apart from names of the
// record's own, which it writes, by comparing with them.
struct LibraryPathNames {
    QString album;
    QString artist;

    // The album and artist for the file at `filePath`; the root's own name
    // (and that of a folder above the root) is empty.
    static LibraryPathNames of(const QString& filePath);

    // Whether `title` is one a record gets from the file name alone: the
    // file's display title, or the name without extension that a record
    // without a title is given.
    static bool isTitleOf(const QString& title, const QString& filePath);
};

} // namespace vesk
