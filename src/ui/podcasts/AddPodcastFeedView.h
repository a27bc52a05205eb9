#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vesk {

// The dialog that asks for a feed address. "Subscribe" hands an accepted
// address to `onAdd` and closes; a refused one shows why and keeps the
// dialog open with the text as typed. "Cancel" (or Escape) closes it and
// hands nothing. It never touches the store.
class AddPodcastFeedView : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 520;
    inline static const QString kPlaceholder = QStringLiteral("https://podcasts.example.com/podcast.xml");

    AddPodcastFeedView(const QString& feedURLText, const std::optional<QString>& errorText,
        std::function<void(const QUrl&)> onAdd, QWidget* parent = nullptr);

    QLineEdit* urlField() const { return m_field; }
    QLabel* errorLabel() const { return m_error; }
    QPushButton* subscribeButton() const { return m_subscribe; }
    QPushButton* cancelButton() const { return m_cancel; }
    std::optional<QString> errorText() const;

private:
    void subscribe();

    std::function<void(const QUrl&)> m_onAdd;
    QLineEdit* m_field = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_subscribe = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace vesk
