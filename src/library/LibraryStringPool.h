#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <unordered_map>

namespace vesk {

// Hands out one implicitly shared QString per distinct text, so the artists,
// albums, genres and folder names that thousands of records repeat are held
// once. Not thread-safe: one pool per reader or writer thread.
class LibraryStringPool {
public:
    // The shared string for UTF-8 `text`; decoded only the first time.
    QString intern(std::string_view utf8);
    QString intern(const QString& text);
    qsizetype size() const { return static_cast<qsizetype>(m_byUtf8.size()); }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> m_byUtf8;
};

} // namespace vesk
