#include "support/DisplayChild.h"

#include "support/PrivateXDisplay.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace vesk::test {

void expectChildPassesOnPrivateDisplay(const QString& filter, int timeoutMs)
{
    PrivateXDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb: " << display.errorText().toStdString();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // With a display and no session bus, libdbus starts one itself (the
    // accessibility bridge asks for it): it forks this many-threaded child
    // and reads a folder before the exec, which can hang on an allocator
    // lock another thread held at the fork (seen in a sanitizer build). A
    // bus that cannot be reached is found missing at once instead.
    if (!environment.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")))
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/dev/null/no-session-bus"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    ASSERT_TRUE(child.waitForFinished(timeoutMs));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace vesk::test
