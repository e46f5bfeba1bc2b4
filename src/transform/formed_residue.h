// The residue that a two-level release forms from the coefficients it
// rounds: sum over its digits m = Q i + q of (L_m + r^N H_m) r^m, for each
// of its matrices, kept lane by lane (one digit row per lane) while the
// rows of a group go through a column block, then weighted by the rows'
// powers. See transform/product_check.h for the check and
// transform/residue_lanes.h for the bounds: a block adds at most eight
// products per lane before it is reduced.
#pragma once

#include "transform/complex_double.h"
#include "transform/product_check.h"
#include "transform/residue_lanes.h"
#include "transform/row_lanes.h"

template <class Rows, int kMatrices>
struct FormedResidue {
  Rows total[kMatrices];
  Rows low[kMatrices];
  Rows high[kMatrices];

  FormedResidue() {
    for (int k = 0; k < kMatrices; ++k) total[k] = low[k] = high[k] = Rows::splat(0);
  }
  // The coefficients of column q (r^q = column_power) of the group's rows.
  [[gnu::always_inline]] void add(const RowCoefficients<Rows>* v, double column_power) {
    const Rows w = Rows::splat(column_power);
    for (int k = 0; k < kMatrices; ++k) {
      low[k] = low[k] + times_lanes(v[k].low, w);
      high[k] = high[k] + times_lanes(v[k].high, w);
    }
  }
  // After at most eight add: the block's sums times {r^(Q i), r^(Q i + N)}
  // of the group's rows (row_powers at its first row) join the total.
  [[gnu::always_inline]] void end_block(const ComplexDouble* row_powers) {
    Rows low_power, high_power;
    Rows::load_parts(row_powers, low_power, high_power);
    for (int k = 0; k < kMatrices; ++k) {
      total[k] = reduce_lanes(total[k] + times_lanes(reduce_lanes(low[k]), low_power) +
                              times_lanes(reduce_lanes(high[k]), high_power));
      low[k] = high[k] = Rows::splat(0);
    }
  }
  void hand_to(ProductCheck& check) const {
    for (int k = 0; k < kMatrices; ++k) check.add_formed(k, lanes_residue(total[k]));
  }
};
