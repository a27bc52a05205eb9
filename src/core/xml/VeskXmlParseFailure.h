#pragma once

#include <QString>

namespace vesk {

// Where and why the XML parser itself gave up on a document (malformed, or
// refused for an entity), for readers that word their own sentence around it.
struct VeskXmlParseFailure {
    qint64 line = 0;   // 1-based
    qint64 column = 0; // 1-based
    // A short phrase without a full stop, starting with a capital:
    // "Mismatched tag", "Premature end of document".
    QString reason;
};

} // namespace vesk
