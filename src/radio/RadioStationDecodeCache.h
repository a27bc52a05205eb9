#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <string_view>
#include <unordered_map>

namespace vesk {

// What a reader of a long station list makes once and shares among the
// stations that hold it: the texts that repeat across a list (codecs,
// countries, tags, home page and favicon addresses) and the addresses
// parsed from them. Shared copies are fewer allocations to make and to free;
// the stations hold equal values either way. One cache per thread; the
// UTF-8 texts it is given must outlive it.
class RadioStationDecodeCache {
public:
    // The text of `utf8`, shared with earlier equal texts.
    QString text(std::string_view utf8);
    // The address `text` gives in strict parsing, nothing when it is empty or
    // no valid address; shared with earlier equal texts.
    std::optional<QUrl> parsedURL(const QString& text);

private:
    std::unordered_map<std::string_view, QString> m_texts;
    std::unordered_map<QString, std::optional<QUrl>> m_urls;
};

} // namespace vesk
