#pragma once

#include <support/TestSupport.h>
#include <support/ToolProcess.h>

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace vesk::test {

// Writes `literal`, a Python expression (datetime, bytes and plistlib are in
// scope), as an XML property list with python3's plistlib, an independent
// writer of the format. `options` are extra keyword arguments of
// plistlib.dump, such as "sort_keys=False" or "fmt=plistlib.FMT_BINARY".
// Returns whether python3 succeeded. The system's python3 is named
// directly: a version manager's wrapper on PATH costs seconds per start.
// `files` pairs each literal with its path; one python3 run writes them all.
inline bool writePlistsWithPython(const QList<QPair<QString, QString>>& files, const QString& options = {})
{
    const QString script = QStringLiteral(
        "import datetime, plistlib, sys\n"
        "for literal, path in zip(sys.argv[1::2], sys.argv[2::2]):\n"
        "    with open(path, 'wb') as f:\n"
        "        plistlib.dump(eval(literal), f%1)\n").arg(options.isEmpty() ? QString() : QStringLiteral(", ") + options);
    QStringList arguments = {QStringLiteral("-c"), script};
    for (const auto& [literal, path] : files)
        arguments << literal << path;
    return runTool(QStringLiteral("/usr/bin/python3"), arguments) == 0;
}

inline bool writePlistWithPython(const QString& literal, const QString& path, const QString& options = {})
{
    return writePlistsWithPython({{literal, path}}, options);
}

} // namespace vesk::test
