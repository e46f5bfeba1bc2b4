// Prints the first D decimals of Pi from MPFR (mpfr_const_pi, then the
// conversion to decimal), one line, and the seconds this took on stderr.
// The reference of scripts/verify-pi and a peer of scripts/bench-vs-peers.
#include <mpfr.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mpfr_pi DECIMALS\n");
    return 2;
  }
  char* end = nullptr;
  const long decimals = std::strtol(argv[1], &end, 10);
  if (*end != '\0' || decimals < 1 || decimals > (1L << 31)) {
    std::fprintf(stderr, "mpfr_pi: DECIMALS must be a whole number from 1 to 2^31\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const long extra = 20;
  mpfr_t pi;
  mpfr_init2(pi, static_cast<mpfr_prec_t>((decimals + extra) * 3.3219280948873623) + 64);
  mpfr_const_pi(pi, MPFR_RNDN);
  mpfr_exp_t exponent = 0;
  char* text = mpfr_get_str(nullptr, &exponent, 10, static_cast<size_t>(decimals + extra), pi,
                            MPFR_RNDZ);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fwrite(text + 1, 1, static_cast<size_t>(decimals), stdout);
  std::fputc('\n', stdout);
  std::fprintf(stderr, "mpfr seconds: %.3f\n", seconds);
  mpfr_free_str(text);
  mpfr_clear(pi);
  return 0;
}
