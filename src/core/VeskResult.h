/*
 * Carries the outcome of a call that can fail: the general template holds a value or an error in
 * one variant, the void specialization an error beside a flag. The converting constructors are
 * implicit, so a function can return a plain value or a VeskError directly.
 */
#pragma once

#include "VeskError.h"

#include <type_traits>
#include <utility>
#include <variant>

namespace vesk {

// Either a value or a VeskError. Failures are values: nothing throws across
// a module boundary.
template <typename T>
class [[nodiscard]] VeskResult {
public:
    VeskResult(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    VeskResult(VeskError error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    // Chosen for an expiring result, as in std::move(decoded).value(), so the value is moved out
    // rather than copied.
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // Throws std::bad_variant_access on a success, as value() does on a failure, so test ok()
    // first.
    const VeskError& error() const { return std::get<1>(m_state); }

    template <typename U>
    T valueOr(U&& fallback) const& { return ok() ? value() : static_cast<T>(std::forward<U>(fallback)); }

private:
    std::variant<T, VeskError> m_state;
};

template <>
class [[nodiscard]] VeskResult<void> {
public:
    VeskResult() = default;
    VeskResult(VeskError error) : m_error(std::move(error)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const VeskError& error() const { return m_error; }

private:
    VeskError m_error;
    bool m_failed = false;
};

using VeskStatus = VeskResult<void>;

} // namespace vesk
