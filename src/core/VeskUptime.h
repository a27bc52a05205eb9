#pragma once

namespace vesk {

// Seconds on a monotonic clock that never jumps with the wall clock; only
// differences between two readings mean anything.
double uptimeSeconds();

} // namespace vesk
