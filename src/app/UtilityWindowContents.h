#pragma once

#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace vesk {

struct WindowContext;

// Builds a utility window's content from what the context names, taking
// only the objects that window needs; the window takes ownership. Called
// only when the window is not open yet.
using UtilityWindowContentFactory = std::function<QWidget*(const WindowContext&)>;

// One kind of utility window: its fixed key, title and requested size in
// device-independent pixels, and what fills it. A kind whose content does
// not exist yet has no factory; the menu item that would open it is
// disabled.
struct UtilityWindowKind {
    QString key;
    QString title;
    int width = 0;
    int height = 0;
    UtilityWindowContentFactory content;
};

namespace UtilityWindowKeys {
inline const QString about = QStringLiteral("about");
inline const QString help = QStringLiteral("help");
inline const QString libraryManager = QStringLiteral("library-manager");
inline const QString internetRadio = QStringLiteral("internet-radio");
inline const QString podcasts = QStringLiteral("podcasts");
inline const QString libraryExport = QStringLiteral("library-export");
inline const QString professionalSuite = QStringLiteral("professional-suite");
inline const QString advancedAudio = QStringLiteral("advanced-audio");
inline const QString audioConverter = QStringLiteral("audio-converter");
inline const QString globalHotKeys = QStringLiteral("global-hotkeys");
inline const QString miniPlayer = QStringLiteral("mini-player");
inline const QString quickController = QStringLiteral("quick-controller");
inline const QString albumArtWall = QStringLiteral("album-art-wall");
} // namespace UtilityWindowKeys

// Every utility window, one entry per key. This table is the one place where
// a window's content is tied to its key: a new window's content goes into
// its entry's factory in UtilityWindowContents.cpp.
const QList<UtilityWindowKind>& utilityWindowKinds();
// The entry for `key`; null for a key that is not in the table.
const UtilityWindowKind* utilityWindowKind(const QString& key);

} // namespace vesk
