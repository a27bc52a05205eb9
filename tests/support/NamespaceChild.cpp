/*
 * Runs one test of the current executable again under `unshare` and turns its result into
 * assertions of the calling test. A probe with `true` comes first, so a refused namespace skips
 * instead of failing. The child finds a marker variable in its environment, which is how
 * inNamespaceChild() tells the two processes apart.
 */
#include "NamespaceChild.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

namespace vesk::test {

namespace {

const char* const kChildVariable = "VESK_NAMESPACE_CHILD";

} // namespace

bool inNamespaceChild()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

void runInNamespace(const QStringList& flags, const QString& filter)
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), flags + QStringList{QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "user namespaces are not available here: " << probe.readAllStandardError().toStdString();
    // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
        flags + QStringList{QStringLiteral("--fork"), QString::fromLocal8Bit(self), QStringLiteral("--gtest_filter=") + filter});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 is not enough: a child test that skips itself also exits with 0, but reports 0
    // tests passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace vesk::test
