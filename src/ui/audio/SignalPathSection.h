#pragma once

#include "ui/audio/AudioSectionBox.h"

#include <QList>

class QLabel;

namespace vesk {

class AdvancedAudioSettingsStore;
class AppState;

// The "Current Signal Path" section: the numbered steps of what the current
// settings ask for, and the direct-path note when it applies. Read-only;
// rebuilt from the settings and the chosen output whenever either changes.
class SignalPathSection : public AudioSectionBox {
    Q_OBJECT
public:
    SignalPathSection(AppState& state, AdvancedAudioSettingsStore& settings, QWidget* parent = nullptr);

    // The texts of the steps shown, each "<number> <text>", top to bottom.
    QStringList shownSteps() const;
    QLabel* note() const { return m_note; }

private:
    void showSummary();

    AppState& m_state;
    AdvancedAudioSettingsStore& m_settings;
    // One row per step number 1 ... 7, hidden when the step is not shown.
    QList<QWidget*> m_rows;
    QList<QLabel*> m_texts;
    QLabel* m_note = nullptr;
};

} // namespace vesk
