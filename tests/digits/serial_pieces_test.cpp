// The digit-serial loops run in pieces by a team give the digits of the
// loop run whole (the reference steps), whether the seams are found or
// dropped, and whatever order the team runs the pieces in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "digits/balanced_digits.h"
#include "support/digit_test_support.h"
#include "support/reference_digits.h"
#include "digits/serial_pieces.h"

namespace {

// A team of `threads` that runs the groups one after the other, last group
// first (so a piece that read what a lower piece wrote would be caught), and
// counts how often it was asked to run.
class BackwardsTeam final : public PieceTeam {
 public:
  explicit BackwardsTeam(int threads) : threads_(threads) {}
  int threads() const override { return threads_; }
  void run(const std::function<void(int)>& group) const override {
    ++runs_;
    for (int g = threads_ - 1; g >= 0; --g) group(g);
  }
  int runs() const { return runs_; }

 private:
  int threads_;
  mutable int runs_ = 0;
};

// How the digits around the nominal cuts look: random (the seams are found
// within a few digits), or zero from an eighth of the way on (a zero sum
// passes any borrow on, so the chains entering from a borrow and from none
// never meet: every cut is dropped and the loop runs whole).
enum class Seams { random, zero_tail };

std::vector<Digit> operand(std::mt19937_64& rng, int64_t count, Seams seams) {
  std::vector<Digit> x = random_operand(rng, count, OperandKind::kBalanced);
  if (seams == Seams::zero_tail) std::fill(x.begin() + count / 8, x.end(), Digit{0});
  return x;
}

struct PiecesCase {
  int threads;
  int64_t M, F;
  Seams seams;
};

const PiecesCase kPiecesCases[] = {
    {2, 40000, 0, Seams::random},      {3, 50001, 777, Seams::random},
    {7, 65536, 16384, Seams::random},  {2, 8191, 0, Seams::random},  // too short to cut
    {4, 65536, 0, Seams::zero_tail}, {64, 300000, 5, Seams::random},
};

TEST(SerialPieces, AverageIntoMatchesTheWholeLoop) {
  std::mt19937_64 rng(4242);
  for (const PiecesCase& c : kPiecesCases) {
    SCOPED_TRACE(testing::Message() << "threads=" << c.threads << " M=" << c.M << " F=" << c.F
                                    << (c.seams == Seams::random ? " random" : " zero tail"));
    const std::vector<Digit> b = operand(rng, c.M + 1, c.seams);
    const std::vector<Digit> a0 = operand(rng, c.M + 1, c.seams);
    std::vector<Digit> want = a0;
    reference::average_into(want.data(), b.data(), c.F, c.M);
    GuardedDigits a(a0);
    const BackwardsTeam team(c.threads);
    average_into(a.data(), b.data(), c.F, c.M, &team);
    ASSERT_EQ(a.digits(), want);
    ASSERT_TRUE(a.guards_intact());
    // Where the vector lanes serve, the loop is cut into eight pieces a
    // thread, so cuts land in the random eighth of a zero tail too, and a
    // single group of eight runs on the calling thread: the team is asked
    // once at most.
    EXPECT_LE(team.runs(), 1);
  }
}

TEST(SerialPieces, AgmSumsUpdateMatchesTheWholeLoop) {
  std::mt19937_64 rng(4243);
  for (const PiecesCase& c : kPiecesCases) {
    for (const int cnt : {3, 20, 32}) {
      SCOPED_TRACE(testing::Message() << "threads=" << c.threads << " M=" << c.M << " F=" << c.F
                                      << " f=2^" << cnt
                                      << (c.seams == Seams::random ? " random" : " zero tail"));
      const long double f = std::ldexp(1.0L, cnt);
      const std::vector<Digit> b2_0 = operand(rng, c.M + 1, c.seams);
      const std::vector<Digit> s0 = operand(rng, c.M + 1, c.seams);
      const std::vector<Digit> den0 = operand(rng, c.M + 1, c.seams);
      std::vector<Digit> b2_want = b2_0, s_want = s0, den_want = den0;
      reference::agm_sums_update(c.M, c.F, b2_want.data(), s_want.data(), den_want.data(), f);
      GuardedDigits b2(b2_0), s(s0), den(den0);
      const BackwardsTeam team(c.threads);
      agm_sums_update(c.M, c.F, b2.data(), s.data(), den.data(), f, &team);
      ASSERT_EQ(b2.digits(), b2_want);
      ASSERT_EQ(s.digits(), s_want);
      ASSERT_EQ(den.digits(), den_want);
      ASSERT_TRUE(b2.guards_intact() && s.guards_intact() && den.guards_intact());
      EXPECT_LE(team.runs(), 1);  // as for the averaging
    }
  }
}

// The averaging and the sums update on one thread and on two, over long
// stretches of any 16-bit digits (the wrap-arounds of the 16-bit steps) and
// of balanced ones, against the reference steps: the pieces that run side
// by side in vector lanes, their first and last steps alone, give the
// loop's own digits.
TEST(SerialPieces, LoopsInLanesMatchTheWholeLoop) {
  std::mt19937_64 rng(4244);
  for (const int threads : {1, 2}) {
    for (const bool any_digits : {false, true}) {
      for (const int64_t M : {int64_t{40000}, int64_t{200003}}) {
        const int64_t F = M / 17;
        SCOPED_TRACE(testing::Message() << "threads=" << threads << " M=" << M
                                        << (any_digits ? " any 16-bit digits" : " balanced"));
        const auto digits = [&] {
          return any_digits ? random_int16_digits(rng, M + 1)
                            : random_operand(rng, M + 1, OperandKind::kBalanced);
        };
        const BackwardsTeam team(threads);
        const PieceTeam* on = threads == 1 ? nullptr : &team;

        const std::vector<Digit> a0 = digits(), b = digits();
        std::vector<Digit> a_want = a0;
        reference::average_into(a_want.data(), b.data(), F, M);
        GuardedDigits a(a0);
        average_into(a.data(), b.data(), F, M, on);
        ASSERT_EQ(a.digits(), a_want) << "averaging";
        ASSERT_TRUE(a.guards_intact());

        const std::vector<Digit> b2_0 = digits(), s0 = digits(), den0 = digits();
        const long double f = std::ldexp(1.0L, 29);
        std::vector<Digit> b2_want = b2_0, s_want = s0, den_want = den0;
        reference::agm_sums_update(M, F, b2_want.data(), s_want.data(), den_want.data(), f);
        GuardedDigits b2(b2_0), s(s0), den(den0);
        agm_sums_update(M, F, b2.data(), s.data(), den.data(), f, on);
        ASSERT_EQ(b2.digits(), b2_want);
        ASSERT_EQ(s.digits(), s_want);
        ASSERT_EQ(den.digits(), den_want);
        ASSERT_TRUE(b2.guards_intact() && s.guards_intact() && den.guards_intact());
      }
    }
  }
}

}  // namespace
