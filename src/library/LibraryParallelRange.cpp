#include "LibraryParallelRange.h"

#include <QThreadPool>

#include <algorithm>
#include <latch>

namespace vesk::LibraryParallelRange {

namespace {

constexpr int kMaxThreads = 8;

thread_local bool insidePart = false;

// A pool of its own: the shared pool may be busy with long background work
// while the caller waits here. Its threads stay for a while, and with them
// each thread's collator and folding tables.
QThreadPool& pool()
{
    static QThreadPool* threads = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, kMaxThreads - 1));
        return made;
    }();
    return *threads;
}

void runPart(const std::function<void(qsizetype, qsizetype)>& work, qsizetype begin, qsizetype end)
{
    insidePart = true;
    work(begin, end);
    insidePart = false;
}

} // namespace

void forEachPart(qsizetype count, qsizetype minimumPart, const std::function<void(qsizetype, qsizetype)>& work)
{
    if (count <= 0)
        return;
    const qsizetype threads = std::min<qsizetype>(pool().maxThreadCount() + 1, count / std::max<qsizetype>(minimumPart, 1));
    if (threads <= 1 || insidePart) {
        work(0, count);
        return;
    }
    const qsizetype part = (count + threads - 1) / threads;
    std::latch done(threads - 1);
    for (qsizetype t = 1; t < threads; ++t) {
        const qsizetype begin = t * part;
        const qsizetype end = std::min(count, begin + part);
        pool().start([&work, &done, begin, end] {
            if (begin < end)
                runPart(work, begin, end);
            done.count_down();
        });
    }
    runPart(work, 0, std::min(count, part));
    done.wait();
}

} // namespace vesk::LibraryParallelRange
