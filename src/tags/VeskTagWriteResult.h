#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

// The outcome of writing one file's tags; failures are reported here, never
// as an error. `backupPath` is set as soon as the backup exists, so a write
// that failed after it still names it.
struct VeskTagWriteResult {
    QUuid id;
    QString path;
    bool succeeded = false;
    // A success that left the file untouched: it held the values already.
    bool upToDate = false;
    QString message;
    std::optional<QString> backupPath;
};

} // namespace vesk
