/*
 * Shows one shortcut binding as a row of controls and sends each change to the settings store. A
 * control's handler copies m_binding, alters one part and passes the copy to edit, which stores
 * it, redraws the row through showBinding and then updates the store. Drawing must not feed back
 * into editing, so showBinding sets the controls without letting their signals out. Messages come
 * from outside through setMessage and leave the binding alone.
 */
#include "ui/hotkeys/GlobalHotKeyShortcutRow.h"

#include "ui/hotkeys/GlobalHotKeyKeyPopUp.h"
#include "ui/common/PanelColors.h"
#include "ui/common/SecondaryText.h"

#include "state/hotkeys/GlobalHotKeySettingsStore.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace vesk {

namespace {

struct ModifierBox {
    const char* title;
    quint32 mask;
};

// The position in this table is also the index into m_modifiers, in the constructor as in
// showBinding, so both must keep the same order and length.
constexpr ModifierBox kModifierBoxes[4] = {
    {"Ctrl", GlobalHotKeyBinding::kControlMask},
    {"Alt", GlobalHotKeyBinding::kAltMask},
    {"Shift", GlobalHotKeyBinding::kShiftMask},
    {"Super", GlobalHotKeyBinding::kSuperMask},
};

} // namespace

GlobalHotKeyShortcutRow::GlobalHotKeyShortcutRow(GlobalHotKeyAction action, GlobalHotKeySettingsStore& settings,
    QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_binding(settings.binding(action))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(8);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(12);
    column->addLayout(controls);

    m_enabled = new QCheckBox(this);
    m_enabled->setAccessibleName(title(action));
    m_enabled->setToolTip(QStringLiteral("Enabled"));
    // The handler works on a copy because edit compares it with m_binding; changing m_binding
    // directly would make every edit look like no change.
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        GlobalHotKeyBinding changed = m_binding;
        changed.isEnabled = on;
        edit(changed);
    });
    controls->addWidget(m_enabled);

    auto* name = new QLabel(title(action), this);
    name->setFixedWidth(kTitleWidth);
    controls->addWidget(name);

    m_key = new GlobalHotKeyKeyPopUp(m_binding.keyCode, this);
    m_key->setFixedWidth(kKeyWidth);
    m_key->setAccessibleName(title(action) + QStringLiteral(" key"));
    connect(m_key, &GlobalHotKeyKeyPopUp::selectionChanged, this, [this](quint32 keyCode) {
        GlobalHotKeyBinding changed = m_binding;
        changed.keyCode = keyCode;
        edit(changed);
    });
    controls->addWidget(m_key);

    for (int i = 0; i < 4; ++i) {
        // Captured by value below, so each box keeps its own bit after the loop has moved on.
        const quint32 mask = kModifierBoxes[i].mask;
        m_modifiers[i] = new QCheckBox(QString::fromLatin1(kModifierBoxes[i].title), this);
        connect(m_modifiers[i], &QCheckBox::toggled, this, [this, mask](bool on) {
            GlobalHotKeyBinding changed = m_binding;
            // Touches this box's bit alone: with modifiers 0101 and mask 0100 in binary, switching
            // off gives 0001 and switching on again gives 0101.
            changed.modifiers = on ? (changed.modifiers | mask) : (changed.modifiers & ~mask);
            edit(changed);
        });
        controls->addWidget(m_modifiers[i]);
    }
    controls->addStretch(1);

    m_shortcut = new QLabel(this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A monospaced face runs wider than the body face at one size.
    mono.setPointSizeF(font().pointSizeF() * 0.9);
    m_shortcut->setFont(mono);
    m_shortcut->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    controls->addWidget(m_shortcut);

    m_message = new QLabel(this);
    m_message->setWordWrap(true);
    m_message->setContentsMargins(kMessageIndent, 0, 0, 0);
    QFont caption = font();
    caption.setPointSizeF(font().pointSizeF() * 0.9);
    m_message->setFont(caption);
    m_message->hide();
    column->addWidget(m_message);

    applyColors();
    // Comes last because it writes to the controls and the shortcut label, which must all exist by
    // then.
    showBinding();
}

void GlobalHotKeyShortcutRow::setMessage(const QString& message)
{
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
}

// An unchanged binding ends here and causes no store update. Otherwise the row is redrawn before
// the store hears of the edit, so the row already shows the new binding if the store reacts at
// once.
void GlobalHotKeyShortcutRow::edit(const GlobalHotKeyBinding& changed)
{
    if (changed == m_binding)
        return;
    m_binding = changed;
    showBinding();
    m_settings.update(m_binding);
}

void GlobalHotKeyShortcutRow::showBinding()
{
    {
        // Without the blocker, setChecked would emit toggled and run the edit handler in the
        // middle of a redraw.
        const QSignalBlocker blocker(m_enabled);
        m_enabled->setChecked(m_binding.isEnabled);
    }
    // Needs no blocker here: the pop-up blocks its own signals and announces only a user's choice.
    m_key->setSelection(m_binding.keyCode);
    m_key->setEnabled(m_binding.isEnabled);
    for (int i = 0; i < 4; ++i) {
        const QSignalBlocker blocker(m_modifiers[i]);
        m_modifiers[i]->setChecked((m_binding.modifiers & kModifierBoxes[i].mask) != 0);
        // Switching a shortcut off greys out its key and modifiers but keeps their values, so
        // switching it on again brings the same combination back.
        m_modifiers[i]->setEnabled(m_binding.isEnabled);
    }
    // The text has to be set before the width is measured. With a minimum of 110, a hint of 80
    // leaves 110 and a hint of 140 raises it to 140.
    m_shortcut->setText(m_binding.displayText());
    // Never cut: a long combination widens the row, and the list scrolls.
    m_shortcut->setMinimumWidth(std::max(kShortcutWidth, m_shortcut->sizeHint().width()));
}

void GlobalHotKeyShortcutRow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QWidget::changeEvent(event);
}

void GlobalHotKeyShortcutRow::applyColors()
{
    QPalette secondary = m_shortcut->palette();
    secondary.setColor(QPalette::WindowText, secondaryTextColor(palette()));
    m_shortcut->setPalette(secondary);
    // There is no palette role for a problem; the conversion windows' red,
    // which reads on the window's own background, light or dark.
    QPalette problem = m_message->palette();
    problem.setColor(QPalette::WindowText, statusToneColor(StatusTone::failure, palette(), StatusToneShades::conversion));
    m_message->setPalette(problem);
}

} // namespace vesk

#include "moc_GlobalHotKeyShortcutRow.cpp"
