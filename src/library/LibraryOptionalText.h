#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace vesk {

// An optional text of a library record in the room of one QString (24 bytes
// where std::optional<QString> takes 32): absent is the null string, and a
// present empty text is held as a non-null empty string. 250,000 records
// with eleven optional texts each save 22 MB this way. Reads like
// std::optional<QString>.
class LibraryOptionalText {
public:
    LibraryOptionalText() = default;
    LibraryOptionalText(std::nullopt_t) { }
    LibraryOptionalText(const QString& text) : m_text(text.isNull() ? presentEmpty() : text) { }
    LibraryOptionalText(QString&& text) : m_text(text.isNull() ? presentEmpty() : std::move(text)) { }
    LibraryOptionalText(const std::optional<QString>& text)
        : m_text(text ? (text->isNull() ? presentEmpty() : *text) : QString()) { }

    LibraryOptionalText& operator=(std::nullopt_t)
    {
        m_text = QString();
        return *this;
    }

    bool has_value() const { return !m_text.isNull(); }
    explicit operator bool() const { return has_value(); }
    const QString& operator*() const { return m_text; }
    const QString* operator->() const { return &m_text; }
    const QString& value() const { return m_text; }
    QString value_or(const QString& fallback) const { return has_value() ? m_text : fallback; }
    void reset() { m_text = QString(); }
    std::optional<QString> toOptional() const { return has_value() ? std::optional<QString>(m_text) : std::nullopt; }
    operator std::optional<QString>() const { return toOptional(); }

    friend bool operator==(const LibraryOptionalText& a, const LibraryOptionalText& b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || a.m_text == b.m_text);
    }
    friend bool operator==(const LibraryOptionalText& a, const QString& b) { return a.has_value() && a.m_text == b; }
    friend bool operator==(const LibraryOptionalText& a, std::nullopt_t) { return !a.has_value(); }

private:
    static QString presentEmpty() { return QStringLiteral(""); }

    QString m_text;
};

inline size_t qHash(const LibraryOptionalText& text, size_t seed = 0)
{
    return text ? qHashMulti(seed, true, *text) : qHashMulti(seed, false);
}

} // namespace vesk
