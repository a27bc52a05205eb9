#pragma once

#include <QByteArray>
#include <QtEndian>

namespace vesk::test {

// Appends a fixed-width value in the byte order a file format asks for: the
// building step of every hand-made header in the tests (WAV, DSF, DFF).
template <typename T>
void appendLittle(QByteArray& out, T value)
{
    const T little = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&little), sizeof little);
}

template <typename T>
void appendBig(QByteArray& out, T value)
{
    const T big = qToBigEndian(value);
    out.append(reinterpret_cast<const char*>(&big), sizeof big);
}

} // namespace vesk::test
