#include "RadioStationDecodeCache.h"

#include <core/json/SimdjsonReading.h>

namespace vesk {

namespace {

// Bounds on what is kept: a list of unique values gains nothing from
// sharing, and a long text is rarely repeated.
constexpr size_t kMaximumEntries = 4096;
constexpr size_t kMaximumSharedBytes = 512;

} // namespace

QString RadioStationDecodeCache::text(std::string_view utf8)
{
    if (utf8.size() > kMaximumSharedBytes)
        return SimdjsonReading::text(utf8);
    if (const auto found = m_texts.find(utf8); found != m_texts.end())
        return found->second;
    QString made = SimdjsonReading::text(utf8);
    if (m_texts.size() < kMaximumEntries)
        m_texts.emplace(utf8, made);
    return made;
}

std::optional<QUrl> RadioStationDecodeCache::parsedURL(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (const auto found = m_urls.find(text); found != m_urls.end())
        return found->second;
    const QUrl url(text, QUrl::StrictMode);
    std::optional<QUrl> made = url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
    if (m_urls.size() < kMaximumEntries && size_t(text.size()) <= kMaximumSharedBytes)
        m_urls.emplace(text, made);
    return made;
}

} // namespace vesk
