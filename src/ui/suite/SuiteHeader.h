#pragma once

#include "ui/common/UtilityWindowOpener.h"

#include <QWidget>

class QPushButton;

namespace vesk {

// The suite window's header: its symbol, title and scope, and the buttons
// that open the album art wall and the quick controller. A button is
// enabled only while the presenter has a window for it, as the main menu's
// items are.
class SuiteHeader : public QWidget {
    Q_OBJECT
public:
    static const QString kAlbumArtWallKey;
    static const QString kQuickControllerKey;

    explicit SuiteHeader(UtilityWindowOpener opener, QWidget* parent = nullptr);

    QPushButton* albumArtWallButton() const { return m_albumArtWall; }
    QPushButton* quickControllerButton() const { return m_quickController; }
    // Enables the buttons by what the presenter can open now.
    void refreshButtons();

private:
    UtilityWindowOpener m_opener;
    QPushButton* m_albumArtWall = nullptr;
    QPushButton* m_quickController = nullptr;
};

} // namespace vesk
