/*
 * Gives scan tests a folder tree to fill and a synchronous way to run QueueScan over it. Tests
 * create entries with file and folder, pass their paths to scan, and read the collected batches
 * through the returned Run. SetUp redirects XDG_DATA_HOME into the same tree and TearDown puts the
 * earlier value back, so the variable is changed for the whole process while a test runs.
 */
#pragma once

#include "state/intake/OpenScanBatch.h"
#include "state/intake/QueueScan.h"

#include "support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vesk::test {

// A scratch tree of files for scans, and a private title cache: the data
// folder points into the fixture's own folder while the test runs.
class QueueScanTest : public testing::Test {
protected:
    // Set during construction, so SetUp can already build on it. Members of a derived fixture are
    // also constructed before SetUp runs, and so before XDG_DATA_HOME is redirected.
    QString root = makeScratchFolder(QStringLiteral("scan"));

    void SetUp() override
    {
        m_previousDataHome = qgetenv("XDG_DATA_HOME");
        const QString dataHome = root + QStringLiteral("/.data");
        QDir().mkpath(dataHome);
        setenv("XDG_DATA_HOME", QFile::encodeName(dataHome).constData(), 1);
    }
    void TearDown() override { setenv("XDG_DATA_HOME", m_previousDataHome.constData(), 1); }

    // `relative` below the root; missing folders are created.
    QString file(const QString& relative, const QByteArray& content = QByteArray("x"))
    {
        const QString path = root + QLatin1Char('/') + relative;
        // For "a/b.flac" this creates root/a. The joined path holds at least the slash after the
        // root, so lastIndexOf finds one even for a bare file name.
        QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
        QFile out(path);
        // An ASSERT macro returns without a value and would not compile in a function that returns
        // a QString.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << path.toStdString();
        out.write(content);
        return path;
    }
    QString folder(const QString& relative)
    {
        const QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(path);
        return path;
    }
    QString at(const QString& relative) const { return root + QLatin1Char('/') + relative; }

    struct Run {
        QList<OpenScanBatch> batches;

        // Needs at least one batch, since last() must not be called on an empty list.
        const OpenScanBatch& final() const { return batches.last(); }
        QList<Track> tracks() const
        {
            QList<Track> all;
            for (const OpenScanBatch& batch : batches)
                all += batch.tracks;
            return all;
        }
        QStringList ids() const
        {
            QStringList all;
            for (const Track& track : tracks())
                all.append(track.id);
            return all;
        }
    };

    static Run scan(const QStringList& paths, const QSet<QString>& alreadyQueued = {}, bool playFirstTrack = false)
    {
        QueueScan::Request request;
        for (const QString& path : paths)
            request.urls.append(QUrl::fromLocalFile(path));
        request.alreadyQueuedPaths = alreadyQueued;
        request.playFirstTrack = playFirstTrack;
        Run run;
        // The callback writes into the local run by reference, and run is returned right
        // afterwards. This relies on scanTracks handing over its batches before it returns.
        QueueScan::scanTracks(request, [&](OpenScanBatch batch) { run.batches.append(std::move(batch)); });
        return run;
    }

private:
    QByteArray m_previousDataHome;
};

} // namespace vesk::test
