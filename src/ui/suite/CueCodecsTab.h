/*
 * Declares a widget that keeps its state in three optionals, one for a CUE sheet and two for a DSD
 * file's info and URL, beside pointers to its controls. The file actions take no path, because
 * paths come through the chooser given to the constructor. Redrawing is split into buttons, sheet
 * and DSD rows, so a change to one optional need not rebuild the rest.
 */
#pragma once

#include "ui/panels/FilePanel.h"

#include "core/VeskCueSheet.h"
#include "dsd/VeskDSDFileInfo.h"

#include <QUrl>
#include <QWidget>

#include <optional>

// Only pointers to these Qt classes appear below, so a source that calls methods on the returned
// controls must include their headers itself.
class QAbstractButton;
class QFormLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace vesk {

class AppState;
class VeskProfessionalSuiteStore;

// The CUE & Codecs tab: a CUE sheet to inspect and hand to the queue, a
// decode through the FFmpeg helper, and a DSF/DFF file to inspect and write
// out as PCM or as a DoP carrier. Each file action asks for its files in
// panels first; a cancelled panel starts nothing.
class CueCodecsTab : public QWidget {
    Q_OBJECT
public:
    CueCodecsTab(AppState& appState, VeskProfessionalSuiteStore& store, FileChooser chooser, QWidget* parent = nullptr);

    // The three state accessors return references into the tab, so they show later changes and
    // must not be kept beyond its life. An empty optional means nothing is held.
    const std::optional<VeskCueSheet>& cueSheet() const { return m_cueSheet; }
    const std::optional<VeskDSDFileInfo>& dsdInfo() const { return m_dsdInfo; }
    const std::optional<QUrl>& dsdURL() const { return m_dsdURL; }

    void openCueSheet();
    void decodeWithExtendedCodec();
    void inspectDSDFile();
    void convertDSDToPCM();
    void exportDSDAsDoP();
    void loadCueSheetIntoQueue(bool replace);

    // These accessors hand out the live controls, not copies, so whatever a caller does to one
    // happens in the tab itself.
    QPushButton* openCueButton() const { return m_openCue; }
    QPushButton* replaceQueueButton() const { return m_replaceQueue; }
    QPushButton* addToQueueButton() const { return m_addToQueue; }
    QPushButton* decodeButton() const { return m_decode; }
    QPushButton* inspectButton() const { return m_inspect; }
    QPushButton* convertButton() const { return m_convert; }
    QPushButton* exportButton() const { return m_export; }
    QAbstractButton* pcmModeButton() const { return m_pcmMode; }
    QAbstractButton* dopModeButton() const { return m_dopMode; }
    QListWidget* trackList() const { return m_tracks; }
    QLabel* sheetHeading() const { return m_heading; }
    QLabel* sheetPerformer() const { return m_performer; }
    QWidget* dsdInfoRows() const { return m_dsdRows; }

private:
    QWidget* buildCuePane();
    QWidget* buildCodecPane();
    void refreshButtons();
    void refreshSheet();
    void refreshDSDInfo();
    std::optional<QUrl> chooseOne(const FilePanelSettings& settings);

    // Both are held by reference, so the app state and the store must outlive the tab.
    AppState& m_appState;
    VeskProfessionalSuiteStore& m_store;
    FileChooser m_chooser;
    std::optional<VeskCueSheet> m_cueSheet;
    std::optional<VeskDSDFileInfo> m_dsdInfo;
    std::optional<QUrl> m_dsdURL;

    QPushButton* m_openCue = nullptr;
    QPushButton* m_replaceQueue = nullptr;
    QPushButton* m_addToQueue = nullptr;
    QStackedWidget* m_sheetStack = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_performer = nullptr;
    QListWidget* m_tracks = nullptr;
    QPushButton* m_decode = nullptr;
    QPushButton* m_inspect = nullptr;
    QPushButton* m_convert = nullptr;
    QPushButton* m_export = nullptr;
    QAbstractButton* m_pcmMode = nullptr;
    QAbstractButton* m_dopMode = nullptr;
    QWidget* m_dsdRows = nullptr;
    QFormLayout* m_dsdForm = nullptr;
};

} // namespace vesk
