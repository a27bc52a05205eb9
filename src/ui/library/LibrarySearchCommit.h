#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace vesk {

// The search box's delayed commit: what is typed (the draft) becomes the
// committed search only after it stood unchanged for 150 ms, and every
// change restarts the wait. Clearing the draft commits "" at once; a draft
// that returns to the committed text cancels the waiting commit.
class LibrarySearchCommit : public QObject {
    Q_OBJECT
public:
    static constexpr int kCommitDelayMilliseconds = 150;

    explicit LibrarySearchCommit(QObject* parent = nullptr);

    QString draft() const { return m_draft; }
    QString committed() const { return m_committed; }
    bool isWaiting() const { return m_timer.isActive(); }

    void setDraft(const QString& draft);

Q_SIGNALS:
    void committedChanged(const QString& text);

private:
    void commit();

    QString m_draft;
    QString m_committed;
    QTimer m_timer;
};

} // namespace vesk
