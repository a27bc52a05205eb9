#pragma once

#include <QHashFunctions>
#include <QSharedData>
#include <QString>

#include <optional>

namespace vesk {

// An optional text of a library record in 8 bytes (std::optional<QString>
// takes 32): absent is no pointer, a present text lives in a small shared
// box. Most records lack most of their eleven optional texts, so 250,000
// records save over 40 MB this way. Copies share the box. Reads like
// std::optional<QString>; a present text is never the null string (a null
// one given is held as the empty text).
class LibraryOptionalText {
public:
    LibraryOptionalText() = default;
    LibraryOptionalText(std::nullopt_t) { }
    LibraryOptionalText(const QString& text) : m_box(new Box(text)) { }
    LibraryOptionalText(QString&& text) : m_box(new Box(std::move(text))) { }
    LibraryOptionalText(const std::optional<QString>& text)
    {
        if (text)
            m_box = new Box(*text);
    }

    LibraryOptionalText& operator=(std::nullopt_t)
    {
        m_box.reset();
        return *this;
    }

    bool has_value() const { return m_box; }
    explicit operator bool() const { return has_value(); }
    // The text; the null string when absent.
    const QString& operator*() const { return m_box ? m_box->text : none(); }
    const QString* operator->() const { return &**this; }
    const QString& value() const { return **this; }
    QString value_or(const QString& fallback) const { return has_value() ? m_box->text : fallback; }
    void reset() { m_box.reset(); }
    std::optional<QString> toOptional() const { return has_value() ? std::optional<QString>(m_box->text) : std::nullopt; }
    operator std::optional<QString>() const { return toOptional(); }

    friend bool operator==(const LibraryOptionalText& a, const LibraryOptionalText& b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const LibraryOptionalText& a, const QString& b) { return a.has_value() && *a == b; }
    friend bool operator==(const LibraryOptionalText& a, std::nullopt_t) { return !a.has_value(); }

private:
    struct Box : QSharedData {
        explicit Box(QString value) : text(value.isNull() ? QStringLiteral("") : std::move(value)) { }
        const QString text;
    };

    static const QString& none()
    {
        static const QString null;
        return null;
    }

    QExplicitlySharedDataPointer<const Box> m_box;
};

inline size_t qHash(const LibraryOptionalText& text, size_t seed = 0)
{
    return text ? qHashMulti(seed, true, *text) : qHashMulti(seed, false);
}

} // namespace vesk
