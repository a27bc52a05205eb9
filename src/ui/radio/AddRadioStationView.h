#pragma once

#include "ui/radio/AddRadioStationForm.h"

#include "core/VeskOperationSlot.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace vesk {

class RadioRemotePlaylistResolver;

// The sheet in which the user adds one station: by its stream address, or
// by the address of an .m3u or .pls playlist, which is fetched and its first
// stream taken. Modal to its window; nothing is added when it closes any
// other way than through Add.
class AddRadioStationView : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 520;

    using OnAdd = std::function<void(const InternetRadioStation&)>;
    AddRadioStationView(const RadioRemotePlaylistResolver& resolver, OnAdd onAdd, QWidget* parent = nullptr);
    ~AddRadioStationView() override;

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* streamURLField() const { return m_streamURL; }
    QLineEdit* homepageField() const { return m_homepage; }
    QLineEdit* countryField() const { return m_country; }
    QLineEdit* tagsField() const { return m_tags; }
    QLabel* errorLabel() const { return m_error; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* cancelButton() const { return m_cancel; }
    bool isResolvingPlaylist() const { return m_resolveSlot.isRunning(); }

    void add();
    void cancel();

protected:
    void done(int result) override;

private:
    AddRadioStationForm form() const;
    void finish(const QUrl& streamURL, const QString& fallbackName);
    void finishResolving(const VeskResult<InternetRadioStation>& result);
    void showError(const std::optional<QString>& message);
    void setResolving(bool resolving);

    const RadioRemotePlaylistResolver& m_resolver;
    OnAdd m_onAdd;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_streamURL = nullptr;
    QLineEdit* m_homepage = nullptr;
    QLineEdit* m_country = nullptr;
    QLineEdit* m_tags = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_add = nullptr;
    QProgressBar* m_progress = nullptr;
    VeskOperationSlot m_resolveSlot;
};

} // namespace vesk
