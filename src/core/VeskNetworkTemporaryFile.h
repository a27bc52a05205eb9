#pragma once

#include "VeskAtomicPersistence.h"

#include "VeskResult.h"

#include <QString>

#include <memory>

namespace vesk {

// The file one download is written to: "VeskNetwork-" + UUID + ".tmp" in
// Vesk's private temporary folder, created new (never an existing name,
// never through a link) with permissions 0600. The file is removed when this
// object goes away unless release() handed it to the caller first, so a
// download that fails in any way leaves nothing behind.
//
// Used by one thread at a time.
class VeskNetworkTemporaryFile {
public:
    static VeskResult<std::unique_ptr<VeskNetworkTemporaryFile>> create();
    // The same inside `directory`, for callers and tests that keep their own.
    static VeskResult<std::unique_ptr<VeskNetworkTemporaryFile>> createIn(const QString& directory);

    ~VeskNetworkTemporaryFile();
    VeskNetworkTemporaryFile(const VeskNetworkTemporaryFile&) = delete;
    VeskNetworkTemporaryFile& operator=(const VeskNetworkTemporaryFile&) = delete;

    const QString& path() const { return m_path; }

    // Appends all of `data`; a failure is a POSIX error.
    VeskStatus write(const char* data, size_t length);
    // Closes the descriptor and reports the close's own failure.
    VeskStatus close();
    // The size of the file on disk, reopened without following links; fails
    // when it is no longer a regular file.
    VeskResult<qint64> sizeOnDisk() const;
    // Gives the file to the caller: it stays on disk from now on.
    QString release();

private:
    VeskNetworkTemporaryFile(QString path, VeskFileHandle handle);

    QString m_path;
    VeskFileHandle m_handle;
    bool m_released = false;
};

} // namespace vesk
