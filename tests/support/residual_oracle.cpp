/*
 * Recomputes in exact GMP integers what operations on base 10000 digit arrays should deliver.
 * Digits become integers by halving, with the powers of 10000 cached per conversion, and
 * balanced_digits_of goes the same way back. Products come from one big multiplication decoded
 * into signed coefficients, which product_tail then sums from a given index on. The remaining
 * functions follow possible rounding carries, read captured failure text and undo 16-bit
 * wraparound.
 */
#include "support/residual_oracle.h"

#include <cstdio>
#include <map>
#include <sstream>

#include "support/exact.h"

namespace {

// Below this many digits the plain loops are faster than splitting.
constexpr int64_t kSplitDigits = 64;

// 10000^k for the splits of one conversion: the halves of a run of digits
// have only a couple of distinct lengths per level, so each is computed once.
class PowersOf10000 {
 public:
  const mpz_class& operator()(int64_t k) {
    auto it = cache_.find(k);
    // std::map keeps references valid while elements are added; weighted_sum_of may hold one power
    // while its recursion inserts others.
    if (it == cache_.end()) it = cache_.emplace(k, power_of_10000(k)).first;
    return it->second;
  }

 private:
  std::map<int64_t, mpz_class> cache_;
};

void balanced_digits_into(const mpz_class& value, int64_t count, Digit* d, bool top,
                          PowersOf10000& powers) {
  if (count <= kSplitDigits) {
    mpz_class rest = value;
    const mpz_class base = 10000;
    for (int64_t i = count - 1; i >= 1; --i) {
      // Digits come off from the right: 17000 gives r = -3000, then rest = (17000 + 3000) / 10000
      // = 2 with no remainder.
      const mpz_class r = balanced_mod(rest, base);
      d[i] = static_cast<Digit>(r.get_si());
      rest = (rest - r) / base;
    }
    // Below the top the lower half lies in [-B/2, B/2] of its 10000^count,
    // so its first digit is within -5001..5001; the top one takes the rest.
    EXPECT_TRUE(top ? rest >= -32768 && rest <= 32767 : abs(rest) <= 5001)
        << "leading digit " << rest.get_str();
    d[0] = static_cast<Digit>(rest.get_si());
    return;
  }
  const int64_t low = count / 2;
  const mpz_class& base = powers(low);
  mpz_class high, lo;
  mpz_fdiv_qr(high.get_mpz_t(), lo.get_mpz_t(), value.get_mpz_t(), base.get_mpz_t());
  // Floor division leaves lo in 0..base-1 for negative values too. Shifting its upper half down
  // keeps value = high * base + lo.
  if (2 * lo >= base) {
    lo -= base;
    high += 1;
  }
  balanced_digits_into(high, count - low, d, top, powers);
  balanced_digits_into(lo, low, d + (count - low), false, powers);
}

mpz_class weighted_sum_of(const int64_t* c, int64_t n, PowersOf10000& powers) {
  if (n <= kSplitDigits) {
    mpz_class v = 0;
    for (int64_t i = 0; i < n; ++i) {
      v *= 10000;
      v += static_cast<long>(c[i]);
    }
    return v;
  }
  const int64_t low = n / 2;
  return weighted_sum_of(c, n - low, powers) * powers(low) +
         weighted_sum_of(c + (n - low), low, powers);
}

// Two's-complement-free packing: the positive and the negated negative
// digits go into separate words, one per 64-bit slot, least significant
// index first.
mpz_class packed(const Digit* x, int64_t n) {
  std::vector<uint64_t> pos(static_cast<size_t>(n)), neg(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    pos[static_cast<size_t>(i)] = x[i] > 0 ? static_cast<uint64_t>(x[i]) : 0;
    neg[static_cast<size_t>(i)] = x[i] < 0 ? static_cast<uint64_t>(-int64_t{x[i]}) : 0;
  }
  mpz_class p, q;
  // mpz_import reads magnitudes only, hence two arrays. Order -1 makes index 0 the lowest word, so
  // x[i] weighs 2^(64 i).
  mpz_import(p.get_mpz_t(), pos.size(), -1, sizeof(uint64_t), 0, 0, pos.data());
  mpz_import(q.get_mpz_t(), neg.size(), -1, sizeof(uint64_t), 0, 0, neg.data());
  return p - q;
}

}  // namespace

mpz_class weighted_sum(const int64_t* c, int64_t n) {
  PowersOf10000 powers;
  return weighted_sum_of(c, n, powers);
}

mpz_class digits_integer(const Digit* x, int64_t n) {
  const std::vector<int64_t> c(x, x + n);
  return weighted_sum(c.data(), n);
}

std::vector<int64_t> exact_coefficients(const Digit* x, int64_t nx, const Digit* y, int64_t ny) {
  const mpz_class product = packed(x, nx) * packed(y, ny);
  const int64_t count = nx + ny - 1;
  // mpz_export writes no leading zero words, and none for a zero product, so the buffer must start
  // zeroed.
  std::vector<uint64_t> words(static_cast<size_t>(count + 1), 0);
  size_t written = 0;
  mpz_export(words.data(), &written, -1, sizeof(uint64_t), 0, 0, product.get_mpz_t());
  EXPECT_LE(written, static_cast<size_t>(count));
  // Signed slots: each word less the borrow of the slot below, read as a
  // 64-bit two's complement value.
  std::vector<int64_t> c(static_cast<size_t>(count));
  unsigned __int128 carry = 0;
  for (int64_t k = 0; k < count; ++k) {
    // For coefficients -1 and 2 the product 2 * 2^64 - 1 has words 2^64 - 1 and 1: the first reads
    // as -1 and carries 1, the second becomes 2.
    const unsigned __int128 u =
        static_cast<unsigned __int128>(words[static_cast<size_t>(k)]) + carry;
    const int64_t slot = static_cast<int64_t>(static_cast<uint64_t>(u));
    c[static_cast<size_t>(k)] = slot;
    carry = (u - static_cast<unsigned __int128>(static_cast<__int128>(slot))) >> 64;
  }
  // mpz_export drops the sign, so the loop decoded the absolute value.
  if (sgn(product) < 0) {
    for (int64_t& v : c) v = -v;
  }
  return c;
}

std::vector<Digit> balanced_digits_of(const mpz_class& value, int64_t count) {
  std::vector<Digit> d(static_cast<size_t>(count));
  PowersOf10000 powers;
  balanced_digits_into(value, count, d.data(), true, powers);
  return d;
}

mpz_class balanced_mod(const mpz_class& x, const mpz_class& m) {
  mpz_class r;
  mpz_fdiv_r(r.get_mpz_t(), x.get_mpz_t(), m.get_mpz_t());
  // For m = 10000, 4999 stays, 5000 becomes -5000 and -7000 becomes 3000. m must be positive.
  if (2 * r >= m) r -= m;
  return r;
}

int64_t coefficient_of(const Digit* x, int64_t nx, const Digit* y, int64_t ny, int64_t k) {
  int64_t sum = 0;
  // The bounds keep k - a inside 0..ny-1: with nx = 3, ny = 2, k = 3 only x[2] * y[1] remains.
  for (int64_t a = k - (ny - 1) > 0 ? k - (ny - 1) : 0; a < nx && a <= k; ++a) {
    sum += int64_t{x[a]} * y[k - a];
  }
  return sum;
}

mpz_class product_tail(const Digit* x, int64_t nx, const Digit* y, int64_t ny, int64_t K) {
  const std::vector<int64_t> c = exact_coefficients(x, nx, y, ny);
  const int64_t count = static_cast<int64_t>(c.size());
  if (K >= count) return 0;
  if (K < 0) K = 0;
  // Weights count from the end of the array, so skipping the first K entries leaves the others'
  // weights unchanged.
  return weighted_sum(c.data() + K, count - K);
}

std::set<int64_t> carry_chain_outcomes(const std::vector<int64_t>& values) {
  std::set<int64_t> carries = {0};
  for (int64_t e : values) {
    std::set<int64_t> next;
    for (int64_t t : carries) {
      const int64_t v = t + e;
      // Floor division, then the nearest integer; halves both ways.
      const int64_t q = (v >= 0 ? v : v - 9999) / 10000;
      const int64_t r = v - 10000 * q;  // 0..9999
      if (r < 5000) next.insert(q);
      if (r > 5000) next.insert(q + 1);
      // v = 15000 gives q = 1, r = 5000, so both 1 and 2 go on.
      if (r == 5000) next.insert({q, q + 1});
    }
    carries = next;
  }
  return carries;
}

::testing::AssertionResult parse_failure_reports(const std::string& output,
                                                 std::vector<FailureReport>* reports) {
  reports->clear();
  std::istringstream in(output);
  std::string line;
  static const std::string kSecond = "Please report by e-mail to ";
  // std::getline accepts a last line without its newline, so a cut-off report has to be caught
  // here.
  if (!output.empty() && output.back() != '\n') {
    return ::testing::AssertionFailure() << "output does not end with a newline: " << output;
  }
  while (std::getline(in, line)) {
    char tag[64] = {};
    long long first = 0, second = 0;
    if (std::sscanf(line.c_str(), "Program fails in %63[^,], %lld %lld", tag, &first, &second) !=
        3) {
      return ::testing::AssertionFailure() << "unexpected line: \"" << line << "\"";
    }
    char rebuilt[160];
    // sscanf tolerates extra blanks and trailing text; printing the parsed fields again and
    // comparing does not. The longest result takes 124 bytes.
    std::snprintf(rebuilt, sizeof rebuilt, "Program fails in %s, %lld %lld", tag, first, second);
    if (line != rebuilt) {
      return ::testing::AssertionFailure() << "badly formed line: \"" << line << "\"";
    }
    std::string address;
    if (!std::getline(in, address) || address.rfind(kSecond, 0) != 0 ||
        address.size() <= kSecond.size() ||
        address.find(' ', kSecond.size()) != std::string::npos) {
      return ::testing::AssertionFailure() << "report line missing after \"" << line << "\"";
    }
    reports->push_back({tag, first, second});
  }
  return ::testing::AssertionSuccess();
}

int64_t unwrap_fold(Digit stored, int64_t fold) {
  // With fold 4 the target is 40000: a stored -25413 becomes -25413 + 65536 = 40123, inside
  // 35000..45000.
  const int64_t target = 10000 * fold;
  int64_t value = stored;
  while (value < target - 5000) value += 65536;
  while (value > target + 5000) value -= 65536;
  return value;
}
