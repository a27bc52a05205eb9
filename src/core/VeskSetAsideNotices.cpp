/*
 * Keeps a process-wide list of state files whose loads set something aside or left it pending,
 * until a caller takes the entries for its folders and turns them into one sentence. A load report
 * enters through record, which merges it into the waiting entry for the same file or appends a new
 * one, then runs the observers. Taking removes entries, so each is handed out once. One mutex
 * guards the notices, the observers and the id counter.
 */
#include "VeskSetAsideNotices.h"

#include "VeskAtomicPersistence.h"
#include "VeskPersistenceLoad.h"

#include <QFileInfo>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace vesk::VeskSetAsideNotices {

namespace {

constexpr qsizetype kMaximumNotices = 64;

struct Registry {
    std::mutex lock;
    QList<VeskSetAsideNotice> notices;
    std::map<quint64, std::function<void()>> observers;
    quint64 nextObserver = 1;
};

Registry& registry()
{
    static Registry* instance = new Registry; // never destroyed: loads may run during static destruction
    return *instance;
}

void appendNew(QStringList& to, const QStringList& paths)
{
    for (const QString& path : paths) {
        if (!to.contains(path))
            to.append(path);
    }
}

} // namespace

void record(const QString& destination, const VeskPersistenceLoadReport& report)
{
    VeskSetAsideNotice notice{VeskAtomicPersistence::standardizedPath(destination), report.movedAsidePaths, {}};
    if (report.refusedExistingData)
        appendNew(notice.pending, report.refusedPaths);
    appendNew(notice.pending, report.blockingEntryPaths);
    if (notice.copies.isEmpty() && notice.pending.isEmpty())
        return;
    std::vector<std::function<void()>> observers;
    {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        auto same = std::find_if(r.notices.begin(), r.notices.end(),
            [&](const VeskSetAsideNotice& n) { return n.destination == notice.destination; });
        if (same != r.notices.end()) {
            appendNew(same->copies, notice.copies);
            appendNew(same->pending, notice.pending);
        } else {
            // Only a new file can push out the oldest entry; a merge changes neither count nor
            // order. With 64 waiting, a 65th file drops the first and the count stays 64.
            if (r.notices.size() >= kMaximumNotices)
                r.notices.removeFirst();
            r.notices.append(std::move(notice));
        }
        // Copied under the lock but called after its release: the mutex is not recursive, so an
        // observer that calls take or removeObserver would otherwise deadlock.
        for (const auto& [id, observer] : r.observers)
            observers.push_back(observer);
    }
    for (const auto& observer : observers)
        observer();
}

QList<VeskSetAsideNotice> take(const QStringList& folders)
{
    QStringList wanted;
    for (const QString& folder : folders)
        wanted.append(VeskAtomicPersistence::standardizedPath(folder));
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    QList<VeskSetAsideNotice> taken;
    r.notices.removeIf([&](const VeskSetAsideNotice& notice) {
        if (!wanted.contains(VeskAtomicPersistence::parentDirectory(notice.destination)))
            return false;
        taken.append(notice);
        return true;
    });
    return taken;
}

quint64 addObserver(std::function<void()> observer)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // Ids count up from 1 and the map is sorted by id, so observers run in the order they were
    // added.
    const quint64 id = r.nextObserver++;
    r.observers.emplace(id, std::move(observer));
    return id;
}

void removeObserver(quint64 id)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.observers.erase(id);
}

QString sentence(const QList<VeskSetAsideNotice>& notices)
{
    if (notices.isEmpty())
        return {};
    QStringList parts;
    for (const VeskSetAsideNotice& notice : notices) {
        const QFileInfo file(notice.destination);
        // Pending entries are left out when copies exist. For /a/s.json without copies the part
        // reads: s.json, kept in /a as a .vesk-corrupt- copy.
        const QString where = notice.copies.isEmpty()
            ? QStringLiteral("kept in %1 as a .vesk-corrupt- copy").arg(file.path())
            : QStringLiteral("kept as %1").arg(notice.copies.join(QStringLiteral(" and ")));
        parts.append(file.fileName() + QStringLiteral(", ") + where);
    }
    return QStringLiteral("Vesk could not use %1 and set %2 aside: %3.")
        .arg(notices.size() == 1 ? QStringLiteral("a saved file") : QStringLiteral("some saved files"),
            notices.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"), parts.join(QStringLiteral("; ")));
}

} // namespace vesk::VeskSetAsideNotices
