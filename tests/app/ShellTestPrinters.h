/*
 * Lets GoogleTest print QRect and QSize readably in failures; the overloads are global, like the
 * types, for argument-dependent lookup.
 */
#pragma once

#include <QRect>
#include <QSize>

#include <ostream>

inline void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << "QRect(" << rect.x() << ", " << rect.y() << ", " << rect.width() << " x " << rect.height() << ")";
}

inline void PrintTo(const QSize& size, std::ostream* out)
{
    *out << "QSize(" << size.width() << " x " << size.height() << ")";
}
