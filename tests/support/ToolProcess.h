#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk::test {

// Runs an installed command-line tool (found on PATH) with `arguments` and
// waits for it; returns its exit code, or -1 when it could not start or did
// not exit normally. Its standard output goes to `outputPath` (created or
// truncated) when one is given. Started with posix_spawnp rather than
// QProcess: Qt starts children with vfork semantics in a way ThreadSanitizer
// does not follow, after which it no longer sees the lock and atomic
// hand-overs of the thread that started the child and reports every later
// hand-over falsely.
int runTool(const QString& program, const QStringList& arguments, const QString& outputPath = {});

// What the tool wrote to its standard output, when it exited with 0.
std::optional<QByteArray> runToolOutput(const QString& program, const QStringList& arguments);

} // namespace vesk::test
