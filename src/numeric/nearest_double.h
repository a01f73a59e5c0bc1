#pragma once
#include <gmpxx.h>

namespace numeric {

// The double nearest to an exact fraction (ties to even), subnormals included;
// ±infinity when it is beyond the double range. mpq_get_d would truncate.
double nearest_double(const mpq_class& q);

} // namespace numeric
