#pragma once

#include <core/VeskError.h>

#include <QString>

namespace vesk {

// The failures the radio services report in their own sentences: generic
// errors whose path names the service, so that a caller tells them apart
// from the network layer's errors, which pass through unchanged.
namespace RadioServiceError {

VeskError make(const QString& service, int code, const QString& message);
bool is(const VeskError& error, const QString& service, int code);

} // namespace RadioServiceError

} // namespace vesk
