#pragma once

#include <QByteArray>
#include <QString>

namespace vesk::test {

// The whole contents of `path`; empty when it cannot be read.
QByteArray readWholeFile(const QString& path);
// Creates or truncates `path` and writes `bytes`; true when all were written.
bool writeWholeFile(const QString& path, const QByteArray& bytes);

} // namespace vesk::test
