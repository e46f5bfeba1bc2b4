// Prints the first D decimals of Pi from Arb (arb_const_pi, then arb_get_str),
// one line, and the seconds this took on stderr. A peer of
// scripts/bench-vs-peers.
#include <arb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: arb_pi DECIMALS\n");
    return 2;
  }
  char* end = nullptr;
  const long decimals = std::strtol(argv[1], &end, 10);
  if (*end != '\0' || decimals < 1 || decimals > (1L << 31)) {
    std::fprintf(stderr, "arb_pi: DECIMALS must be a whole number from 1 to 2^31\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const long extra = 20;
  arb_t pi;
  arb_init(pi);
  arb_const_pi(pi, static_cast<slong>((decimals + extra) * 3.3219280948873623) + 64);
  // "3.1415...": the radius is far below the last digit asked for.
  char* text = arb_get_str(pi, decimals + extra, ARB_STR_NO_RADIUS);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (std::strlen(text) < static_cast<size_t>(decimals) + 2) {
    std::fprintf(stderr, "arb_pi: short conversion\n");
    return 1;
  }
  std::fwrite(text + 2, 1, static_cast<size_t>(decimals), stdout);
  std::fputc('\n', stdout);
  std::fprintf(stderr, "arb seconds: %.3f\n", seconds);
  flint_free(text);
  arb_clear(pi);
  flint_cleanup();
  return 0;
}
