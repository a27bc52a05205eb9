#include "support/ScratchHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>

namespace vesk::test {

namespace {

constexpr int kNotRealtimeNiceness = 10;

} // namespace

int runAllTestsInScratchHome(int argc, char** argv,
    const std::function<std::unique_ptr<QCoreApplication>(int&, char**)>& makeApplication)
{
    // A test that is not one of the real-time ones (see
    // vesk_add_test_folder) yields the processors to them, with every thread
    // and process it starts: what those hear keeps time beside the parallel
    // run.
    if (std::getenv("VESK_NOT_A_REALTIME_TEST"))
        setpriority(PRIO_PROCESS, 0, kNotRealtimeNiceness);
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/vesk-test-XXXXXX"));
    if (!scratch.isValid())
        return 2;
    const QString root = scratch.path();
    for (const char* name : {"config", "data", "cache", "runtime", "home"})
        QDir(root).mkpath(QString::fromLatin1(name));
    QFile::setPermissions(root + QStringLiteral("/runtime"),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")).constData(), 1);
    setenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")).constData(), 1);
    setenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")).constData(), 1);
    setenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/runtime")).constData(), 1);
    setenv("VESK_RUNNING_UNIT_TESTS", "1", 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::unique_ptr<QCoreApplication> app = makeApplication(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace vesk::test
