/*
 * Computes Pi with MPFR to more digits than requested and cuts the text.
 */
#include "support/pi_reference.h"

#include <mpfr.h>

#include <cmath>
#include <cstdlib>

std::string pi_reference_digits(long decimals) {
  const long extra = 20;
  // One decimal digit takes log2(10), about 3.3219 bits: 100 decimals give 398 + 64 = 462 bits.
  const mpfr_prec_t bits = static_cast<mpfr_prec_t>((decimals + extra) * 3.3219280948873623) + 64;
  mpfr_t pi;
  mpfr_init2(pi, bits);
  mpfr_const_pi(pi, MPFR_RNDN);
  mpfr_exp_t exponent = 0;
  char* text = mpfr_get_str(nullptr, &exponent, 10, static_cast<size_t>(decimals + extra), pi,
                            MPFR_RNDZ);
  // The text has no point, so the integer 3 adds one character.
  std::string digits(text, static_cast<size_t>(decimals + 1));
  mpfr_free_str(text);
  mpfr_clear(pi);
  return digits;
}

std::string pi_reference_decimals(long decimals) { return pi_reference_digits(decimals).substr(1); }
