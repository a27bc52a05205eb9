#pragma once

#include <QList>

#include <functional>
#include <utility>

namespace vesk {

// A uniformly chosen integer in [0, bound) for a bound of at least 1. Tests
// pass a fixed source; the program uses the system's random generator.
using ShuffleRandomSource = std::function<qsizetype(qsizetype bound)>;

ShuffleRandomSource systemShuffleRandomSource();

// Fisher–Yates: each position from the first to the second-to-last is swapped
// with a uniformly chosen position at or after it.
template <typename T>
void shuffleInPlace(QList<T>& items, const ShuffleRandomSource& random)
{
    for (qsizetype i = 0; i + 1 < items.size(); ++i) {
        const qsizetype j = i + random(items.size() - i);
        if (j != i)
            std::swap(items[i], items[j]);
    }
}

} // namespace vesk
