/*
 * Delays search text with a single-shot timer that setDraft() restarts or cancels; commit() runs
 * on timeout, or directly for an emptied draft, and signals the new text.
 */
#include "ui/library/LibrarySearchCommit.h"

namespace vesk {

LibrarySearchCommit::LibrarySearchCommit(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kCommitDelayMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &LibrarySearchCommit::commit);
}

void LibrarySearchCommit::setDraft(const QString& draft)
{
    // Repeating the same draft must not restart a running wait, or repeated calls would keep
    // postponing the commit.
    if (draft == m_draft && (m_timer.isActive() || draft == m_committed))
        return;
    m_draft = draft;
    m_timer.stop();
    if (m_draft == m_committed)
        return;
    if (m_draft.isEmpty()) {
        commit();
        return;
    }
    m_timer.start();
}

void LibrarySearchCommit::commit()
{
    if (m_draft == m_committed)
        return;
    // Stored before the signal, so slots that read committed() see the new text.
    m_committed = m_draft;
    Q_EMIT committedChanged(m_committed);
}

} // namespace vesk

#include "moc_LibrarySearchCommit.cpp"
