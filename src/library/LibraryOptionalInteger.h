#pragma once

#include <QHashFunctions>
#include <QtGlobal>

#include <limits>
#include <optional>

namespace vesk {

// An optional integer of a library record in 8 bytes where
// std::optional<qint64> takes 16: absent is the smallest 64-bit value, which
// no year, track, disc or tempo ever holds (a stored one reads as the next
// value up, see MusicLibraryJsonReader). Reads like std::optional<qint64>.
class LibraryOptionalInteger {
public:
    static constexpr qint64 kAbsent = std::numeric_limits<qint64>::min();

    constexpr LibraryOptionalInteger() = default;
    constexpr LibraryOptionalInteger(std::nullopt_t) { }
    constexpr LibraryOptionalInteger(qint64 value) : m_value(value == kAbsent ? kAbsent + 1 : value) { }
    constexpr LibraryOptionalInteger(const std::optional<qint64>& value)
        : LibraryOptionalInteger(value ? LibraryOptionalInteger(*value) : LibraryOptionalInteger()) { }

    constexpr LibraryOptionalInteger& operator=(std::nullopt_t)
    {
        m_value = kAbsent;
        return *this;
    }

    constexpr bool has_value() const { return m_value != kAbsent; }
    constexpr explicit operator bool() const { return has_value(); }
    constexpr qint64 operator*() const { return m_value; }
    constexpr qint64 value_or(qint64 fallback) const { return has_value() ? m_value : fallback; }
    constexpr void reset() { m_value = kAbsent; }
    constexpr std::optional<qint64> toOptional() const
    {
        return has_value() ? std::optional<qint64>(m_value) : std::nullopt;
    }
    constexpr operator std::optional<qint64>() const { return toOptional(); }

    friend constexpr bool operator==(LibraryOptionalInteger a, LibraryOptionalInteger b) { return a.m_value == b.m_value; }
    friend constexpr bool operator==(LibraryOptionalInteger a, qint64 b) { return a.has_value() && a.m_value == b; }
    friend constexpr bool operator==(LibraryOptionalInteger a, std::nullopt_t) { return !a.has_value(); }

private:
    qint64 m_value = kAbsent;
};

inline size_t qHash(LibraryOptionalInteger value, size_t seed = 0)
{
    return qHashMulti(seed, value.has_value(), value.value_or(0));
}

} // namespace vesk
