#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Helpers shared by the fuzz targets. A fuzz target takes one input of any
// bytes, returns 0, and ends the process (so that libFuzzer keeps the input)
// when a property it checks does not hold.
namespace vesk::fuzz {

// Stops the process with `what` on standard error unless `holds`.
void require(bool holds, const char* what);

QByteArray bytes(const uint8_t* data, size_t size);

// A private folder (mode 0700) for this process, created on first use and
// removed at exit; under $XDG_RUNTIME_DIR when set, else the temporary folder.
QString scratchFolder();
// Removes everything in `folder`, hidden files included.
void emptyFolder(const QString& folder);

void writeFile(const QString& path, const QByteArray& content);
// The file's content; empty when it cannot be read.
QByteArray readFile(const QString& path);

} // namespace vesk::fuzz
