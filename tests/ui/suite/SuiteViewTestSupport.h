#pragma once

// What the suite window's tests share: the window over an application state
// with a library of real files, its own suite, and panels that answer as
// the test says.

#include "ui/panels/ScriptedFileChooser.h"
#include "ui/suite/ProfessionalSuiteView.h"

#include "library/MusicLibraryStore.h"
#include "state/AppStateTestSupport.h"
#include "state/queue/QueueTrackLibrarySource.h"
#include "suite/ProfessionalSuite.h"
#include "suite/VeskProfessionalSuiteStore.h"

#include <QFile>
#include <QTest>

#include <memory>

namespace vesk::test {

struct SuiteHarness {
    // `devices` as StateHarness takes them (none: a table of its own).
    explicit SuiteHarness(std::shared_ptr<AudioOutputDeviceSource> devices = nullptr)
        : state(std::make_unique<StateHarness>(std::move(devices)))
        , suite(std::make_unique<ProfessionalSuite>(state->preferences.get()))
    {
        ProfessionalSuiteView::Options options;
        options.chooser = panels.chooser();
        options.volumes = [this] { return volumes; };
        view = std::make_unique<ProfessionalSuiteView>(
            appState(), state->player(), library(), *suite, UtilityWindowOpener{}, options);
        view->resize(1080, 780);
    }

    ~SuiteHarness()
    {
        view.reset();
        suite->shutdown();
        suite.reset();
    }

    AppState& appState() { return *state->state; }
    MusicLibraryStore& library() { return state->library(); }
    VeskProfessionalSuiteStore& store() { return suite->store(); }
    SuiteOperationRunner& runner() { return store().operations(); }

    // A file in the scratch folder holding `bytes` (none: left missing).
    QString file(const QString& name, const QByteArray& bytes = QByteArrayLiteral("audio"))
    {
        const QString path = state->folder + QLatin1Char('/') + name;
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes);
        return path;
    }

    // Library records for `paths`, titled by their names.
    void addToLibrary(const QStringList& paths)
    {
        QList<LibraryTrackSource> sources;
        for (const QString& path : paths)
            sources.append(libraryTrackSource(stateTestTrack(path, true, QFileInfo(path).completeBaseName())));
        library().noteTracks(sources, {});
    }

    // Panels answer `path` (empty: cancelled).
    void answer(const QString& path)
    {
        panels.answer = path.isEmpty() ? std::nullopt
                                       : std::optional<QList<QUrl>>(QList<QUrl>{QUrl::fromLocalFile(path)});
    }

    bool show()
    {
        view->show();
        return QTest::qWaitForWindowExposed(view.get());
    }

    bool waitIdle() { return waitUntil([&] { return !runner().isBusy(); }); }

    ScriptedFileChooser panels;
    QStringList volumes;
    std::unique_ptr<StateHarness> state;
    std::unique_ptr<ProfessionalSuite> suite;
    std::unique_ptr<ProfessionalSuiteView> view;
};

} // namespace vesk::test
