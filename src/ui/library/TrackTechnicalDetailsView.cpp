/*
 * Builds a fixed-size sheet with two stacked pages, a busy page and a page with a table and notes,
 * and fills it from two separate sources. The constructor makes the empty rows and note labels
 * first, then starts a background probe whose result reaches showInformation, which fills the rows
 * and turns to the second page. The notes do not wait for the probe: updateNotes rewrites them
 * from the record and the application state, once at construction and again when the state signals
 * a change. shownRows and noteTexts read the texts back from the widgets.
 */
#include "TrackTechnicalDetailsView.h"

#include "LibraryEditorControls.h"

#include "core/VeskTaskRunner.h"
#include "state/appstate/AppState.h"
#include "ui/common/PanelDivider.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/SecondaryText.h"
#include "ui/common/WrappedSelectableText.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vesk {

namespace {

// The note's number on a faint accent circle.
class NoteBadge : public QWidget {
public:
    // The fixed 20 by 20 size is what makes the ellipse drawn into rect() a circle, whatever the
    // height of the note beside it.
    NoteBadge(int number, QWidget* parent) : QWidget(parent), m_number(number) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor accent = palette().color(QPalette::Highlight);
        // At 16 % opacity the highlight is only a tint, so the number can be painted in the
        // window's ordinary text colour.
        accent.setAlphaF(0.16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawEllipse(rect());
        QFont font = shellFont(ShellTextStyle::caption, QApplication::font());
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignCenter, QString::number(m_number));
    }

private:
    int m_number;
};

} // namespace

TrackTechnicalDetailsView::TrackTechnicalDetailsView(LibraryTrackRecord record, AppState& state,
    QWidget* parent, Loader loader)
    : QDialog(parent)
    , m_record(std::move(record))
    , m_state(state)
{
    setWindowTitle(QStringLiteral("Technical Information"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(16);
    column->addWidget(editorSheetHeading(QStringLiteral("Technical Information"), this));

    m_pages = new QStackedWidget(this);
    auto* reading = new QWidget(m_pages);
    auto* readingColumn = new QVBoxLayout(reading);
    readingColumn->addStretch(1);
    auto* spinner = new QProgressBar(reading);
    // A range of 0 to 0 turns QProgressBar into a busy indicator, as the probe reports no
    // progress.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    readingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* readingText = new QLabel(QStringLiteral("Reading media information…"), reading);
    readingColumn->addWidget(readingText, 0, Qt::AlignHCenter);
    readingColumn->addStretch(1);
    // The busy page must be added first: it gets index 0 and so shows at once, while
    // showInformation and shownRows take index 1 to be the table.
    m_pages->addWidget(reading);

    // A value long enough to wrap onto several lines (a long file name) may
    // need more than the sheet's height: the page then scrolls.
    auto* readScroll = new QScrollArea(m_pages);
    readScroll->setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width, so with the horizontal bar off long values wrap at
    // that width and only the height can grow.
    readScroll->setWidgetResizable(true);
    readScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    readScroll->viewport()->setAutoFillBackground(false);
    auto* read = new QWidget(readScroll);
    read->setAutoFillBackground(false);
    auto* readColumn = new QVBoxLayout(read);
    readColumn->setContentsMargins(0, 0, 0, 0);
    readColumn->setSpacing(16);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(8);
    // Labels and values are appended in step, so index i means the same row in both lists. Nine is
    // also the most the table can show: showInformation would leave out a tenth entry.
    for (int row = 0; row < 9; ++row) {
        auto* label = new QLabel(read);
        showAsSecondaryText(label);
        // A long file name wraps inside the sheet instead of running off it.
        auto* value = new WrappedSelectableText(read);
        grid->addWidget(label, row, 0, Qt::AlignTop);
        grid->addWidget(value, row, 1);
        m_labels.append(label);
        m_values.append(value);
    }
    // Spare width goes to the values, so the labels stay narrow and long values wrap as late as
    // possible.
    grid->setColumnStretch(1, 1);
    readColumn->addLayout(grid);
    readColumn->addWidget(new PanelDivider(Qt::Horizontal, read));

    auto* path = new QVBoxLayout;
    path->setSpacing(8);
    auto* heading = new QLabel(QStringLiteral("Current Signal Path"), read);
    heading->setFont(shellFont(ShellTextStyle::headline, QApplication::font()));
    path->addWidget(heading);
    // updateNotes indexes these labels by the position of its texts, so there must be at least as
    // many labels here as texts there.
    for (int number = 1; number <= 5; ++number) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new NoteBadge(number, read), 0, Qt::AlignTop);
        auto* note = new QLabel(read);
        // One note is made from the name of the output, which is free text; plain format keeps Qt
        // from taking angle brackets in it for markup.
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        note->setFont(shellFont(ShellTextStyle::callout, QApplication::font()));
        row->addWidget(note, 1);
        path->addLayout(row);
        m_notes.append(note);
    }
    readColumn->addLayout(path);
    readColumn->addWidget(editorCaption(signalPathCaptionText(), read));
    readColumn->addStretch(1);
    readScroll->setWidget(read);
    m_pages->addWidget(readScroll);
    column->addWidget(m_pages, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    // Push buttons in a dialog are auto-default otherwise, and Enter could then close the sheet.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    column->addLayout(buttons);

    connect(&m_state, &AppState::volumeChanged, this, &TrackTechnicalDetailsView::updateNotes);
    connect(&m_state, &AppState::replayGainEnabledChanged, this, &TrackTechnicalDetailsView::updateNotes);
    connect(&m_state, &AppState::currentSystemOutputNameChanged, this, &TrackTechnicalDetailsView::updateNotes);
    // The signals report later changes only; without this first call the notes would stay blank
    // until one of the settings changed.
    updateNotes();

    // Started last, because the result callback needs the pages and rows built above. The work
    // itself captures copies of the loader and the path and touches no member from the pool
    // thread. It ignores its stop token, so a loader that has begun runs to its end even after a
    // cancel.
    runInBackground(
        this, m_load, [loader, path = m_record.path](std::stop_token) { return loader(path); },
        [this](TrackTechnicalInformation information) { showInformation(information); });
}

TrackTechnicalDetailsView::~TrackTechnicalDetailsView()
{
    // The result callback uses this object, so a probe still under way is given up here, before
    // the members are destroyed.
    m_load.cancel();
}

// Fills rows by position and stops at the shorter of the two lists. Seven entries fill rows 0 to 6
// and leave rows 7 and 8 as they were, blank on a first call.
void TrackTechnicalDetailsView::showInformation(const TrackTechnicalInformation& information)
{
    m_information = information;
    const auto rows = information.rows();
    for (qsizetype i = 0; i < rows.size() && i < m_values.size(); ++i) {
        m_labels[i]->setText(rows[i].first);
        m_values[i]->setText(rows[i].second);
    }
    m_pages->setCurrentIndex(1);
}

// Empty while the busy page shows. Afterwards it holds a pair for every row of the table,
// including blank pairs for rows that got no entry.
QList<QPair<QString, QString>> TrackTechnicalDetailsView::shownRows() const
{
    QList<QPair<QString, QString>> rows;
    if (m_pages->currentIndex() == 1) {
        for (qsizetype i = 0; i < m_values.size(); ++i)
            rows.append({m_labels[i]->text(), m_values[i]->text()});
    }
    return rows;
}

QStringList TrackTechnicalDetailsView::noteTexts() const
{
    QStringList texts;
    for (const QLabel* note : m_notes)
        texts.append(note->text());
    return texts;
}

void TrackTechnicalDetailsView::updateNotes()
{
    // The order is that of the numbered badges: the decoder is note 1, ReplayGain 2, the track's
    // volume 3, the master volume 4 and the output 5. The track's volume comes from the sheet's
    // constant copy of the record, so note 3 stays as it was when the sheet opened.
    const QStringList texts = {decoderNoteText(), replayGainNoteText(m_state.replayGainEnabled()),
        trackVolumeNoteText(m_record.customVolume), masterVolumeNoteText(m_state.volume()),
        outputNoteText(m_state.currentSystemOutputName())};
    for (qsizetype i = 0; i < texts.size(); ++i)
        m_notes[i]->setText(texts[i]);
}

} // namespace vesk

#include "moc_TrackTechnicalDetailsView.cpp"
