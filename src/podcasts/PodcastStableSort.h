#pragma once

#include <QList>

#include <utility>

namespace vesk {

// A stable merge sort that only ever asks `precedes(a, b)`. Unlike
// std::stable_sort it stays well defined for an order that is not a strict
// weak order (the episode order, where only titles decide between a dated and
// an undated episode): every comparison is a plain question, each element is
// kept exactly once, and equal or incomparable elements keep their order.
template <typename T, typename Precedes>
void stableMergeSort(QList<T>& items, Precedes precedes)
{
    const qsizetype count = items.size();
    if (count < 2)
        return;
    QList<T> buffer(count);
    QList<T>* from = &items;
    QList<T>* to = &buffer;
    for (qsizetype width = 1; width < count; width *= 2) {
        for (qsizetype left = 0; left < count; left += 2 * width) {
            const qsizetype middle = std::min(left + width, count);
            const qsizetype right = std::min(left + 2 * width, count);
            qsizetype i = left, j = middle, out = left;
            while (i < middle && j < right) {
                // The right element goes first only when it strictly precedes.
                if (precedes((*from)[j], (*from)[i]))
                    (*to)[out++] = std::move((*from)[j++]);
                else
                    (*to)[out++] = std::move((*from)[i++]);
            }
            while (i < middle)
                (*to)[out++] = std::move((*from)[i++]);
            while (j < right)
                (*to)[out++] = std::move((*from)[j++]);
        }
        std::swap(from, to);
    }
    if (from != &items)
        items = std::move(*from);
}

} // namespace vesk
