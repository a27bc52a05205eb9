/*
 * Mirrors the operation runner in one row of widgets and keeps no copy of its state. The runner's
 * signals all lead to refresh, which reads everything again, so their order does not matter.
 * Cancel goes straight to the runner, and the bar changes only when the runner reports a change.
 */
#include "ui/suite/SuiteBusyBar.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/SecondaryText.h"
#include "ui/suite/SuiteStyle.h"

#include "suite/SuiteOperationRunner.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>

namespace vesk {

namespace {
constexpr int kProgressWidth = 160;
// QProgressBar counts in whole numbers, so a fraction is shown in thousandths.
constexpr int kProgressSteps = 1000;
} // namespace

SuiteBusyBar::SuiteBusyBar(SuiteOperationRunner& runner, QWidget* parent)
    : QWidget(parent)
    , m_runner(runner)
    , m_progress(new QProgressBar(this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_message(new ElidedLabel(Qt::ElideRight, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    m_progress->setRange(0, kProgressSteps);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(kProgressWidth);
    m_cancel->setFont(shellFont(ShellTextStyle::caption, QApplication::font()));
    m_message->setFont(shellFont(ShellTextStyle::caption, QApplication::font()));
    showAsSecondaryText(m_message);
    QLabel* name = makeSuiteText(QStringLiteral("Vesk Professional Suite"), ShellTextStyle::caption2, this);
    showInTone(name, SuiteTone::tertiary);
    row->addWidget(m_progress);
    row->addWidget(m_cancel);
    row->addWidget(m_message, 1);
    row->addWidget(name);

    connect(m_cancel, &QPushButton::clicked, &m_runner, &SuiteOperationRunner::requestCancellation);
    // The three signals must share one signature to stand in this list.
    for (auto signal : {&SuiteOperationRunner::isBusyChanged, &SuiteOperationRunner::operationMessageChanged,
             &SuiteOperationRunner::operationProgressChanged})
        connect(&m_runner, signal, this, &SuiteBusyBar::refresh);
    // An operation may already be running when the bar is built.
    refresh();
}

void SuiteBusyBar::refresh()
{
    const bool busy = m_runner.isBusy();
    m_progress->setVisible(busy);
    m_cancel->setVisible(busy);
    // Scales a fraction from 0 to 1 to the bar's range: 0.4567 gives 456.7, shown as step 457.
    m_progress->setValue(int(std::lround(m_runner.operationProgress() * kProgressSteps)));
    m_message->setFullText(m_runner.operationMessage());
}

} // namespace vesk

#include "moc_SuiteBusyBar.cpp"
