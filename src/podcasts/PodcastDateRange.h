#pragma once

#include <QDateTime>

#include <optional>

namespace vesk {

// The store file writes dates as four-digit years; a date it could not write
// in that form (a year before 1 or after 9999, or an invalid date) would make
// the whole file unreadable at the next start, so such dates are dropped.
// Kept dates are cut to the whole second in UTC, as the file writes them.
std::optional<QDateTime> storableDate(const std::optional<QDateTime>& date);

} // namespace vesk
