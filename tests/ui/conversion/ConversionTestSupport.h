#pragma once

// What the conversion windows' tests share: scripted panels, short WAV
// files made in the test, and a batch that can be held at its first file.

#include "ui/conversion/AudioConversionView.h"
#include "ui/conversion/ConversionRuns.h"
#include "ui/panels/ScriptedFileChooser.h"

#include "support/QtTestPrinters.h"
#include "support/TestSupport.h"
#include "support/WavFiles.h"

#include <QDir>
#include <QSemaphore>

#include <atomic>
#include <memory>

namespace vesk::test {

inline QList<QUrl> fileURLs(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

// `count` WAV files of a quarter second of silence, named "Track 1.wav" …
inline QStringList makeWavFiles(const QString& folder, int count, int frames = 11'025)
{
    QStringList paths;
    for (int i = 1; i <= count; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("Track %1.wav").arg(i));
        if (writeSilentWav(path, 2, 44'100, frames))
            paths.append(path);
    }
    return paths;
}

// The real batch, one file at a time, held inside its first progress report
// until the test lets it go; it keeps the window's progress callback, and
// reports once more after the batch returned, as a late worker would.
struct HeldBatch {
    QSemaphore started;
    QSemaphore proceed;
    std::atomic<bool> first{true};
    AudioBatchConverter::ProgressCallback kept;

    AudioConversionView::Calls calls()
    {
        AudioConversionView::Calls calls;
        calls.convertBatch = [this](const QList<QString>& sources, const QString& folder,
                                 const AudioConversionOptions& options,
                                 const AudioBatchConverter::ProgressCallback& progress) {
            kept = progress;
            const QList<AudioConversionResult> results = AudioBatchConverter::convertBatch(sources, folder, options,
                [&](int completed, int total, const QString& name) {
                    progress(completed, total, name);
                    if (first.exchange(false)) {
                        started.release();
                        proceed.acquire();
                    }
                },
                1);
            progress(int(sources.size()) - 1, int(sources.size()), QStringLiteral("late.wav"));
            return results;
        };
        return calls;
    }
};

// The tokens every window of these tests is given, as the app model gives
// its own to every window it opens.
inline ConversionRuns& conversionRuns()
{
    static ConversionRuns runs;
    return runs;
}

inline bool converterTokenFree()
{
    return waitUntil([] { return !conversionRuns().converter.isHeld(); });
}

inline bool exportTokenFree()
{
    return waitUntil([] { return !conversionRuns().collectionExport.isHeld(); });
}

} // namespace vesk::test
