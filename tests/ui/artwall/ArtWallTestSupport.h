#pragma once

// What the album art wall's tests share: the wall over an application state
// whose library holds albums of real (empty) files, and an artwork source
// that answers when the test says, counting what it was asked.

#include "ui/artwall/AlbumArtWallView.h"
#include "ui/artwall/VeskAlbumArtWallImageCache.h"

#include "library/MusicLibraryStore.h"
#include "state/AppStateTestSupport.h"
#include "state/queue/QueueTrackLibrarySource.h"

#include <QFile>
#include <QPainter>
#include <QTest>

#include <memory>

namespace vesk::test {

struct PendingArtwork {
    QString recordID;
    int pixelSize = 0;
    std::stop_token stop;
    LibraryArtworkSource::Done done;
};

class ScriptedArtwork {
public:
    LibraryArtworkSource source()
    {
        return {[this](const LibraryTrackRecord& record, int size, std::stop_token stop,
                    LibraryArtworkSource::Done done) {
                    requested.append(record.id);
                    pending.append({record.id, size, stop, std::move(done)});
                },
            [this] { return revision; }};
    }

    // A square cover in a colour of its own per record.
    static QImage cover(const QString& recordID, int size)
    {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        const QColor colour = QColor::fromHsv(int(qHash(recordID) % 360), 160, 200);
        image.fill(colour);
        QPainter painter(&image);
        painter.fillRect(QRect(size / 4, size / 4, size / 2, size / 2), colour.darker(160));
        return image;
    }

    // Answers every waiting request (with nothing for the ids in `none`);
    // answers the number of requests withdrawn before their answer.
    int answerAll(const QStringList& none = {})
    {
        int withdrawn = 0;
        const QList<PendingArtwork> waiting = std::exchange(pending, {});
        for (const PendingArtwork& request : waiting) {
            withdrawn += request.stop.stop_requested() ? 1 : 0;
            request.done(none.contains(request.recordID) ? std::nullopt
                                                         : std::optional<QImage>(cover(request.recordID, 64)));
        }
        return withdrawn;
    }

    QStringList requested;
    QList<PendingArtwork> pending;
    qint64 revision = 1;
};

struct WallRecord {
    QString name;
    QString artist;
    QString album;
    std::optional<qint64> number;
};

struct WallHarness {
    WallHarness()
        : view(std::make_unique<AlbumArtWallView>(appState(), state.library(), artwork.source(), cache))
    {
        view->resize(AlbumArtWallView::kWindowWidth, AlbumArtWallView::kWindowHeight);
    }
    ~WallHarness() { view.reset(); }

    AppState& appState() { return *state.state; }

    // Library records of empty files in the scratch folder.
    void addToLibrary(const QList<WallRecord>& records)
    {
        QList<LibraryTrackSource> sources;
        for (const WallRecord& r : records) {
            const QString path = state.folder + QLatin1Char('/') + r.name + QStringLiteral(".flac");
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.close();
            sources.append(libraryTrackSource(stateTestTrack(path, true, r.name)));
        }
        MusicLibraryStore& library = state.library();
        library.noteTracks(sources, {});
        QList<LibraryTrackRecord> edited;
        for (qsizetype i = 0; i < records.size(); ++i) {
            std::optional<LibraryTrackRecord> record = library.record(sources[i].id);
            if (!record)
                continue;
            record->artist = records[i].artist;
            record->album = records[i].album;
            record->trackNumber = records[i].number;
            edited.append(*record);
        }
        library.applyEditedRecords(edited);
    }

    // `count` albums of one track each: "Album 00" by "Artist 00", ...
    void addAlbums(int count)
    {
        QList<WallRecord> records;
        for (int i = 0; i < count; ++i) {
            const QString n = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
            records.append({QStringLiteral("track") + n, QStringLiteral("Artist ") + n, QStringLiteral("Album ") + n, 1});
        }
        addToLibrary(records);
    }

    bool show()
    {
        view->show();
        return QTest::qWaitForWindowExposed(view.get());
    }

    bool waitForAlbums(qsizetype count)
    {
        return waitUntil([&] { return view->model().albums().size() == count; });
    }

    StateHarness state;
    ScriptedArtwork artwork;
    VeskAlbumArtWallImageCache cache;
    std::unique_ptr<AlbumArtWallView> view;
};

} // namespace vesk::test
