#pragma once

#include "conversion/AudioBatchConverter.h"
#include "core/VeskOperationSlot.h"
#include "ui/conversion/ConversionOperationToken.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <stop_token>

namespace vesk {


// The two blocking calls of the batch converter that the converter window
// makes; tests may wrap them.
struct AudioConversionCalls {
    std::function<VeskResult<AudioConversionPreflight>(const QList<QString>&, const QString&,
        const AudioConversionOptions&)>
        preflight = &AudioBatchConverter::preflight;
    std::function<QList<AudioConversionResult>(const QList<QString>&, const QString&,
        const AudioConversionOptions&, const AudioBatchConverter::ProgressCallback&)>
        convertBatch = [](const QList<QString>& sources, const QString& folder,
                           const AudioConversionOptions& options,
                           const AudioBatchConverter::ProgressCallback& progress) {
            return AudioBatchConverter::convertBatch(sources, folder, options, progress);
        };
};

// What the audio converter window holds while it is open: the sources, the
// destination and the output choices, the last preflight's report or
// failure, a conversion's progress and its results, with every operation of
// the window on them. A preflight or a conversion runs on the thread pool,
// one at a time and with a generation per kind (its slot): a result is
// applied only while its operation is current, a change of any choice drops
// the preflight, and destroying the state (closing the window) cancels
// everything. The token admits one preflight or conversion at a time, so
// a window opened again cannot start beside a closed window's task that is
// still winding down; each task gives it back when it ends. Main thread only.
class AudioConversionViewState : public QObject {
    Q_OBJECT
public:
    using Calls = AudioConversionCalls;

    // `token` is shared with every window of this kind: a copy, so its tasks
    // give it back also after the state has gone.
    explicit AudioConversionViewState(ConversionOperationToken token, Calls calls = {}, QObject* parent = nullptr);
    ~AudioConversionViewState() override;

    // ---- Choices ----
    const QList<QString>& sources() const { return m_sources; }
    // Adds the files a panel returned (each once, at most
    // AudioConversionSources::kMaximumSources in all); a new choice drops
    // the preflight and the results, even when it added nothing.
    void addChosenSources(const QList<QUrl>& chosen);
    void clearSources();
    // Chosen files that were new but did not fit, until the list changes.
    int notAddedCount() const { return m_notAddedCount; }
    std::optional<QString> notAddedLine() const;

    const std::optional<QString>& destinationFolder() const { return m_destination; }
    // The first folder a panel returned, or none when it returned none.
    // Choosing again drops the preflight, also for the same folder.
    void setChosenDestination(const QList<QUrl>& chosen);

    AudioConversionOptions options() const;
    void setFormat(AudioConversionFormat::Kind kind);
    void setPcmBitDepth(int bits);
    void setAacBitrateKbps(int kbps);
    void setOverwriteExisting(bool on);

    // ---- Operations ----
    // Both operations need sources and a destination; the Convert button is
    // also held back while a kept preflight finds sources that would resolve
    // to themselves.
    bool mayStart() const;
    bool mayConvert() const;
    // Each does nothing while an operation of the window runs, or while the
    // token is held elsewhere.
    void startPreflight();
    void startConversion();
    // Asks the running operation to stop; it ends by its own path.
    void cancelRunningOperation();
    // Drops every running operation at once (Close, the window going away).
    void stopAllWork();

    bool isBusy() const;
    bool isConverting() const { return m_converting; }
    int completedCount() const { return m_completed; }
    const QString& currentFile() const { return m_currentFile; }
    QString progressLine() const;
    const QList<AudioConversionResult>& results() const { return m_results; }
    const std::optional<AudioConversionPreflight>& preflight() const { return m_preflight; }
    const std::optional<QString>& preflightError() const { return m_preflightError; }
    // The sentence shown when the last preflight failed.
    std::optional<QString> preflightFailureLine() const;

Q_SIGNALS:
    // The source list was set again (also when a choice added nothing);
    // `changed` follows.
    void sourcesChanged();
    // Anything but a conversion's progress changed.
    void changed();
    // The completed count and the current file of the running conversion.
    void progressChanged();

private:
    void invalidatePreflight();
    void applyPreflight(VeskResult<AudioConversionPreflight> report);
    void applyConversionProgress(const QUuid& id, int completed, const QString& fileName);
    void finishConversion(QList<AudioConversionResult> results);

    ConversionOperationToken m_token;
    Calls m_calls;

    QList<QString> m_sources;
    int m_notAddedCount = 0;
    std::optional<QString> m_destination;
    AudioConversionFormat m_selectedFormat{AudioConversionFormat::Kind::alac};
    int m_pcmBitDepth = 24;
    int m_aacBitrateKbps = 256;
    bool m_overwriteExisting = false;

    bool m_converting = false;
    int m_completed = 0;
    QString m_currentFile;
    QList<AudioConversionResult> m_results;
    std::optional<AudioConversionPreflight> m_preflight;
    std::optional<QString> m_preflightError;

    VeskOperationSlot m_preflightSlot;
    std::stop_token m_preflightStop;
    VeskOperationSlot m_conversionSlot;
    std::stop_token m_conversionStop;
};

} // namespace vesk
