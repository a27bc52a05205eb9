#pragma once

#include "library/inspect/TrackTechnicalInformation.h"

#include "core/VeskOperationSlot.h"
#include "library/LibraryTrackRecord.h"
#include "ui/common/WrappedSelectableText.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;

namespace vesk {

class AppState;

// A read-only sheet of what the media layer reports about one track's file
// and the path its sound takes now (ReplayGain, the track's volume, the
// master volume, the output). The file is probed on a pool thread when the
// sheet is built; the notes follow the application state while it is open.
class TrackTechnicalDetailsView : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 620;
    static constexpr int kHeight = 570;

    // Probes the file at a path; blocks, runs on a pool thread.
    using Loader = std::function<TrackTechnicalInformation(const QString& path)>;

    TrackTechnicalDetailsView(LibraryTrackRecord record, AppState& state, QWidget* parent = nullptr,
        Loader loader = &TrackTechnicalInformation::load);
    ~TrackTechnicalDetailsView() override;

    const std::optional<TrackTechnicalInformation>& information() const { return m_information; }
    // Shows a finished read (the sheet's own read ends here too).
    void showInformation(const TrackTechnicalInformation& information);
    // The five notes as shown.
    QStringList noteTexts() const;
    QList<QPair<QString, QString>> shownRows() const;
    // The value of a row of the table, as shown.
    QWidget* valueView(int row) const { return m_values.at(row); }

private:
    void updateNotes();

    const LibraryTrackRecord m_record;
    AppState& m_state;
    std::optional<TrackTechnicalInformation> m_information;
    VeskOperationSlot m_load;
    QStackedWidget* m_pages = nullptr;
    QList<WrappedSelectableText*> m_values;
    QList<QLabel*> m_labels;
    QList<QLabel*> m_notes;
};

} // namespace vesk
