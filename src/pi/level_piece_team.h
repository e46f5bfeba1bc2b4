// The team of a level running the pieces of the digit-serial loops
// (digits/serial_pieces.h), one piece per thread.
#pragma once

#include <cstdint>
#include <functional>

#include "digits/serial_pieces.h"
#include "transform/level.h"

class LevelPieceTeam final : public PieceTeam {
 public:
  explicit LevelPieceTeam(const Level& level) : level_(level) {}

  int threads() const override { return level_.threads(); }

  void run(const std::function<void(int group)>& group) const override {
    level_.for_each_range(level_.threads(), [&](int64_t begin, int64_t end, int) {
      for (int64_t g = begin; g < end; ++g) group(static_cast<int>(g));
    });
  }

 private:
  const Level& level_;
};
