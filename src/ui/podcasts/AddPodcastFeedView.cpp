/*
 * Builds the subscribe dialog and checks the typed address when "Subscribe" is pressed.
 * PodcastFeedURLEntry decides whether the text is acceptable; a refusal fills the error label,
 * which also holds an error passed in at construction. The label's hidden state is the only record
 * of whether there is an error.
 */
#include "ui/podcasts/AddPodcastFeedView.h"

#include "ui/podcasts/PodcastFeedURLEntry.h"

#include "ui/common/PanelColors.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/SecondaryText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

namespace {
constexpr int kInset = 20;
constexpr int kSpacing = 14;
constexpr double kTitlePoints = 17;
} // namespace

AddPodcastFeedView::AddPodcastFeedView(const QString& feedURLText, const std::optional<QString>& errorText,
    std::function<void(const QUrl&)> onAdd, QWidget* parent)
    : QDialog(parent)
    , m_onAdd(std::move(onAdd))
{
    setWindowTitle(QStringLiteral("Subscribe to Podcast"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kInset, kInset, kInset, kInset);
    column->setSpacing(kSpacing);
    // The layout now fixes the dialog to its size hint, so the dialog grows when the error label
    // appears. The field's minimum width below, 520 - 2 * 20 = 480, keeps that hint at the full
    // width.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* title = new QLabel(QStringLiteral("Subscribe to Podcast"), this);
    title->setFont(scaledFont(QApplication::font(), kTitlePoints, QFont::Bold));
    auto* prompt = new QLabel(QStringLiteral("Enter the RSS or Atom feed URL supplied by the podcast publisher."), this);
    showAsSecondaryText(prompt);
    m_field = new QLineEdit(feedURLText, this);
    m_field->setPlaceholderText(kPlaceholder);
    m_field->setAccessibleName(QStringLiteral("Feed URL"));
    followSecondaryText(m_field);
    m_error = new QLabel(this);
    m_error->setFont(shellFont(ShellTextStyle::caption, QApplication::font()));
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, statusToneColor(StatusTone::failure, red));
    m_error->setPalette(red);
    m_error->setText(errorText.value_or(QString()));
    m_error->setVisible(errorText.has_value());
    for (QLabel* label : {title, prompt, m_error}) {
        label->setTextFormat(Qt::PlainText);
        column->addWidget(label);
    }
    // The loop added title, prompt and error at 0, 1 and 2, so index 2 puts the field between
    // prompt and error.
    column->insertWidget(2, m_field);
    m_field->setMinimumWidth(kWidth - 2 * kInset);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Otherwise Cancel would become the default button while focused, and Enter would press it.
    m_cancel->setAutoDefault(false);
    m_subscribe = new QPushButton(QStringLiteral("Subscribe"), this);
    m_subscribe->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_subscribe);
    column->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_subscribe, &QPushButton::clicked, this, &AddPodcastFeedView::subscribe);
}

std::optional<QString> AddPodcastFeedView::errorText() const
{
    // isHidden() asks about the label itself; isVisible() would also be false while the dialog has
    // not been shown.
    if (m_error->isHidden())
        return std::nullopt;
    return m_error->text();
}

void AddPodcastFeedView::subscribe()
{
    const std::optional<QUrl> url = PodcastFeedURLEntry::acceptedURL(m_field->text());
    if (!url) {
        m_error->setText(PodcastFeedURLEntry::kInvalidMessage);
        m_error->show();
        return;
    }
    // The callback runs before the dialog closes; calling an empty std::function would throw.
    if (m_onAdd)
        m_onAdd(*url);
    accept();
}

} // namespace vesk

#include "moc_AddPodcastFeedView.cpp"
