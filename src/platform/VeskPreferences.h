#pragma once

#include "core/VeskCoalescingWriter.h"
#include "core/VeskResult.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <memory>
#include <functional>
#include <optional>

namespace vesk {

// The user's preferences: a typed key-value store kept as one JSON document
// ("preferences.json" under $XDG_CONFIG_HOME/Vesk). Values keep their types
// across runs: bool, 64-bit integer, double, string, data (bytes), array and
// dictionary (of those same types). A typed read of a value stored with
// another type reads as absent (a bool stored as the string "true" is not a
// bool). Changes are coalesced and written crash-safely shortly after;
// `flush()` writes at once. The file is a crash-safe state file with a hidden
// backup: a damaged file falls back to the backup; when no copy can be read
// the store starts empty and the unreadable files are kept aside by the
// first write, never overwritten.
//
// Reads and writes may come from any thread; signals are emitted on the
// thread that made the change. The coalesced write encodes and writes on a
// writer thread of its own, since a large value (a saved queue of many
// tracks) takes a noticeable time to encode; `flush()` and the destructor
// wait for it and write on the calling thread.
class VeskPreferences : public QObject {
    Q_OBJECT
public:
    // Where the user's preferences live: in Vesk's configuration folder.
    static QString standardFilePath();

    explicit VeskPreferences(const QString& filePath, QObject* parent = nullptr);
    ~VeskPreferences() override;

    QString filePath() const { return m_filePath; }
    // Set when the file on disk could not be used at load; the text says
    // where the old file was kept.
    QString loadErrorText() const;

    bool contains(const QString& key) const;
    std::optional<QVariant> value(const QString& key) const;
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;
    // Integers read as doubles too.
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
    std::optional<QVariantList> arrayValue(const QString& key) const;
    std::optional<QVariantMap> dictionaryValue(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setData(const QString& key, const QByteArray& value);
    void setArray(const QString& key, const QVariantList& value);
    void setDictionary(const QString& key, const QVariantMap& value);
    // Accepts the seven types above (QVariant of bool, qint64/int, double,
    // QString, QByteArray, QVariantList, QVariantMap, nested); returns false
    // and stores nothing for any other type.
    bool setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Sets (or, for none, removes) several keys as one change: no write of
    // the file holds some of them and not the others. Values as setValue
    // takes them; one it refuses leaves every key as it was.
    bool setValues(const QList<QPair<QString, std::optional<QVariant>>>& values);

    // Writes pending changes now, after any write under way. A failed write
    // keeps them pending.
    VeskStatus flush();
    // The same without waiting: hands the pending changes to the writer at
    // once and calls `done` on this object's thread once they are on disk,
    // told whether the write succeeded (at once when nothing is pending).
    // For a caller on the main thread that must know when a value is on
    // disk but must not wait for a disk busy with another large file.
    void flushInBackground(std::function<void(bool written)> done);

    // A value as the file on disk holds it (as loaded, or as last written),
    // whatever changed since.
    std::optional<QVariant> writtenValue(const QString& key) const;

Q_SIGNALS:
    void valueChanged(const QString& key);
    // A write reached the disk (emitted on the thread that wrote it).
    void valuesWritten();

private:
    void load();
    void store(const QString& key, std::optional<QVariant> value);
    // Values already normalized, as one change.
    void storeAll(const QList<QPair<QString, std::optional<QVariant>>>& values);
    void scheduleWrite();
    // A copy of the values for the writer, and the change it is as of.
    struct Snapshot {
        QHash<QString, QVariant> values;
        quint64 changeCount = 0;
    };
    using Writer = VeskCoalescingWriter<Snapshot>;
    // The values when they differ from what is on disk, with the writer
    // (made on first use); nothing when there is nothing to write.
    std::optional<Snapshot> pendingSnapshot(Writer** writer);
    VeskStatus writeSnapshot(const Snapshot& snapshot);

    QString m_filePath;
    mutable QMutex m_mutex;
    QHash<QString, QVariant> m_values;
    // Counts changes; the values are on disk while the two are equal.
    quint64 m_changeCount = 0;
    quint64 m_writtenCount = 0;
    // The values of the file on disk.
    QHash<QString, QVariant> m_writtenValues;
    VeskStatus m_lastWriteStatus;
    // Made on first write; it goes first, finishing what it was handed.
    std::unique_ptr<Writer> m_writer;
    QString m_loadErrorText;
    QTimer* m_writeTimer = nullptr;
};

} // namespace vesk
