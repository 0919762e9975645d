// Failure reasons print by name in test messages.
#pragma once

#include "failure.h"

#include <ostream>

namespace loggerbus {
inline void PrintTo(Failure f, std::ostream* os) { *os << failureName(f); }
}  // namespace loggerbus
