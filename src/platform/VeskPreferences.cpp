/*
 * Keeps typed settings in memory and saves them to a versioned JSON file shortly after a change. A
 * setter updates the table under the mutex and raises a change count; the timer or a flush then
 * copies the table into a snapshot for the writer, which calls back into writeSnapshot(). Changes
 * are pending while the change count differs from the written count, so a failed write stays
 * pending for a later attempt. Values pass normalized() or already have a stored type, and
 * normalized(), encode() and decode() must agree on those types. Signals are emitted after the
 * mutex is released, so that receivers can read values again.
 */
#include "VeskPreferences.h"

#include "core/VeskAppFolders.h"
#include "core/VeskAtomicPersistence.h"
#include "core/VeskPersistenceLoad.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk {

namespace {

// load() accepts this number only. Raising it makes existing files refused unless load() also
// learns to read the old form.
constexpr int kFormatVersion = 1;
// Counted from the first change after an idle time; later changes within it share the same write.
constexpr int kWriteDelayMilliseconds = 250;
// Given to both loading and writing, so that the two keep to the same limit.
constexpr qint64 kMaximumFileBytes = 64LL * 1024 * 1024;
// Bounds the recursion of normalized() and decode(). Both count from 0 at the outermost value, so
// whatever depth one accepts the other accepts too.
constexpr int kMaximumNestingDepth = 32;
const QLatin1String kFileName("preferences.json");

// Brings a QVariant into one of the seven stored types, or an invalid
// QVariant when it holds anything else.
QVariant normalized(const QVariant& value, int depth = 0)
{
    if (depth > kMaximumNestingDepth)
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    // All integer types become qint64, the only one encode() and integerValue() know; an int left
    // as it is would not be found again.
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QVariant::fromValue<qint64>(value.toLongLong());
    case QMetaType::ULongLong:
        // A value above 9223372036854775807 is refused, since the conversion to qint64 would turn
        // it negative.
        if (value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return {};
        return QVariant::fromValue<qint64>(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return value.toByteArray();
    // The file has no type of its own for string lists, so they are stored as arrays of strings
    // and read back with arrayValue().
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString& s : value.toStringList())
            list.append(s);
        return list;
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant& entry : value.toList()) {
            QVariant n = normalized(entry, depth + 1);
            // One entry that cannot be stored refuses the whole list, at any level; dropping it
            // alone would shift the entries after it.
            if (!n.isValid())
                return {};
            list.append(n);
        }
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it) {
            QVariant n = normalized(it.value(), depth + 1);
            if (!n.isValid())
                return {};
            map.insert(it.key(), n);
        }
        return map;
    }
    // An empty QVariant ends here too, so removing a key goes through remove() or an empty
    // optional, not through an invalid value.
    default:
        return {};
    }
}

// JSON has no numbers for NaN and the infinities, so they are written as text, which decode()
// accepts only under the type "double".
QJsonValue encodeDouble(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return value;
}

// Each value is stored with its type, since JSON alone cannot tell an
// integer from a double, bytes from text, or keep every 64-bit integer.
QJsonObject encode(const QVariant& value)
{
    QJsonObject entry;
    switch (value.typeId()) {
    case QMetaType::Bool:
        entry.insert(QStringLiteral("type"), QStringLiteral("bool"));
        entry.insert(QStringLiteral("value"), value.toBool());
        break;
    case QMetaType::LongLong:
        entry.insert(QStringLiteral("type"), QStringLiteral("integer"));
        // Written as text because a reader that takes JSON numbers as doubles would turn
        // 9007199254740993 into 9007199254740992.
        entry.insert(QStringLiteral("value"), QString::number(value.toLongLong()));
        break;
    case QMetaType::Double:
        entry.insert(QStringLiteral("type"), QStringLiteral("double"));
        entry.insert(QStringLiteral("value"), encodeDouble(value.toDouble()));
        break;
    case QMetaType::QString:
        entry.insert(QStringLiteral("type"), QStringLiteral("string"));
        entry.insert(QStringLiteral("value"), value.toString());
        break;
    case QMetaType::QByteArray:
        entry.insert(QStringLiteral("type"), QStringLiteral("data"));
        // Base64 is plain ASCII, so any bytes, including NUL and invalid UTF-8, survive the trip
        // through a JSON string.
        entry.insert(QStringLiteral("value"), QString::fromLatin1(value.toByteArray().toBase64()));
        break;
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& v : value.toList())
            array.append(encode(v));
        entry.insert(QStringLiteral("type"), QStringLiteral("array"));
        entry.insert(QStringLiteral("value"), array);
        break;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), encode(it.value()));
        entry.insert(QStringLiteral("type"), QStringLiteral("dictionary"));
        entry.insert(QStringLiteral("value"), object);
        break;
    }
    // Not reached for normalized values. An entry without a type would make load() refuse the
    // file, so a new stored type needs a branch in normalized(), encode() and decode() alike.
    default:
        break;
    }
    return entry;
}

// The inverse of encode(); an invalid QVariant for anything malformed.
QVariant decode(const QJsonValue& json, int depth = 0)
{
    if (!json.isObject() || depth > kMaximumNestingDepth)
        return {};
    const QJsonObject entry = json.toObject();
    const QString type = entry.value(QStringLiteral("type")).toString();
    const QJsonValue value = entry.value(QStringLiteral("value"));
    if (type == QLatin1String("bool") && value.isBool())
        return value.toBool();
    // Text that is not a whole number, or is out of the range of 64 bits, is malformed and not
    // read as 0.
    if (type == QLatin1String("integer") && value.isString()) {
        bool ok = false;
        const qint64 n = value.toString().toLongLong(&ok);
        return ok ? QVariant::fromValue<qint64>(n) : QVariant();
    }
    if (type == QLatin1String("double")) {
        // A double such as 3.0 may stand in the file as 3; the stored type is what keeps it a
        // double.
        if (value.isDouble())
            return value.toDouble();
        const QString text = value.toString();
        if (text == QLatin1String("nan"))
            return std::numeric_limits<double>::quiet_NaN();
        if (text == QLatin1String("inf"))
            return std::numeric_limits<double>::infinity();
        if (text == QLatin1String("-inf"))
            return -std::numeric_limits<double>::infinity();
        return {};
    }
    if (type == QLatin1String("string") && value.isString())
        return value.toString();
    if (type == QLatin1String("data") && value.isString()) {
        // The strict option matters: by default invalid characters are skipped, and damaged text
        // would come back as different bytes.
        auto bytes = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
            QByteArray::AbortOnBase64DecodingErrors);
        return bytes ? QVariant(*bytes) : QVariant();
    }
    if (type == QLatin1String("array") && value.isArray()) {
        QVariantList list;
        for (const QJsonValue& v : value.toArray()) {
            QVariant d = decode(v, depth + 1);
            // A damaged entry makes the containers around it invalid as well, up to the top value,
            // where load() refuses the file.
            if (!d.isValid())
                return {};
            list.append(d);
        }
        return list;
    }
    if (type == QLatin1String("dictionary") && value.isObject()) {
        QVariantMap map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            QVariant d = decode(it.value(), depth + 1);
            if (!d.isValid())
                return {};
            map.insert(it.key(), d);
        }
        return map;
    }
    return {};
}

// Compares the exact type and does not convert: a stored string "1" is no integer. A missing key
// and a value of another type both give empty.
template <typename T>
std::optional<T> typed(const std::optional<QVariant>& value, QMetaType::Type type)
{
    if (!value || value->typeId() != type)
        return std::nullopt;
    return value->value<T>();
}

} // namespace

QString VeskPreferences::standardFilePath()
{
    // Without a config directory the path is built below the home folder, whose name is decoded
    // from the raw bytes of the environment.
    auto folder = VeskAppFolders::configDirectory();
    const QString dir = folder ? *folder : QFile::decodeName(qgetenv("HOME")) + QStringLiteral("/.config/Vesk");
    return dir + QLatin1Char('/') + kFileName;
}

// Sets up the delayed write and then loads the file, so the values are there as soon as the
// constructor returns. No change signals are sent for them.
VeskPreferences::VeskPreferences(const QString& filePath, QObject* parent)
    : QObject(parent)
    , m_filePath(filePath)
    , m_writeTimer(new QTimer(this))
{
    m_writeTimer->setSingleShot(true);
    m_writeTimer->setInterval(kWriteDelayMilliseconds);
    connect(m_writeTimer, &QTimer::timeout, this, [this] {
        Writer* writer = nullptr;
        // A flush may have written everything since the timer was started; there is then no
        // snapshot, `writer` stays null and nothing is done.
        if (std::optional<Snapshot> snapshot = pendingSnapshot(&writer))
            writer->enqueue(std::move(*snapshot), QUuid::createUuid());
    });
    load();
}

// Changes still waiting for the timer are written now, as the timer ends with this object.
VeskPreferences::~VeskPreferences()
{
    (void)flush();
    // The writer calls writeSnapshot() on this object, so it is destroyed here, while the mutex
    // and the tables that function uses still exist.
    m_writer.reset();
}

QString VeskPreferences::loadErrorText() const
{
    QMutexLocker locker(&m_mutex);
    return m_loadErrorText;
}

// Takes over the state a candidate file decoded to, or leaves the table empty. A load with neither
// a state nor a refusal, as on a first start, sets no error text. The mutex is not taken because
// this runs inside the constructor, before other threads can know the object.
void VeskPreferences::load()
{
    // Judges one candidate as a whole: it gives either the complete table or an error, not a part
    // of the values.
    auto decodeDocument = [](const VeskPersistenceCandidate& candidate) -> VeskResult<QHash<QString, QVariant>> {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(candidate.data, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            return VeskError::decoding({}, candidate.url);
        const QJsonObject root = document.object();
        const QJsonValue version = root.value(QStringLiteral("version"));
        // A file from a newer version is refused, not misread.
        if (!version.isDouble() || version.toInt() != kFormatVersion)
            return VeskError::decoding({}, candidate.url);
        // Without its values object the file holds nothing we can read; an
        // empty store written over it would lose the user's settings.
        const QJsonValue storedValue = root.value(QStringLiteral("values"));
        if (!storedValue.isObject())
            return VeskError::decoding({}, candidate.url);
        QHash<QString, QVariant> values;
        const QJsonObject stored = storedValue.toObject();
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            QVariant value = decode(it.value());
            // Skipping just this key would lose it for good, because the next write replaces the
            // file with the table in memory.
            if (!value.isValid())
                return VeskError::decoding({}, candidate.url);
            values.insert(it.key(), value);
        }
        return values;
    };

    auto loaded = loadPersistedState<QHash<QString, QVariant>>(m_filePath, kMaximumFileBytes, decodeDocument);
    if (loaded.state) {
        // These values came from disk, so they count as written as well. The change count is not
        // raised, so loading by itself asks for no write.
        m_values = std::move(*loaded.state);
        m_writtenValues = m_values;
    }
    if (loaded.report.usedBackup) {
        m_loadErrorText = QStringLiteral("Your preferences file was damaged; the previous copy was used instead.");
    } else if (loaded.report.refusedExistingData) {
        // The refused files stay where they are until the first write,
        // which moves them aside instead of overwriting them.
        m_loadErrorText = QStringLiteral(
            "Your preferences could not be read, so Vesk starts with its defaults; the old file is kept beside the new one.");
    }
}

bool VeskPreferences::contains(const QString& key) const
{
    QMutexLocker locker(&m_mutex);
    return m_values.contains(key);
}

// Returns a copy made under the lock, which stays valid when another thread changes or removes the
// key.
std::optional<QVariant> VeskPreferences::value(const QString& key) const
{
    QMutexLocker locker(&m_mutex);
    auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    return *it;
}

std::optional<bool> VeskPreferences::boolValue(const QString& key) const
{
    return typed<bool>(value(key), QMetaType::Bool);
}

std::optional<qint64> VeskPreferences::integerValue(const QString& key) const
{
    return typed<qint64>(value(key), QMetaType::LongLong);
}

// A whole number is accepted as a double, so 3 stored with setInteger() reads as 3.0. The reverse
// does not hold: 3.0 stored with setDouble() gives nothing from integerValue(). Integers beyond
// 2^53 may be rounded.
std::optional<double> VeskPreferences::doubleValue(const QString& key) const
{
    const auto stored = value(key);
    if (stored && stored->typeId() == QMetaType::LongLong)
        return static_cast<double>(stored->toLongLong());
    return typed<double>(stored, QMetaType::Double);
}

std::optional<QString> VeskPreferences::stringValue(const QString& key) const
{
    return typed<QString>(value(key), QMetaType::QString);
}

std::optional<QByteArray> VeskPreferences::dataValue(const QString& key) const
{
    return typed<QByteArray>(value(key), QMetaType::QByteArray);
}

std::optional<QVariantList> VeskPreferences::arrayValue(const QString& key) const
{
    return typed<QVariantList>(value(key), QMetaType::QVariantList);
}

std::optional<QVariantMap> VeskPreferences::dictionaryValue(const QString& key) const
{
    return typed<QVariantMap>(value(key), QMetaType::QVariantMap);
}

// The single-value setters build one of the stored types directly and so skip normalized().
void VeskPreferences::setBool(const QString& key, bool value) { store(key, QVariant(value)); }
void VeskPreferences::setInteger(const QString& key, qint64 value) { store(key, QVariant::fromValue<qint64>(value)); }
void VeskPreferences::setDouble(const QString& key, double value) { store(key, QVariant(value)); }
void VeskPreferences::setString(const QString& key, const QString& value) { store(key, QVariant(value)); }
void VeskPreferences::setData(const QString& key, const QByteArray& value) { store(key, QVariant(value)); }
// A list or map can hold entries of any type, so these two go through setValue(). A refused one
// leaves the stored value as it was.
void VeskPreferences::setArray(const QString& key, const QVariantList& value) { (void)setValue(key, value); }
void VeskPreferences::setDictionary(const QString& key, const QVariantMap& value) { (void)setValue(key, value); }

// False means the value cannot be stored and nothing changed; true is also returned when the same
// value was there already.
bool VeskPreferences::setValue(const QString& key, const QVariant& value)
{
    QVariant n = normalized(value);
    if (!n.isValid())
        return false;
    store(key, std::move(n));
    return true;
}

void VeskPreferences::remove(const QString& key)
{
    store(key, std::nullopt);
}

// Stores a group of values together, where an empty optional removes its key. All are normalized
// before the first is stored, so one that is refused leaves the whole table untouched.
bool VeskPreferences::setValues(const QList<QPair<QString, std::optional<QVariant>>>& values)
{
    QList<QPair<QString, std::optional<QVariant>>> normalizedValues;
    for (const auto& [key, value] : values) {
        if (!value) {
            normalizedValues.append({key, std::nullopt});
            continue;
        }
        QVariant n = normalized(*value);
        if (!n.isValid())
            return false;
        normalizedValues.append({key, std::move(n)});
    }
    // A single call keeps the group under one lock, so a snapshot holds either all of it or none.
    storeAll(normalizedValues);
    return true;
}

void VeskPreferences::store(const QString& key, std::optional<QVariant> value)
{
    storeAll({{key, std::move(value)}});
}

// All setters end here. Pairs are applied in order, so for a key given twice the last one wins.
// Removing a missing key or storing an equal value is no change, and a call without changes causes
// neither a write nor a signal.
void VeskPreferences::storeAll(const QList<QPair<QString, std::optional<QVariant>>>& values)
{
    QStringList changed;
    {
        QMutexLocker locker(&m_mutex);
        for (const auto& [key, value] : values) {
            auto it = m_values.find(key);
            const bool present = it != m_values.end();
            if (!value) {
                if (!present)
                    continue;
                m_values.erase(it);
            } else {
                // The types are compared too because QVariant finds the integer 1 equal to the
                // double 1.0; without this, such a change of type would be lost.
                if (present && it->typeId() == value->typeId() && *it == *value)
                    continue;
                m_values.insert(key, *value);
            }
            changed.append(key);
        }
        if (changed.isEmpty())
            return;
        // Raised once for the whole call and under the same lock as the table, so a count always
        // belongs to one exact state of the values.
        ++m_changeCount;
    }
    scheduleWrite();
    for (const QString& key : std::as_const(changed))
        Q_EMIT valueChanged(key);
}

// A QTimer must be started in its own thread, while setters may run in another, so the start is
// queued to this object's thread. A running timer is not started again, so steady changes cannot
// put off the write: changes at 0 and 200 ms are both written at about 250 ms, and one at 300 ms
// starts a new delay.
void VeskPreferences::scheduleWrite()
{
    QMetaObject::invokeMethod(this, [this] {
        if (!m_writeTimer->isActive())
            m_writeTimer->start();
    }, Qt::QueuedConnection);
}

// Writes pending changes before it returns and tells how that went. With nothing pending it
// succeeds at once; a failed write counts as pending, so it is tried again here.
VeskStatus VeskPreferences::flush()
{
    Writer* writer = nullptr;
    std::optional<Snapshot> snapshot = pendingSnapshot(&writer);
    if (!snapshot)
        return {};
    if (writer->writeSynchronously(std::move(*snapshot), QUuid::createUuid()))
        return {};
    QMutexLocker locker(&m_mutex);
    return m_lastWriteStatus;
}

// With nothing pending, `done` is called directly, before this returns; otherwise it is called
// later from the application's event loop. Callers must be ready for both.
void VeskPreferences::flushInBackground(std::function<void(bool written)> done)
{
    Writer* writer = nullptr;
    std::optional<Snapshot> snapshot = pendingSnapshot(&writer);
    if (!snapshot) {
        QMutexLocker locker(&m_mutex);
        const bool written = m_lastWriteStatus.ok();
        // Released before the call because `done` may use this object again, which would need the
        // same mutex.
        locker.unlock();
        done(written);
        return;
    }
    writer->enqueue(std::move(*snapshot), QUuid::createUuid());
    // A newer snapshot handed over meanwhile holds these changes too: the
    // last write then tells for both.
    QPointer<VeskPreferences> self(this);
    // The result is passed on to the application object's thread, and `self` is looked at only
    // there. If the preferences are gone by then, `done` is not called.
    writer->afterQueuedWrites([self, done = std::move(done)](bool succeeded) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, done, succeeded] {
            if (self)
                done(succeeded);
        }, Qt::QueuedConnection);
    });
}

// Gives a copy of the table with its change count, or nothing when that count is already written.
// `writer` is set only together with a snapshot. Taking one does not mark the changes as written,
// so a second call before the write ends gets them again.
std::optional<VeskPreferences::Snapshot> VeskPreferences::pendingSnapshot(Writer** writer)
{
    QMutexLocker locker(&m_mutex);
    if (m_changeCount == m_writtenCount)
        return std::nullopt;
    // Created on first need, under the lock, so that two threads flushing at once share one
    // writer.
    if (!m_writer)
        m_writer = std::make_unique<Writer>([this](const Snapshot& snapshot) { return writeSnapshot(snapshot); });
    *writer = m_writer.get();
    return Snapshot{m_values, m_changeCount};
}

// Called by the writer. It encodes and writes from the snapshot without holding the mutex, so
// reading and setting values need not wait for the disk; the lock is taken only to record the
// result.
VeskStatus VeskPreferences::writeSnapshot(const Snapshot& snapshot)
{
    QJsonObject values;
    for (auto it = snapshot.values.cbegin(); it != snapshot.values.cend(); ++it)
        values.insert(it.key(), encode(it.value()));
    QJsonObject root;
    root.insert(QStringLiteral("version"), kFormatVersion);
    root.insert(QStringLiteral("values"), values);
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    VeskStatus status = VeskAtomicPersistence::write(bytes, m_filePath, kMaximumFileBytes);
    {
        QMutexLocker locker(&m_mutex);
        // An older snapshot must not set the written count back. The snapshot's own count is
        // recorded, not the current one: if 5 is written while the table is at 7, two changes
        // remain pending.
        if (status && snapshot.changeCount >= m_writtenCount) {
            m_writtenCount = snapshot.changeCount;
            m_writtenValues = snapshot.values;
        }
        // Kept for failures as well, since flush() and flushInBackground() report it.
        m_lastWriteStatus = status;
    }
    if (status)
        Q_EMIT valuesWritten();
    return status;
}

// The value as last loaded or successfully written. It differs from value() while a change waits
// for its write or after a write has failed.
std::optional<QVariant> VeskPreferences::writtenValue(const QString& key) const
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_writtenValues.constFind(key);
    if (it == m_writtenValues.cend())
        return std::nullopt;
    return *it;
}

} // namespace vesk

#include "moc_VeskPreferences.cpp"
