// The batch metadata editor over a 250,000-record library, offscreen. The
// library is written as "MusicLibrary.json" and loaded by the application
// state before any clock starts.
//   apply_ms   "^(The) (.*)$" -> "$2, $1" on every title with the genre set,
//              from Apply to the library holding the edited records
//   cancel_ms  "(a+)+$" over 10,000 titles of 40 "a"s and a "b": from the
//              sheet's dismissal to the end of its worker
// With --keep DIR, DIR keeps titles-before.txt and titles-after.txt (one
// title per line, in record order, for the apply run). The last line reads
// "apply_ms= cancel_ms=".

#include <library/JSONMusicLibraryRepository.h>
#include <library/MusicLibraryStore.h>
#include <state/appstate/AppState.h>
#include <state/appstate/StateServices.h>
#include <ui/library/BatchMetadataEditorView.h>
#include <ui/library/LibraryEditorSheets.h>

#include "BenchWords.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <cstdio>
#include <random>

using namespace vesk;
using vesk::bench::words;

namespace {

constexpr int kRecordCount = 250000;
constexpr int kCancelRecordCount = 10000;

MusicLibrarySnapshot generateLibrary()
{
    std::mt19937 random(20261213);
    MusicLibrarySnapshot snapshot;
    const QDateTime added(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < kRecordCount; ++i) {
        LibraryTrackRecord r;
        // A third of the titles start with the article.
        r.title = (i % 3 == 0 ? QStringLiteral("The ") : QString()) + words(random, 1 + int(random() % 4));
        r.path = QStringLiteral("/home/listener/Music/%1/%2.flac").arg(i / 12).arg(i);
        r.id = r.path;
        r.artist = words(random, 2);
        r.album = words(random, 2);
        r.genre = QStringLiteral("Rock");
        r.dateAdded = added;
        r.fileFormat = QStringLiteral("FLAC");
        snapshot.tracks.append(std::move(r));
    }
    return snapshot;
}

void writeTitles(const QString& path, const LibraryRecordList& records)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (const LibraryTrackRecord& record : records)
        file.write(record.title.toUtf8() + '\n');
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QString keep;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--keep")
            keep = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + QStringLiteral("/cache")));
    QApplication app(argc, argv);
    {
        const QString folder = home.path() + QStringLiteral("/data/Vesk");
        QDir().mkpath(folder);
        JSONMusicLibraryRepository(folder + QStringLiteral("/MusicLibrary.json"), qint64(1) << 31)
            .writeSynchronously(generateLibrary(), QUuid::createUuid());
    }
    StateServices services;
    AppState state(services.stateDependencies());
    MusicLibraryStore& library = services.library();
    std::printf("library: %lld records\n", qlonglong(library.tracks().size()));
    if (!keep.isEmpty()) {
        QDir().mkpath(keep);
        writeTitles(keep + QStringLiteral("/titles-before.txt"), library.tracks());
    }

    // Apply.
    BatchMetadataEditorView* sheet = presentBatchMetadataEditor(
        state, library, BatchMetadataEditRequest{QUuid::createUuid(), library.tracks().toList()}, nullptr);
    sheet->patternField()->setText(QStringLiteral("^(The) (.*)$"));
    sheet->replacementField()->setText(QStringLiteral("$2, $1"));
    sheet->setGenreBox()->setChecked(true);
    sheet->genreField()->setText(QStringLiteral("Progressive Rock"));
    // The sheet is open and the state settled before Apply is clicked.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    const qint64 revision = library.revision();
    QElapsedTimer clock;
    clock.start();
    sheet->applyButton()->click();
    while (library.revision() == revision)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double applyMs = clock.nsecsElapsed() / 1e6;
    if (!keep.isEmpty())
        writeTitles(keep + QStringLiteral("/titles-after.txt"), library.tracks());
    QCoreApplication::processEvents();

    // Cancel.
    QList<LibraryTrackRecord> backtracking;
    for (int i = 0; i < kCancelRecordCount; ++i) {
        LibraryTrackRecord r;
        r.id = QStringLiteral("/a/%1").arg(i);
        r.title = QString(40, u'a') + u'b';
        backtracking.append(r);
    }
    QThreadPool::globalInstance()->waitForDone();
    BatchMetadataEditorView cancelled(backtracking, {});
    cancelled.patternField()->setText(QStringLiteral("(a+)+$"));
    cancelled.applyButton()->click();
    QThread::msleep(200);
    clock.restart();
    cancelled.reject();
    QThreadPool::globalInstance()->waitForDone();
    const double cancelMs = clock.nsecsElapsed() / 1e6;

    std::printf("apply_ms=%.1f cancel_ms=%.1f\n", applyMs, cancelMs);
    return 0;
}
