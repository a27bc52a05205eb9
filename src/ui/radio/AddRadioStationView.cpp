/*
 * Shows the add-station sheet and carries a press of Add through to a new station. The typed text
 * goes through the form's rules: a refused address shows an error, a direct stream is added at
 * once, and a playlist address is first resolved in the background, in m_resolveSlot. Both
 * accepted paths meet in finish(), which hands the station to the callback and closes the sheet.
 * accept() and reject() both lead to done(), which cancels a resolution still running.
 */
#include "ui/radio/AddRadioStationView.h"

#include "ui/radio/RadioSignalColors.h"

#include "ui/common/PanelFonts.h"

#include "radio/RadioRemotePlaylistResolver.h"

#include "core/VeskTaskRunner.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

// The resolver is kept by reference and copied only when a resolution starts, so it must still
// exist whenever Add is pressed.
AddRadioStationView::AddRadioStationView(const RadioRemotePlaylistResolver& resolver, OnAdd onAdd, QWidget* parent)
    : QDialog(parent)
    , m_resolver(resolver)
    , m_onAdd(std::move(onAdd))
    , m_name(new QLineEdit(this))
    , m_streamURL(new QLineEdit(this))
    , m_homepage(new QLineEdit(this))
    , m_country(new QLineEdit(this))
    , m_tags(new QLineEdit(this))
    , m_error(new QLabel(this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_add(new QPushButton(QStringLiteral("Add"), this))
    , m_progress(new QProgressBar(this))
{
    setWindowTitle(QStringLiteral("Add Internet Radio Station"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto* title = new QLabel(QStringLiteral("Add Internet Radio Station"), this);
    title->setFont(shellFont(ShellTextStyle::title, QApplication::font()));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);

    auto* fields = new QFormLayout;
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    fields->addRow(QStringLiteral("Name"), m_name);
    fields->addRow(QStringLiteral("Stream URL"), m_streamURL);
    fields->addRow(QStringLiteral("Website (optional)"), m_homepage);
    fields->addRow(QStringLiteral("Country"), m_country);
    fields->addRow(QStringLiteral("Genres / tags"), m_tags);
    column->addLayout(fields);

    // Plain text, so that markup in a message from the resolver is shown as it stands, not
    // rendered.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(shellFont(ShellTextStyle::caption, QApplication::font()));
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, RadioSignalColors::red(palette()));
    m_error->setPalette(errorPalette);
    m_error->hide();
    column->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    // A range of 0 to 0 makes the bar a busy indicator, as no progress is reported here.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(60);
    m_progress->hide();
    buttons->addWidget(m_progress);
    buttons->addWidget(m_add);
    column->addLayout(buttons);

    // Return presses Add from any field; Escape is the dialog's own cancel.
    m_add->setDefault(true);
    // Push buttons in a dialog are auto-default: with the focus on it, Cancel would otherwise take
    // Return from Add.
    m_cancel->setAutoDefault(false);
    connect(m_add, &QPushButton::clicked, this, &AddRadioStationView::add);
    connect(m_cancel, &QPushButton::clicked, this, &AddRadioStationView::cancel);
}

AddRadioStationView::~AddRadioStationView() = default;

AddRadioStationForm AddRadioStationView::form() const
{
    // The order must match the fields of AddRadioStationForm; all five are strings, so a swap
    // would still compile.
    return {m_name->text(), m_streamURL->text(), m_homepage->text(), m_country->text(), m_tags->text()};
}

void AddRadioStationView::add()
{
    // add() is public, so the disabled button alone would not keep a second resolution from
    // starting.
    if (isResolvingPlaylist())
        return;
    const AddRadioStationForm::Step step = form().addStep();
    switch (step.kind) {
    case AddRadioStationForm::Step::Kind::invalid:
        showError(AddRadioStationForm::kInvalidStreamURLMessage);
        return;
    case AddRadioStationForm::Step::Kind::direct:
        finish(step.url, step.fallbackName);
        return;
    case AddRadioStationForm::Step::Kind::resolve:
        break;
    }
    // An error from an earlier press goes before the wait begins.
    showError(std::nullopt);
    // The task takes its own copy: it may still run after the app model,
    // and the services with it, are gone at quit.
    runInBackground(
        this, m_resolveSlot, [resolver = m_resolver, url = step.url](std::stop_token) { return resolver.resolve(url); },
        [this](VeskResult<InternetRadioStation> result) { finishResolving(result); });
    setResolving(true);
}

void AddRadioStationView::finishResolving(const VeskResult<InternetRadioStation>& result)
{
    // Only a resolution the sheet still waits for gets here.
    setResolving(false);
    if (result) {
        // The stream found takes the place of the playlist address; its name serves only when the
        // name field is blank.
        finish(result->streamURL, result->name);
    } else if (!result.error().isCancelled()) {
        // The sheet stays open with the fields as typed, so that the address can be corrected.
        showError(result.error().message);
    }
}

void AddRadioStationView::finish(const QUrl& streamURL, const QString& fallbackName)
{
    // The fields are read again here: they stay editable while a playlist resolves, so a name
    // typed meanwhile counts.
    const InternetRadioStation station = form().station(streamURL, fallbackName, QDateTime::currentDateTimeUtc());
    if (m_onAdd)
        m_onAdd(station);
    accept();
}

void AddRadioStationView::cancel()
{
    reject();
}

void AddRadioStationView::done(int result)
{
    // However the sheet closes, a resolution still running adds nothing.
    m_resolveSlot.cancel();
    setResolving(false);
    QDialog::done(result);
}

void AddRadioStationView::showError(const std::optional<QString>& message)
{
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
}

// Changes only the widgets; isResolvingPlaylist() reads the slot.
void AddRadioStationView::setResolving(bool resolving)
{
    m_add->setEnabled(!resolving);
    m_progress->setVisible(resolving);
}

} // namespace vesk

#include "moc_AddRadioStationView.cpp"
