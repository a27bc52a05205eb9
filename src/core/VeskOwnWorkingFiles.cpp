#include "VeskOwnWorkingFiles.h"

#include <iterator>

namespace vesk {

bool isOwnWorkingFilePath(QStringView path)
{
    static constexpr char16_t kPrefix[] = u".vesk-";
    constexpr qsizetype kPrefixLength = std::size(kPrefix) - 1;
    // A plain loop from the end: the library asks this of every record it
    // loads.
    const char16_t* const begin = path.utf16();
    const char16_t* name = begin + path.size();
    while (name != begin && name[-1] != u'/')
        --name;
    if (begin + path.size() - name < kPrefixLength)
        return false;
    for (qsizetype i = 0; i < kPrefixLength; ++i) {
        if (name[i] != kPrefix[i])
            return false;
    }
    return true;
}

} // namespace vesk
