#pragma once

#include <QString>

namespace vesk {

// What is at a path, following links as opening it would. The queue's scan
// and the restore of the saved queue ask this of every path they meet, so it
// is one stat call and nothing more. Blocking file input.
struct ScanPathExistence {
    bool exists = false;
    bool isFolder = false;
};
ScanPathExistence scanPathExistence(const QString& path);

} // namespace vesk
