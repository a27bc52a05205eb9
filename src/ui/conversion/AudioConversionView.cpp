/*
 * Builds the converter window once and afterwards rewrites its widgets from
 * AudioConversionViewState. What the user picks goes to the state through its setters, and the
 * state answers with signals: sourcesChanged refills the list, changed runs refresh over the other
 * widgets, and progressChanged updates just the bar and its label. The wording comes from
 * AudioConversionPresentation. The widgets must all exist before the first refresh, which touches
 * each section.
 */
#include "ui/conversion/AudioConversionView.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/ListRowDelegate.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/SecondaryText.h"
#include "ui/conversion/AudioConversionPresentation.h"
#include "ui/conversion/ConversionStatusLine.h"
#include "ui/conversion/ConversionWindowParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QScrollArea>
#include <QPushButton>
#include <QShortcut>
#include <QStringListModel>
#include <QVBoxLayout>

namespace vesk {

namespace Presentation = AudioConversionPresentation;

namespace {
constexpr int kPadding = 20;
constexpr int kRowSpacing = 16;
constexpr int kSourceListHeight = 110;
constexpr int kSourceRowPadding = 3;
constexpr int kFormatMenuWidth = 310;
constexpr int kBitDepthMenuWidth = 150;
constexpr int kBitrateMenuWidth = 160;

} // namespace

// The state is made in the initializer list because makeOutputBox, called from the body, reads its
// options to select the pickers' first entries.
AudioConversionView::AudioConversionView(
    ConversionOperationToken token, QWidget* parent, FileChooser choose, Calls calls)
    : QWidget(parent)
    , m_choose(std::move(choose))
    , m_state(new AudioConversionViewState(std::move(token), std::move(calls), this))
{
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kRowSpacing);
    layout->addWidget(makeHeader());
    layout->addWidget(makeSourcesBox());
    layout->addWidget(makeOutputBox());
    layout->addWidget(makePreflightBox());
    // Sits in the column outside the preflight box, so a failure can show while the box is hidden
    // for want of a report.
    m_preflightFailure = new ConversionStatusLine(ConversionStatusLine::Tone::failure, false, 3, column);
    layout->addWidget(m_preflightFailure);
    layout->addWidget(makeProgressBlock());
    layout->addWidget(makeResultBox());
    layout->addStretch(1);
    m_scroll = layOutConversionWindow(this, column, makeBottomRow(), kPadding);

    // Return activates Convert, the window's default button.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Return and the keypad's Enter are separate keys, so each gets a shortcut. The context
        // lets them fire while the focus is on this view or on a widget inside it.
        auto* shortcut = new QShortcut(QKeySequence(key), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // click() ignores a disabled button but not a hidden one, and refresh hides Convert
            // while the state is busy, so visibility has to be tested here.
            if (m_convertButton->isVisible() && m_convertButton->isEnabled())
                m_convertButton->click();
        });
    }
    // Kept out of refresh because setStringList resets the model; otherwise a change of format or
    // destination would rebuild the whole list too.
    connect(m_state, &AudioConversionViewState::sourcesChanged, this,
        [this] { m_sourceModel->setStringList(m_state->sources()); });
    connect(m_state, &AudioConversionViewState::changed, this, &AudioConversionView::refresh);
    connect(m_state, &AudioConversionViewState::progressChanged, this, &AudioConversionView::showProgress);
    // No signal has reached the slots yet, so the first texts and the hiding of empty sections
    // come from this call.
    refresh();
}

QWidget* AudioConversionView::makeHeader()
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(makeConversionHeading(QStringLiteral("Audio Converter"), header));
    row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), header);
    // In a dialog an auto-default button can take Return for itself, which is meant for Convert.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &AudioConversionView::closeWindow);
    row->addWidget(close);
    return header;
}

QGroupBox* AudioConversionView::makeSourcesBox()
{
    QGroupBox* box = makeConversionBox(QStringLiteral("Source Files"), 10, nullptr);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_chooseFiles = new QPushButton(QStringLiteral("Choose Audio Files\u2026"), box);
    m_clear = new QPushButton(QStringLiteral("Clear"), box);
    m_count = makeConversionText(ShellTextStyle::body, box);
    showAsSecondaryText(m_count);
    buttons->addWidget(m_chooseFiles);
    buttons->addWidget(m_clear);
    buttons->addStretch(1);
    buttons->addWidget(m_count);
    box->layout()->addItem(buttons);

    // A list view draws only the rows in sight, so ten thousand paths cost
    // no more than ten.
    m_sourceModel = new QStringListModel(this);
    m_sourceList = new QListView(box);
    m_sourceList->setAccessibleName(QStringLiteral("Source Files"));
    m_sourceList->setModel(m_sourceModel);
    m_sourceList->setItemDelegate(new ListRowDelegate(m_sourceList, ListRowDelegate::Lines::one, kSourceRowPadding));
    m_sourceList->setFixedHeight(kSourceListHeight);
    m_sourceList->setFont(monospacedCaptionFont());
    // With the horizontal scroll bar off, a long path is shortened in the middle, so its beginning
    // and its file name stay readable.
    m_sourceList->setTextElideMode(Qt::ElideMiddle);
    // The view measures one row and takes its height for the others, which keeps layout cheap for
    // long lists. Rows must therefore all have the same height.
    m_sourceList->setUniformItemSizes(true);
    m_sourceList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_sourceList->setSelectionMode(QAbstractItemView::NoSelection);
    // Kept on so that the width left for the paths does not change when the list outgrows its
    // fixed height.
    m_sourceList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_sourceList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->layout()->addWidget(m_sourceList);

    m_notAdded = new ConversionStatusLine(ConversionStatusLine::Tone::warning, true, 2, box);
    box->layout()->addWidget(m_notAdded);

    connect(m_chooseFiles, &QPushButton::clicked, this, &AudioConversionView::chooseSourceFiles);
    connect(m_clear, &QPushButton::clicked, this, &AudioConversionView::clearSources);
    return box;
}

QGroupBox* AudioConversionView::makeOutputBox()
{
    QGroupBox* box = makeConversionBox(QStringLiteral("Output"), 12, nullptr);
    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(16);
    m_format = new QComboBox;
    // Each entry carries the kind's raw value as its data. The selection and the handler below go
    // by that value, so titles can be reworded freely.
    for (const AudioConversionFormat::Kind kind : AudioConversionFormat::kAllKinds)
        m_format->addItem(Presentation::formatTitle(kind), AudioConversionFormat::rawValue(kind));
    // The starting entries are selected before the signals are connected, so filling the pickers
    // does not report an edit to the state. Moving the connections up would send each first
    // selection back as a change.
    const AudioConversionOptions chosen = m_state->options();
    m_format->setCurrentIndex(m_format->findData(AudioConversionFormat::rawValue(chosen.format.kind)));
    m_bitDepth = new QComboBox;
    for (const int bits : Presentation::bitDepthChoices())
        m_bitDepth->addItem(Presentation::bitDepthTitle(bits), bits);
    m_bitDepth->setCurrentIndex(m_bitDepth->findData(chosen.pcmBitDepth));
    m_bitrate = new QComboBox;
    for (const int kbps : Presentation::bitrateChoices())
        m_bitrate->addItem(Presentation::bitrateTitle(kbps), kbps);
    m_bitrate->setCurrentIndex(m_bitrate->findData(chosen.aacBitrateKbps));
    pickers->addWidget(makeTitledMenu(QStringLiteral("Format"), m_format, kFormatMenuWidth, box));
    // Title and picker are kept as a pair so that refresh can hide both together. One of the two
    // pairs shows at a time: AAC shows the bitrate, FLAC the bit depth.
    m_bitratePair = makeTitledMenu(QStringLiteral("Bitrate"), m_bitrate, kBitrateMenuWidth, box);
    m_bitDepthPair = makeTitledMenu(QStringLiteral("Bit depth"), m_bitDepth, kBitDepthMenuWidth, box);
    pickers->addWidget(m_bitratePair);
    pickers->addWidget(m_bitDepthPair);
    pickers->addStretch(1);
    box->layout()->addItem(pickers);

    auto* destination = new QHBoxLayout;
    destination->setSpacing(10);
    m_chooseDestination = new QPushButton(QStringLiteral("Destination Folder\u2026"), box);
    m_destinationLabel = new ElidedLabel(Qt::ElideMiddle, box);
    // Folder names are shown as they are; with automatic detection a name containing "<b>" could
    // be read as markup.
    m_destinationLabel->setTextFormat(Qt::PlainText);
    destination->addWidget(m_chooseDestination);
    destination->addWidget(m_destinationLabel, 1);
    box->layout()->addItem(destination);

    m_overwrite = new QCheckBox(QStringLiteral("Overwrite files with the same name"), box);
    box->layout()->addWidget(m_overwrite);

    connect(m_chooseDestination, &QPushButton::clicked, this, &AudioConversionView::chooseDestinationFolder);
    connect(m_format, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Data that matches no kind leaves the state's format as it was.
        if (const auto kind = AudioConversionFormat::kindFromRawValue(m_format->itemData(index).toString()))
            m_state->setFormat(*kind);
    });
    connect(m_bitDepth, &QComboBox::currentIndexChanged, this,
        [this](int index) { m_state->setPcmBitDepth(m_bitDepth->itemData(index).toInt()); });
    connect(m_bitrate, &QComboBox::currentIndexChanged, this,
        [this](int index) { m_state->setAacBitrateKbps(m_bitrate->itemData(index).toInt()); });
    connect(m_overwrite, &QCheckBox::toggled, this, [this](bool on) { m_state->setOverwriteExisting(on); });
    return box;
}

QGroupBox* AudioConversionView::makePreflightBox()
{
    m_preflightBox = makeConversionBox(QStringLiteral("Preflight"), 6, nullptr);
    m_preflightHeadline = makeConversionText(ShellTextStyle::headline, m_preflightBox);
    m_preflightHeadline->setWordWrap(true);
    m_inputData = makeConversionText(ShellTextStyle::body, m_preflightBox);
    showAsSecondaryText(m_inputData);
    m_conflict = new ConversionStatusLine(ConversionStatusLine::Tone::failure, true, 2, m_preflightBox);
    m_overwriteWarning = new ConversionStatusLine(ConversionStatusLine::Tone::warning, true, 2, m_preflightBox);
    m_planned = makePlannedNamesLabel(m_preflightBox);
    // The order here is the order on screen from top to bottom. The casts give the list a single
    // element type, which the loop needs.
    for (QWidget* line : {static_cast<QWidget*>(m_preflightHeadline), static_cast<QWidget*>(m_inputData),
             static_cast<QWidget*>(m_conflict), static_cast<QWidget*>(m_overwriteWarning),
             static_cast<QWidget*>(m_planned)})
        m_preflightBox->layout()->addWidget(line);
    return m_preflightBox;
}

QWidget* AudioConversionView::makeProgressBlock()
{
    const ConversionProgressBlock parts = makeConversionProgressBlock(Qt::ElideMiddle);
    m_progressBar = parts.bar;
    m_progressLabel = parts.label;
    // The bar and label are kept for updates, the block for showing or hiding them as one.
    return m_progressBlock = parts.block;
}

QGroupBox* AudioConversionView::makeResultBox()
{
    // Asks for as many labels as failureLines can return, so showResults has a row for each line.
    // The parts are not const because the list of labels is moved out of them.
    ConversionResultBox parts = makeConversionResultBox(Presentation::kListedFailures);
    m_resultHeadline = parts.headline;
    m_failureLines = std::move(parts.failureLines);
    return m_resultBox = parts.box;
}

QWidget* AudioConversionView::makeBottomRow()
{
    const ConversionBottomRow parts
        = makeConversionBottomRow(Presentation::captionText(), QStringLiteral("Preflight"), QStringLiteral("Convert"));
    // The shared row names its buttons by role: here "check" is Preflight and "run" is Convert.
    // refresh shows either Cancel or the other two.
    m_cancelButton = parts.cancel;
    m_preflightButton = parts.check;
    m_convertButton = parts.run;
    connect(m_cancelButton, &QPushButton::clicked, this, &AudioConversionView::cancelRunningOperation);
    connect(m_preflightButton, &QPushButton::clicked, this, &AudioConversionView::startPreflight);
    connect(m_convertButton, &QPushButton::clicked, this, &AudioConversionView::startConversion);
    return parts.row;
}

void AudioConversionView::chooseSourceFiles()
{
    FilePanelSettings settings;
    settings.title = QStringLiteral("Choose Audio Files");
    settings.files = true;
    settings.folders = false;
    settings.multiple = true;
    // Without a value from the chooser the source list stays untouched.
    if (const std::optional<QList<QUrl>> chosen = m_choose(settings, this))
        m_state->addChosenSources(*chosen);
}

void AudioConversionView::chooseDestinationFolder()
{
    FilePanelSettings settings;
    settings.title = QStringLiteral("Choose Destination Folder");
    settings.files = false;
    settings.folders = true;
    settings.multiple = false;
    // The chooser returns a list even though a single folder is asked for; picking from it is left
    // to the state.
    if (const std::optional<QList<QUrl>> chosen = m_choose(settings, this))
        m_state->setChosenDestination(*chosen);
}

void AudioConversionView::closeWindow()
{
    // Work is stopped before the close, since closing the top window may lead to this view being
    // deleted.
    stopAllWork();
    // The utility window forgets its key when it closes.
    if (QWidget* top = window())
        top->close();
}

// Sets the widgets from the whole state rather than from what changed, so it can run at any time
// and repeatedly. The one thing it takes from the widgets' earlier condition is whether the result
// box was hidden, which showResults checks.
void AudioConversionView::refresh()
{
    const AudioConversionViewState& state = *m_state;
    const bool busy = state.isBusy();
    // The inputs are disabled while an operation runs, so the user cannot change the sources or
    // options under it. Clear also needs something to clear.
    m_chooseFiles->setEnabled(!busy);
    m_clear->setEnabled(!busy && !state.sources().isEmpty());
    m_count->setText(Presentation::fileCountText(state.sources().size()));
    const std::optional<QString> notAdded = state.notAddedLine();
    m_notAdded->setVisible(notAdded.has_value());
    if (notAdded)
        m_notAdded->setText(*notAdded);

    const bool bitrate = Presentation::usesBitrate(state.options().format.kind);
    m_bitratePair->setVisible(bitrate);
    m_bitDepthPair->setVisible(!bitrate);
    for (QWidget* control : {static_cast<QWidget*>(m_format), static_cast<QWidget*>(m_bitDepth),
             static_cast<QWidget*>(m_bitrate), static_cast<QWidget*>(m_chooseDestination),
             static_cast<QWidget*>(m_overwrite)})
        control->setEnabled(!busy);
    m_destinationLabel->setFullText(state.destinationFolder().value_or(QStringLiteral("No destination selected")));
    // An earlier refresh without a folder may have given the label the secondary look, so the
    // normal text role is set again once there is a folder.
    if (state.destinationFolder())
        m_destinationLabel->setForegroundRole(QPalette::WindowText);
    else
        showAsSecondaryText(m_destinationLabel);

    showPreflight();

    // Follows isConverting, whereas Cancel follows isBusy.
    m_progressBlock->setVisible(state.isConverting());
    // The maximum is at least 1 because a range of 0 to 0 makes the bar an endless busy indicator.
    // The range is set before the value, as QProgressBar ignores a value outside its current
    // range. With 12 sources and 5 done, the bar stands at 5 of 12.
    m_progressBar->setRange(0, std::max<int>(1, int(state.sources().size())));
    m_progressBar->setValue(std::min(state.completedCount(), m_progressBar->maximum()));
    m_progressLabel->setFullText(state.progressLine());

    showResults();

    m_cancelButton->setVisible(busy);
    m_preflightButton->setVisible(!busy);
    m_convertButton->setVisible(!busy);
    // The Return shortcut relies on these states too: it acts only while Convert is visible and
    // enabled.
    m_preflightButton->setEnabled(state.mayStart());
    m_convertButton->setEnabled(state.mayConvert());
}

// The light path for progress during a run: it leaves the other widgets alone, which matters when
// a run covers thousands of files. The bar's range must already have been set by refresh.
void AudioConversionView::showProgress()
{
    m_progressBar->setValue(m_state->completedCount());
    m_progressLabel->setFullText(m_state->progressLine());
}

void AudioConversionView::showPreflight()
{
    const std::optional<AudioConversionPreflight>& preflight = m_state->preflight();
    const std::optional<QString> failure = m_state->preflightFailureLine();
    m_preflightBox->setVisible(preflight.has_value());
    m_preflightFailure->setVisible(failure.has_value());
    if (failure)
        m_preflightFailure->setText(*failure);
    // Without a report the box is hidden, so its old texts can stay until the next report replaces
    // them.
    if (!preflight)
        return;
    m_preflightHeadline->setText(Presentation::preflightHeadline(*preflight));
    m_inputData->setText(Presentation::inputDataLine(*preflight));
    const std::optional<QString> conflict = Presentation::conflictLine(*preflight);
    // The optional lines below are hidden and emptied together, so no text from an earlier report
    // lingers in them.
    m_conflict->setVisible(conflict.has_value());
    m_conflict->setText(conflict.value_or(QString()));
    // The overwrite choice is read from the current options, not from the report.
    const std::optional<QString> overwrite = Presentation::overwriteLine(*preflight, m_state->options().overwriteExisting);
    m_overwriteWarning->setVisible(overwrite.has_value());
    m_overwriteWarning->setText(overwrite.value_or(QString()));
    const std::optional<QString> planned = Presentation::plannedLine(*preflight);
    m_planned->setVisible(planned.has_value());
    m_planned->setText(planned.value_or(QString()));
}

void AudioConversionView::showResults()
{
    const QList<AudioConversionResult>& results = m_state->results();
    // Must be read before setVisible changes it. isHidden tells whether the box itself was hidden;
    // isVisible would also be false while the window is not showing, and the box would then seem
    // to appear again at each refresh.
    const bool appearing = !results.isEmpty() && m_resultBox->isHidden();
    m_resultBox->setVisible(!results.isEmpty());
    if (results.isEmpty())
        return;
    // Asked for only when the box goes from hidden to shown, so later refreshes with results do
    // not pull the user's scrolling back to it.
    if (appearing)
        revealWhenLaidOut(m_scroll, m_resultBox);
    m_resultHeadline->setText(Presentation::resultHeadline(results));
    const QList<QString> lines = Presentation::failureLines(results);
    // Runs over the fixed labels, not the lines: with eight labels and three failures, rows 0 to 2
    // are filled and rows 3 to 7 hidden and emptied. The index check keeps lines[i] within the
    // list.
    for (int i = 0; i < m_failureLines.size(); ++i) {
        m_failureLines[i]->setVisible(i < lines.size());
        m_failureLines[i]->setText(i < lines.size() ? lines[i] : QString());
    }
}

} // namespace vesk

#include "moc_AudioConversionView.cpp"
