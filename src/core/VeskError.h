#pragma once

#include <QString>

namespace vesk {

// Codes of the file-error domain. The numbers are part of the contract: they
// are shown to users in diagnostics and compared by callers.
enum class VeskFileErrorCode : int {
    fileNoSuchFile = 4,             // a staged name vanished while it was linked into place
    fileReadCorruptFile = 259,
    fileReadNoSuchFile = 260,       // a file to be read is missing, unreadable, not regular or empty      // a length changed during a read; a backup differs
    fileReadUnsupportedScheme = 262,// a file to be opened is not a regular file
    fileReadTooLarge = 263,         // a file is larger than its limit
    fileWriteUnknown = 512,         // wrong size or digest, empty, or not moved out of the way
    fileWriteNoPermission = 513,    // a destination folder is a link, not a folder, or not writable
    fileWriteInvalidFileName = 514, // a staged file does not lie in its destination's folder
    fileWriteFileExists = 516,      // a destination exists and may not be replaced
    fileWriteOutOfSpace = 640,      // data empty or over its byte limit, or a bad limit
};

// A failure as a value. `message` is always a complete sentence that can be
// shown to the user as it stands.
struct VeskError {
    enum class Domain {
        File,       // code is a VeskFileErrorCode
        Posix,      // code is the errno of the failed call
        Cancelled,  // the background task was cancelled; code is 0
        Decoding,   // persisted or downloaded data could not be decoded
        Network,    // code is a transport or HTTP status code
        Media,      // decoding or playing audio
        CueSheet,   // a CUE sheet's content was refused; code is a VeskCueParserError kind
        FileHandleIO, // a bounded read ended early; code is the number of bytes asked for
        MetadataWriter, // a tag write was refused; code is a VeskMetadataWriterError kind
        Device,     // output devices
        Generic,    // anything else; the message says it all
    };

    Domain domain = Domain::Generic;
    int code = 0;
    QString path;
    QString message;

    static VeskError file(VeskFileErrorCode code, const QString& path = {}, const QString& message = {});
    static VeskError posix(int errnoValue, const QString& path = {});
    static VeskError cancelled();
    static VeskError decoding(const QString& message, const QString& path = {});
    static VeskError generic(const QString& message);

    bool isFile(VeskFileErrorCode c) const { return domain == Domain::File && code == static_cast<int>(c); }
    bool isPosix(int errnoValue) const { return domain == Domain::Posix && code == errnoValue; }
    bool isCancelled() const { return domain == Domain::Cancelled; }

    friend bool operator==(const VeskError&, const VeskError&) = default;
};

// The sentence used for a file error code when the caller gives none.
QString defaultFileErrorMessage(VeskFileErrorCode code, const QString& path);

} // namespace vesk
