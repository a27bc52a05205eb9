/*
 * Loads the shortcut bindings from the preferences, keeps them in memory and writes them back
 * after edits. An edit changes the list at once, records its action as pending and restarts a
 * timer; the timeout or flushPendingCommit() then empties the pending set and saves. Every save
 * writes the whole list first and then passes the changed actions to the callback. Loading yields
 * exactly one binding per action in factory order, and the other methods count on that.
 */
#include "state/hotkeys/GlobalHotKeySettingsStore.h"

#include "state/hotkeys/GlobalHotKeyKeyOption.h"

#include "platform/VeskPreferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimer>

#include <cmath>
#include <limits>

namespace vesk {

namespace {

// A JSON number that is a whole number from 0 to 2^32 - 1.
std::optional<quint32> unsigned32(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Written as a negated comparison so that NaN would fail too. 4294967295 passes; 4294967296,
    // -1 and 1.5 do not.
    if (!(number >= 0) || number > double(std::numeric_limits<quint32>::max()) || std::floor(number) != number)
        return std::nullopt;
    return quint32(number);
}

// One stored binding object, with its four required keys of the right
// types; none when anything is missing or mistyped.
std::optional<GlobalHotKeyBinding> decodeBinding(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue action = object.value(QLatin1String("action"));
    const QJsonValue enabled = object.value(QLatin1String("isEnabled"));
    if (!action.isString() || !enabled.isBool())
        return std::nullopt;
    const std::optional<GlobalHotKeyAction> known = globalHotKeyActionFromRawValue(action.toString());
    // A missing key reads as an undefined value, which is not a number, so it is refused like a
    // mistyped one.
    const std::optional<quint32> keyCode = unsigned32(object.value(QLatin1String("keyCode")));
    const std::optional<quint32> modifiers = unsigned32(object.value(QLatin1String("modifiers")));
    if (!known || !keyCode || !modifiers)
        return std::nullopt;
    // The key code and modifiers are passed on as stored; decode() checks them against the key
    // table and the modifier mask. An unknown key therefore costs only its own entry, while a
    // malformed entry rejects the whole value.
    return GlobalHotKeyBinding{*known, enabled.toBool(), *keyCode, *modifiers};
}

} // namespace

GlobalHotKeySettingsStore::GlobalHotKeySettingsStore(VeskPreferences& preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_bindings(decode(preferences.dataValue(kPreferenceKey)))
    , m_commitTimer(new QTimer(this))
{
    // The timer dies with the store, so a save scheduled for a store that
    // is gone never runs.
    m_commitTimer->setSingleShot(true);
    // Qt's default coarse timer may be off by about 5 percent; the precise type aims for
    // millisecond accuracy.
    m_commitTimer->setTimerType(Qt::PreciseTimer);
    m_commitTimer->setInterval(kCommitDelayMs);
    connect(m_commitTimer, &QTimer::timeout, this, &GlobalHotKeySettingsStore::commitPendingChanges);
}

// Destruction doesn't save a waiting edit, so an owner that wants to keep it must call
// flushPendingCommit() first.
GlobalHotKeySettingsStore::~GlobalHotKeySettingsStore() = default;

GlobalHotKeyBinding GlobalHotKeySettingsStore::binding(GlobalHotKeyAction action) const
{
    for (const GlobalHotKeyBinding& binding : m_bindings) {
        if (binding.action == action)
            return binding;
    }
    return GlobalHotKeyBinding::factoryDefault(action);
}

void GlobalHotKeySettingsStore::update(GlobalHotKeyBinding binding)
{
    if (!GlobalHotKeyKeyOption::isSelectable(binding.keyCode))
        return;
    const auto stored = std::find_if(m_bindings.begin(), m_bindings.end(),
        [&](const GlobalHotKeyBinding& candidate) { return candidate.action == binding.action; });
    if (stored == m_bindings.end())
        return;
    // Masked before the comparison, so a binding that differs only in other bits counts as
    // unchanged: 4097 becomes 4096, plain Ctrl.
    binding.modifiers &= GlobalHotKeyBinding::kModifierMask;
    if (*stored == binding)
        return;
    *stored = binding;
    scheduleCommit(binding.action);
}

void GlobalHotKeySettingsStore::resetToDefaults()
{
    // The reset saves every action itself, so a waiting commit is dropped; otherwise its actions
    // would be saved and announced a second time.
    m_commitTimer->stop();
    m_pendingChangedActions.clear();
    m_bindings = GlobalHotKeyBinding::factoryDefaults();
    // Wraps to 1 rather than 0, so 0 keeps meaning that this store has not been reset.
    m_resetGeneration = m_resetGeneration == std::numeric_limits<quint64>::max() ? 1 : m_resetGeneration + 1;
    // Handlers of this signal already read the defaults from bindings(), but the preferences still
    // hold the old value until save() below.
    Q_EMIT resetGenerationChanged();
    const QList<GlobalHotKeyAction>& all = allGlobalHotKeyActions();
    save(QSet<GlobalHotKeyAction>(all.begin(), all.end()));
}

void GlobalHotKeySettingsStore::flushPendingCommit()
{
    if (m_pendingChangedActions.isEmpty())
        return;
    // Without this the timer would still fire later, although it would then find an empty set.
    m_commitTimer->stop();
    commitPendingChanges();
}

void GlobalHotKeySettingsStore::setRegistrationMessages(const GlobalHotKeyMessages& messages)
{
    if (messages == m_registrationMessages)
        return;
    m_registrationMessages = messages;
    Q_EMIT registrationMessagesChanged();
}

void GlobalHotKeySettingsStore::setUnavailableMessage(const std::optional<QString>& message)
{
    if (message == m_unavailableMessage)
        return;
    m_unavailableMessage = message;
    Q_EMIT unavailableMessageChanged();
}

void GlobalHotKeySettingsStore::scheduleCommit(GlobalHotKeyAction action)
{
    m_pendingChangedActions.insert(action);
    m_commitTimer->start();  // restarts: the save follows the last edit
}

void GlobalHotKeySettingsStore::commitPendingChanges()
{
    // The set is emptied before saving, so an update() made from inside the callback starts a new
    // pending set with its own timer run instead of being lost.
    const QSet<GlobalHotKeyAction> changed = std::exchange(m_pendingChangedActions, {});
    if (!changed.isEmpty())
        save(changed);
}

void GlobalHotKeySettingsStore::save(const QSet<GlobalHotKeyAction>& changed)
{
    // The changed set doesn't limit what is written; it only tells the callback what to look at.
    m_preferences.setData(kPreferenceKey, encode(m_bindings));
    if (onBindingsChanged)
        onBindingsChanged(changed);
}

QByteArray GlobalHotKeySettingsStore::encode(const QList<GlobalHotKeyBinding>& bindings)
{
    // Written by hand so the keys keep this order (a QJsonObject sorts them).
    QByteArray json = "{\"version\":" + QByteArray::number(kStoredVersion) + ",\"bindings\":[";
    for (qsizetype i = 0; i < bindings.size(); ++i) {
        const GlobalHotKeyBinding& binding = bindings[i];
        if (i > 0)
            json += ',';
        // Nothing is escaped, which works because raw values consist of ASCII letters and digits.
        // The default for playPause is written with key code 49 and modifiers 2304 (2048 for Alt
        // plus 256 for Super).
        json += "{\"action\":\"" + rawValue(binding.action).toLatin1() + "\",\"isEnabled\":"
            + (binding.isEnabled ? "true" : "false") + ",\"keyCode\":" + QByteArray::number(binding.keyCode)
            + ",\"modifiers\":" + QByteArray::number(binding.modifiers) + '}';
    }
    json += "]}";
    return json;
}

QList<GlobalHotKeyBinding> GlobalHotKeySettingsStore::decode(const std::optional<QByteArray>& stored)
{
    const QList<GlobalHotKeyBinding>& defaults = GlobalHotKeyBinding::factoryDefaults();
    // The size is checked before parsing, so an oversized value costs no parsing work.
    if (!stored || stored->size() > kMaxStoredBytes)
        return defaults;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*stored, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return defaults;
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(QLatin1String("version"));
    const QJsonValue storedBindings = root.value(QLatin1String("bindings"));
    if (!version.isDouble() || !storedBindings.isArray())
        return defaults;

    // The whole value is decoded before any of it is used: one bad entry
    // makes all of it unusable.
    QList<GlobalHotKeyBinding> decoded;
    for (const QJsonValue& entry : storedBindings.toArray()) {
        const std::optional<GlobalHotKeyBinding> binding = decodeBinding(entry);
        if (!binding)
            return defaults;
        decoded.append(*binding);
    }
    if (version.toDouble() != double(kStoredVersion))
        return defaults;

    QHash<GlobalHotKeyAction, GlobalHotKeyBinding> taken;
    for (GlobalHotKeyBinding binding : decoded) {
        // The first usable entry for an action wins. An entry with an unknown key is skipped
        // without claiming its action, so a later entry for the same action can still count.
        if (taken.contains(binding.action) || !GlobalHotKeyKeyOption::isSelectable(binding.keyCode))
            continue;
        binding.modifiers &= GlobalHotKeyBinding::kModifierMask;
        taken.insert(binding.action, binding);
    }
    // Walking the defaults gives the result their order whatever the stored order was, and fills
    // in actions without a usable entry. An empty stored list thus gives the plain defaults.
    QList<GlobalHotKeyBinding> merged;
    for (const GlobalHotKeyBinding& fallback : defaults)
        merged.append(taken.value(fallback.action, fallback));
    return merged;
}

} // namespace vesk

#include "moc_GlobalHotKeySettingsStore.cpp"
