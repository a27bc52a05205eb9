#pragma once

#include <QThreadPool>

#include <utility>

namespace vesk {

// Lets go of a value on the pool. Where it held the last reference to a
// whole library's records or text columns, freeing them (a tenth of a
// second at a quarter of a million records) happens there, not on the
// thread that answers the user. The value must be one that may be released
// on another thread: shared data with atomic counts, or owned outright.
template <typename T>
void letGoAside(T value)
{
    QThreadPool::globalInstance()->start([doomed = std::move(value)]() mutable {
        [[maybe_unused]] const T gone = std::move(doomed);
    });
}

} // namespace vesk
