/*
 * Shows the running operation, the history of finished ones and one row per professional feature,
 * and keeps them current from signals. The constructor builds all widgets first, then connects the
 * signals, then runs each refresh once, because the refreshes use the widgets without checking
 * them. Each refresh reads its values anew from the store's operation runner or the app state. The
 * history refresh ends by running the operation refresh, and feature rows are matched to their
 * capabilities by position.
 */
#include "ui/suite/OverviewTab.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/PanelColors.h"
#include "ui/common/PanelDivider.h"
#include "ui/common/SecondaryText.h"
#include "ui/suite/OperationHistoryRows.h"
#include "ui/suite/SuiteStyle.h"
#include "ui/suite/SuiteTimeFormat.h"

#include "state/appstate/AppState.h"
#include "suite/VeskProfessionalSuiteStore.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace vesk {

namespace {

constexpr int kProgressWidth = 180;
constexpr int kProgressSteps = 1000;
constexpr int kOutcomeSymbolWidth = 18;

// A capability row's quiet rounded backdrop.
class RoundedBackdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The color is taken from the palette at paint time, so the backdrop follows a palette
        // change at the next repaint.
        painter.setBrush(primaryColor(0.05, palette()));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

// Returns the symbol and writes its tone through the pointer on every path, so the pointer must
// not be null. A value outside the three outcomes falls through to the outlined checkmark in the
// secondary tone.
PlayerSymbol outcomeSymbol(VeskProfessionalOperationOutcome outcome, SuiteTone* tone)
{
    switch (outcome) {
    case VeskProfessionalOperationOutcome::succeeded:
        *tone = SuiteTone::green;
        return PlayerSymbol::checkmarkCircleFill;
    case VeskProfessionalOperationOutcome::failed:
        *tone = SuiteTone::red;
        return PlayerSymbol::xmarkOctagonFill;
    case VeskProfessionalOperationOutcome::cancelled:
        *tone = SuiteTone::orange;
        return PlayerSymbol::slashCircleFill;
    }
    *tone = SuiteTone::secondary;
    return PlayerSymbol::checkmarkCircle;
}

// Builds one finished row from left to right: outcome mark, title over result, then outcome word
// over duration. The row doesn't follow later changes to the record; refreshHistory makes new rows
// instead. The parent owns it.
QWidget* makeHistoryRow(const VeskProfessionalOperationRecord& record, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(8);
    SuiteTone tone = SuiteTone::secondary;
    const PlayerSymbol symbol = outcomeSymbol(record.outcome, &tone);
    auto* mark = new SuiteSymbolLabel(symbol, tone, 14, row);
    auto* markBox = new QWidget(row);
    // A fixed box around the mark keeps the titles of all rows on one left edge, whichever symbol
    // is shown.
    markBox->setFixedWidth(kOutcomeSymbolWidth);
    auto* markLayout = new QVBoxLayout(markBox);
    markLayout->setContentsMargins(0, 0, 0, 0);
    markLayout->addWidget(mark, 0, Qt::AlignTop | Qt::AlignHCenter);
    layout->addWidget(markBox, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new ElidedLabel(Qt::ElideRight, row);
    QFont titleFont = shellFont(ShellTextStyle::caption, QApplication::font());
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setFullText(record.title);
    QLabel* result = makeSuiteText(record.result, ShellTextStyle::caption2, row);
    // Wrapping lets the result use the second line that the height limit below leaves room for;
    // the title stays on one line and is elided.
    result->setWordWrap(true);
    showInTone(result, SuiteTone::secondary);
    // At most two lines.
    result->setMaximumHeight(result->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(title);
    texts->addWidget(result);
    // The stretch gives spare width to the texts, so the outcome column keeps its own width at the
    // right.
    layout->addLayout(texts, 1);
    layout->addSpacing(8);

    auto* ends = new QVBoxLayout;
    ends->setSpacing(2);
    QLabel* word = makeSuiteText(operationOutcomeWord(record.outcome), ShellTextStyle::caption2, row);
    QFont wordFont = word->font();
    wordFont.setWeight(QFont::Medium);
    word->setFont(wordFont);
    QLabel* duration = makeSuiteText(formatOperationDuration(record.duration), ShellTextStyle::caption2, row);
    showInTone(duration, SuiteTone::secondary);
    word->setAlignment(Qt::AlignRight);
    duration->setAlignment(Qt::AlignRight);
    ends->addWidget(word);
    ends->addWidget(duration);
    // Keeps the word and duration at the top when a two-line result makes the row taller.
    ends->addStretch(1);
    layout->addLayout(ends);
    return row;
}

} // namespace

OverviewTab::OverviewTab(AppState& appState, VeskProfessionalSuiteStore& store, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_store(store)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);
    buildOperationCenter(layout);
    buildCapabilities(layout);
    layout->addStretch(1);

    SuiteOperationRunner& runner = m_store.operations();
    // One loop can hold these signals because their member pointers share a single type. Each
    // leads to the same full refresh, so the order in which they arrive doesn't matter.
    for (auto signal : {&SuiteOperationRunner::isBusyChanged, &SuiteOperationRunner::operationMessageChanged,
             &SuiteOperationRunner::operationProgressChanged, &SuiteOperationRunner::activeOperationChanged})
        connect(&runner, signal, this, &OverviewTab::refreshOperation);
    connect(&runner, &SuiteOperationRunner::operationHistoryChanged, this, &OverviewTab::refreshHistory);
    // A busy change thus runs two slots in connection order, refreshOperation and then
    // refreshHistory.
    connect(&runner, &SuiteOperationRunner::isBusyChanged, this, &OverviewTab::refreshHistory);
    for (auto signal : {&AppState::tracksChanged, &AppState::currentIndexChanged,
             &AppState::selectedAudioOutputUIDChanged})
        connect(&m_appState, signal, this, &OverviewTab::refreshCapabilities);
    // Signals report only later changes, so the state at construction has to be read here.
    refreshOperation();
    refreshHistory();
    refreshCapabilities();
}

// Builds the busy and idle blocks side by side in one column, with the history parts below.
// Nothing is hidden here; the refreshes decide what is visible.
void OverviewTab::buildOperationCenter(QVBoxLayout* layout)
{
    QVBoxLayout* content = nullptr;
    // Hands back the section's inner layout through content, which is null until this call.
    m_center = makeSuiteSection(QStringLiteral("Operation Center"), 10, &content, this);
    layout->addWidget(m_center);

    m_active = new QWidget(m_center);
    auto* active = new QHBoxLayout(m_active);
    active->setContentsMargins(0, 0, 0, 0);
    active->setSpacing(10);
    m_progress = new QProgressBar(m_active);
    m_progress->setRange(0, kProgressSteps);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(kProgressWidth);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_activeTitle = makeSuiteText(QString(), ShellTextStyle::callout, m_active);
    QFont titleFont = m_activeTitle->font();
    titleFont.setWeight(QFont::DemiBold);
    m_activeTitle->setFont(titleFont);
    m_activeMessage = new ElidedLabel(Qt::ElideRight, m_active);
    m_activeMessage->setFont(shellFont(ShellTextStyle::caption, QApplication::font()));
    showAsSecondaryText(m_activeMessage);
    lines->addWidget(m_activeTitle);
    lines->addWidget(m_activeMessage);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_active);
    active->addWidget(m_progress);
    active->addLayout(lines, 1);
    active->addWidget(m_cancel);
    // The click only asks the runner to stop. The busy block stays until the runner reports that
    // it is no longer busy.
    connect(m_cancel, &QPushButton::clicked, &m_store.operations(), &SuiteOperationRunner::requestCancellation);

    m_idle = new QWidget(m_center);
    auto* idle = new QHBoxLayout(m_idle);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->setSpacing(6);
    idle->addWidget(new SuiteSymbolLabel(PlayerSymbol::checkmarkCircle, SuiteTone::secondary, 13, m_idle));
    QLabel* none = makeSuiteText(QStringLiteral("No active operation"), ShellTextStyle::body, m_idle);
    showInTone(none, SuiteTone::secondary);
    idle->addWidget(none);
    idle->addStretch(1);
    // A child of the idle block, so it also disappears with that block while an operation runs.
    m_clearHistory = new QPushButton(QStringLiteral("Clear History"), m_idle);
    idle->addWidget(m_clearHistory);
    connect(m_clearHistory, &QPushButton::clicked, &m_store.operations(),
        &SuiteOperationRunner::clearOperationHistory);

    m_emptyHistory = makeSuiteText(QStringLiteral("Completed, failed and cancelled Professional Suite jobs will appear "
                                                  "here. History is memory-only and bounded to the latest 24 operations."),
        ShellTextStyle::caption, m_center);
    m_emptyHistory->setWordWrap(true);
    showInTone(m_emptyHistory, SuiteTone::secondary);
    m_historyDivider = new PanelDivider(Qt::Horizontal, m_center);
    m_history = new QWidget(m_center);
    // refreshHistory finds this layout again through m_history->layout(), so the widget must keep
    // it.
    auto* history = new QVBoxLayout(m_history);
    history->setContentsMargins(0, 0, 0, 0);
    // No spacing is needed: each row brings 6 pixels above and below, which also sets the distance
    // to the dividers.
    history->setSpacing(0);

    content->addWidget(m_active);
    content->addWidget(m_idle);
    content->addWidget(m_emptyHistory);
    content->addWidget(m_historyDivider);
    content->addWidget(m_history);
}

// Adds one row per feature. Title and detail are fixed here, while the status symbol and
// capability line are placeholders until refreshCapabilities fills them.
void OverviewTab::buildCapabilities(QVBoxLayout* layout)
{
    for (VeskProfessionalFeature feature : allProfessionalFeatures()) {
        CapabilityRowWidgets widgets;
        widgets.row = new RoundedBackdrop(this);
        auto* row = new QHBoxLayout(widgets.row);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(12);
        widgets.status = new SuiteSymbolLabel(PlayerSymbol::checkmarkCircleFill, SuiteTone::green, 20, widgets.row);
        row->addWidget(widgets.status, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        widgets.title = makeSuiteText(featureTitle(feature), ShellTextStyle::headline, widgets.row);
        widgets.detail = makeSuiteText(featureDetail(feature), ShellTextStyle::caption, widgets.row);
        widgets.detail->setWordWrap(true);
        showInTone(widgets.detail, SuiteTone::secondary);
        widgets.capability = makeSuiteText(QString(), ShellTextStyle::caption2, widgets.row);
        widgets.capability->setWordWrap(true);
        showInTone(widgets.capability, SuiteTone::tertiary);
        texts->addWidget(widgets.title);
        texts->addWidget(widgets.detail);
        texts->addWidget(widgets.capability);
        row->addLayout(texts, 1);
        layout->addWidget(widgets.row);
        // The position in this list is the only link between a row and its capability, so the
        // order must match the list that the store returns.
        m_capabilities.append(widgets);
    }
}

void OverviewTab::refreshOperation()
{
    const SuiteOperationRunner& runner = m_store.operations();
    const bool busy = runner.isBusy();
    // Exactly one of the two blocks is shown at a time.
    m_active->setVisible(busy);
    m_idle->setVisible(!busy);
    // A fraction of 0.25 sets 250. QProgressBar ignores values outside its range, so 1.2, giving
    // 1200, would leave the bar where it was.
    m_progress->setValue(int(std::lround(runner.operationProgress() * kProgressSteps)));
    // An operation without a title gets the general wording, so the line is never blank for lack
    // of one.
    m_activeTitle->setText(runner.activeOperationTitle().value_or(QStringLiteral("Professional operation")));
    m_activeMessage->setFullText(runner.operationMessage());
    m_clearHistory->setVisible(!busy && !runner.operationHistory().isEmpty());
}

// Rebuilds the whole list instead of comparing it with the old one, so pointers to earlier rows
// are invalid after each call.
void OverviewTab::refreshHistory()
{
    const auto rows = operationHistoryRows(m_store.operations().operationHistory());
    // Emptied before the widgets go, so the list never holds pointers to deleted rows.
    m_historyRows.clear();
    QLayout* layout = m_history->layout();
    // takeAt() returns null once the layout is empty, which ends the loop. A taken item no longer
    // belongs to the layout and doesn't own its widget, so both are deleted. Deletion is
    // immediate, so this must not run from a signal of a row being removed.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_historyDividers = 0;
    for (const OperationHistoryRow& row : rows) {
        QWidget* widget = makeHistoryRow(row.record, m_history);
        layout->addWidget(widget);
        m_historyRows.append(widget);
        // Dividers are counted but not listed: three rows, two of them with a divider below, give
        // five widgets, three list entries and a count of two.
        if (row.dividerBelow) {
            layout->addWidget(new PanelDivider(Qt::Horizontal, m_history));
            ++m_historyDividers;
        }
    }
    const bool empty = rows.isEmpty();
    // The hint stands in for the divider and the list, so either the hint or those two are shown.
    m_emptyHistory->setVisible(empty);
    m_historyDivider->setVisible(!empty);
    m_history->setVisible(!empty);
    // The Clear History button depends on whether there is any history, and its visibility is set
    // there.
    refreshOperation();
}

void OverviewTab::refreshCapabilities()
{
    // The answer depends on the current track and the chosen output, hence the app state signals
    // connected in the constructor.
    const QList<VeskFeatureCapability> capabilities
        = m_store.capabilities(m_appState.currentTrack(), m_appState.selectedAudioOutputUID());
    // Stops at the shorter list; a row without a matching entry keeps what it last showed.
    for (int i = 0; i < capabilities.size() && i < m_capabilities.size(); ++i) {
        const VeskFeatureCapability& capability = capabilities.at(i);
        CapabilityRowWidgets& widgets = m_capabilities[i];
        // An unavailable feature gets the orange warning triangle, and the text below it comes
        // from the capability in both cases.
        widgets.status->setSymbol(
            capability.available ? PlayerSymbol::checkmarkCircleFill : PlayerSymbol::exclamationTriangleFill,
            capability.available ? SuiteTone::green : SuiteTone::orange);
        widgets.capability->setText(capability.detail);
    }
}

} // namespace vesk

#include "moc_OverviewTab.cpp"
