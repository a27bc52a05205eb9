#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace vesk {

struct VeskPersistenceLoadReport;

// A state file that a load could not use as it stood, for the user to hear
// about: what was set aside, and where it is kept.
struct VeskSetAsideNotice {
    // The state file (standardized path).
    QString destination;
    // Corrupt copies the load made (a damaged primary replaced by its backup).
    QStringList copies;
    // Refused copies and blocking entries left at their names for the next
    // save to move aside beside them.
    QStringList pending;

    friend bool operator==(const VeskSetAsideNotice&, const VeskSetAsideNotice&) = default;
};

// Every load of a state file reports here what it set aside or left for the
// next save to set aside, so that the program can tell the user once, in
// one sentence, whichever store loaded the file and on whichever thread.
// Process-wide like the state files themselves and the write lock that
// guards them; bounded to the newest 64 files. Any thread.
namespace VeskSetAsideNotices {

// Records a notice for `destination` when `report` set anything aside
// (corrupt copies made, refused copies holding data, a blocking entry); a
// notice not yet taken for the same file is merged with it.
void record(const QString& destination, const VeskPersistenceLoadReport& report);
// Takes the notices of the state files that lie in one of `folders`, in
// the order they were recorded; those of other files stay.
QList<VeskSetAsideNotice> take(const QStringList& folders);
// `observer` runs, on the recording thread and without any lock held, after
// each notice is recorded. Returns the id that removes it.
quint64 addObserver(std::function<void()> observer);
void removeObserver(quint64 id);
// One sentence naming each file set aside and where its old copy is kept;
// empty for no notices.
QString sentence(const QList<VeskSetAsideNotice>& notices);

} // namespace VeskSetAsideNotices

} // namespace vesk
