#pragma once

#include <QByteArray>
#include <QString>

namespace vesk {

// The text of a stream title as a radio server sends it: UTF-8 when the
// bytes are valid UTF-8, else Windows-1252 (what older servers send), cut to
// its first 1,024 characters. Pure and thread-safe.
namespace VeskStreamTitle {

inline constexpr qsizetype kMaximumCharacters = 1024;

QString decode(const QByteArray& bytes);

} // namespace VeskStreamTitle

} // namespace vesk
