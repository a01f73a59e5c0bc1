#include "numeric/nearest_double.h"

#include <mpfr.h>

namespace numeric {

double nearest_double(const mpq_class& q) {
    // Double's exponent range, so that one rounding gives subnormals and overflow right.
    const mpfr_exp_t old_emin = mpfr_get_emin(), old_emax = mpfr_get_emax();
    mpfr_set_emin(-1073);  // 2^-1074, the smallest subnormal, is 0.5 * 2^-1073
    mpfr_set_emax(1024);
    mpfr_t x;
    mpfr_init2(x, 53);
    int inexact = mpfr_set_q(x, q.get_mpq_t(), MPFR_RNDN);
    inexact = mpfr_check_range(x, inexact, MPFR_RNDN);
    mpfr_subnormalize(x, inexact, MPFR_RNDN);
    const double d = mpfr_get_d(x, MPFR_RNDN);
    mpfr_clear(x);
    mpfr_set_emin(old_emin);
    mpfr_set_emax(old_emax);
    return d;
}

} // namespace numeric
