#pragma once

#include "state/hotkeys/GlobalHotKeyBinding.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class QTimer;

namespace vesk {

class VeskPreferences;

using GlobalHotKeyMessages = QHash<GlobalHotKeyAction, QString>;

// The fourteen hot-key bindings, kept in the preferences. Edits are saved
// 0.2 s after the last of a burst (one write naming every action changed in
// it); a reset saves at once. After every save the registrar hears which
// actions changed, and it writes back per-action problems, which the
// settings window shows. Main thread only.
class GlobalHotKeySettingsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(quint64 resetGeneration READ resetGeneration NOTIFY resetGenerationChanged)

public:
    inline static const QString kPreferenceKey = QStringLiteral("com.quenmar.audio.global-hotkeys.v1");
    // A stored value longer than this is not decoded.
    static constexpr qsizetype kMaxStoredBytes = 131072;
    static constexpr int kCommitDelayMs = 200;
    static constexpr qint64 kStoredVersion = 1;

    // Loads the bindings from `preferences`, which must outlive the store;
    // an absent, oversized, undecodable or other-version value gives the
    // factory defaults. Nothing is written while loading.
    explicit GlobalHotKeySettingsStore(VeskPreferences& preferences, QObject* parent = nullptr);
    ~GlobalHotKeySettingsStore() override;

    // One per action, in the order of the actions.
    const QList<GlobalHotKeyBinding>& bindings() const { return m_bindings; }
    GlobalHotKeyBinding binding(GlobalHotKeyAction action) const;

    // Replaces the binding of its action (modifiers reduced to the four
    // modifier bits) and schedules a save. A key outside the key table, or a
    // binding equal to the current one, changes nothing.
    void update(GlobalHotKeyBinding binding);
    // Puts back the factory defaults, advances the reset generation and
    // saves at once, naming all fourteen actions.
    void resetToDefaults();
    // Saves a scheduled change now; nothing when none is waiting.
    void flushPendingCommit();
    bool hasPendingCommit() const { return !m_pendingChangedActions.isEmpty(); }

    // Per-action problems from the registrar; an action without a problem
    // has no entry. Publishing an equal map signals nothing.
    const GlobalHotKeyMessages& registrationMessages() const { return m_registrationMessages; }
    void setRegistrationMessages(const GlobalHotKeyMessages& messages);
    // Set by the registrar when hot keys cannot work at all here (no X11
    // display); the settings window shows it above the list.
    const std::optional<QString>& unavailableMessage() const { return m_unavailableMessage; }
    void setUnavailableMessage(const std::optional<QString>& message);

    quint64 resetGeneration() const { return m_resetGeneration; }

    // Called after every save with the actions it names, whether or not the
    // write succeeded. The registrar sets it; one callback at a time.
    std::function<void(const QSet<GlobalHotKeyAction>&)> onBindingsChanged;

    // The stored form of `bindings`: {"version":1,"bindings":[…]}.
    static QByteArray encode(const QList<GlobalHotKeyBinding>& bindings);
    // The bindings a stored value gives: the stored ones merged over the
    // factory defaults, or the defaults alone when the value cannot be used.
    static QList<GlobalHotKeyBinding> decode(const std::optional<QByteArray>& stored);

Q_SIGNALS:
    void registrationMessagesChanged();
    void resetGenerationChanged();
    void unavailableMessageChanged();

private:
    void scheduleCommit(GlobalHotKeyAction action);
    void commitPendingChanges();
    void save(const QSet<GlobalHotKeyAction>& changed);

    VeskPreferences& m_preferences;
    QList<GlobalHotKeyBinding> m_bindings;
    GlobalHotKeyMessages m_registrationMessages;
    std::optional<QString> m_unavailableMessage;
    quint64 m_resetGeneration = 0;
    QTimer* m_commitTimer = nullptr;
    QSet<GlobalHotKeyAction> m_pendingChangedActions;
};

} // namespace vesk
