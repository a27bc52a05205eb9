#pragma once

#include "ui/panels/FilePanel.h"

#include "devicesync/VeskDeviceSyncEncoding.h"
#include "devicesync/VeskDeviceSyncPreview.h"
#include "organize/VeskOrganizationPreview.h"

#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace vesk {

class MusicLibraryStore;
class VeskProfessionalSuiteStore;

// The Organize & Sync tab: a plan and a run of the library's files into a
// template layout, its undo from a manifest, an audit for missing files and
// decoded-audio duplicates, and a plan and a run of a sync to a mounted
// volume. Every action works on the whole library and asks for its place
// in a panel first; a cancelled panel starts nothing and records nothing.
// A shown plan goes as soon as a setting it was made with changes.
class OrganizeSyncTab : public QWidget {
    Q_OBJECT
public:
    // The writable removable volumes, in the system's order.
    using VolumeLister = std::function<QStringList()>;

    OrganizeSyncTab(const MusicLibraryStore& library, VeskProfessionalSuiteStore& store, FileChooser chooser,
        VolumeLister volumes = {}, QWidget* parent = nullptr);

    const std::optional<VeskOrganizationPreview>& organizationPreview() const { return m_organizationPreview; }
    const std::optional<VeskDeviceSyncPreview>& syncPreview() const { return m_syncPreview; }

    void previewOrganization();
    void organizeLibrary();
    void undoOrganization();
    void auditLibrary();
    void previewSync();
    void synchronizeLibrary();

    QLineEdit* templateField() const { return m_template; }
    QCheckBox* moveToggle() const { return m_move; }
    QComboBox* encodingPicker() const { return m_encoding; }
    QCheckBox* deleteToggle() const { return m_delete; }
    QPushButton* previewPlanButton() const { return m_previewPlan; }
    QPushButton* organizeButton() const { return m_organize; }
    QPushButton* undoButton() const { return m_undo; }
    QPushButton* auditButton() const { return m_audit; }
    QPushButton* previewSyncButton() const { return m_previewSync; }
    QPushButton* synchronizeButton() const { return m_synchronize; }
    QWidget* organizationPlanBlock() const { return m_organizationPlan; }
    QWidget* syncPlanBlock() const { return m_syncPlan; }
    QList<QLabel*> organizationPlanLines() const;
    QList<QLabel*> syncPlanLines() const;

private:
    QWidget* buildOrganizationPane();
    QWidget* buildSyncPane();
    void refreshButtons();
    void refreshOrganizationPlan();
    void refreshSyncPlan();
    std::optional<QString> chooseFolder(bool startAtVolume);

    const MusicLibraryStore& m_library;
    VeskProfessionalSuiteStore& m_store;
    FileChooser m_chooser;
    VolumeLister m_volumes;
    std::optional<VeskOrganizationPreview> m_organizationPreview;
    std::optional<VeskDeviceSyncPreview> m_syncPreview;

    QLineEdit* m_template = nullptr;
    QCheckBox* m_move = nullptr;
    QComboBox* m_encoding = nullptr;
    QCheckBox* m_delete = nullptr;
    QPushButton* m_previewPlan = nullptr;
    QPushButton* m_organize = nullptr;
    QPushButton* m_undo = nullptr;
    QPushButton* m_audit = nullptr;
    QPushButton* m_previewSync = nullptr;
    QPushButton* m_synchronize = nullptr;
    QWidget* m_organizationPlan = nullptr;
    QVBoxLayout* m_organizationPlanLayout = nullptr;
    QWidget* m_syncPlan = nullptr;
    QVBoxLayout* m_syncPlanLayout = nullptr;
};

} // namespace vesk
