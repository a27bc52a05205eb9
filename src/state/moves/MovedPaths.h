#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace vesk {

// One step of a move: renames made together. A user's rename is a step of
// one pair; the files an organization run moved are one step of many, each
// file moving once, wherever another's old name lies.
struct FileMoveStep {
    QList<QPair<QString, QString>> pairs;

    friend bool operator==(const FileMoveStep&, const FileMoveStep&) = default;
};

// The step that takes each file back: every pair turned round, in the same
// order (an undo of an organization run moves its files back so).
FileMoveStep reversedStep(const FileMoveStep& step);

// Where paths end after moves: the chains of the files themselves.
namespace MovedPaths {

// Where each of `paths` stands after `steps`, taken in order. Within a step
// a path equal to a pair's `from`, or below it as a folder, goes to the same
// place below `to` (the nearest such `from` counts), all at once, so names
// swapped or rotated end each at its own file, and a name used again later
// in the chain holds what came last. Paths are compared in their canonical
// (composed) form; what follows the moved part keeps the spelling it had.
// Answers original -> final for each path that ended elsewhere.
QHash<QString, QString> follow(const QStringList& paths, const QList<FileMoveStep>& steps);

// follow() for one move written down: with `watchedFolders` (a user's move
// seen in them), a path whose chain ends out of their scan's sight (a
// hidden name, one of the program's own working files, a name the scan
// never takes for audio, such as a backup's "song.flac~") stays where it
// was: its file went out of sight, as far as the scan is concerned, and a
// file that appears there is taken for it. Those among `displaced` (paths
// whose places another's file took) follow their files all the same.
// `outOfSight`, when given, receives the paths that stayed while their
// files went to a name of the user's (original -> where the file is).
QHash<QString, QString> followEntry(const QStringList& paths, const QList<FileMoveStep>& steps,
    const QStringList& watchedFolders, const QStringList& displaced = {},
    QHash<QString, QString>* outOfSight = nullptr);

// The same for ids, each a file's path or a CUE segment's (its file's path,
// "#" and the segment): an id follows the longest of its paths that moved,
// keeping what comes after it. Answers old id -> new id for those that moved.
QHash<QString, QString> followIDs(const QStringList& ids, const QList<FileMoveStep>& steps,
    const QStringList& watchedFolders, const QStringList& displaced = {});

// `path` with its first `prefixSlashes + 1` components replaced by `to`:
// the rest as it is spelled in `path`. The canonical form may change a
// name's length, never its slashes.
QString replacedPrefix(const QString& path, qsizetype prefixSlashes, const QString& to);

} // namespace MovedPaths

} // namespace vesk
