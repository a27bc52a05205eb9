#pragma once

#include <QString>
#include <QStringList>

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

} // namespace vesk::test
