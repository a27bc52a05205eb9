#pragma once

#include <QStringView>

#include <optional>

namespace vesk {

// The character an HTML 4 named reference such as "nbsp" or "eacute" stands
// for (case-sensitive, without "&" and ";"); nothing for other names and for
// the five names XML defines itself.
std::optional<char32_t> htmlEntityCodePoint(QStringView name);

} // namespace vesk
