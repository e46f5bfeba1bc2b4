// The residue that a two-level release forms from the coefficients it
// rounds: sum over its digits m = Q i + q of (L_m + r^N H_m) r^m, kept lane
// by lane (one digit row per lane) while the rows of a group go through
// the columns, then weighted by the rows' powers r^(Q i).
//
// A release of two products (two matrices) forms one residue, of their
// sum: the coefficients of the two are added (exactly: each is below 2^51)
// before they are multiplied, which halves the work, and the operation
// expects the sum of the two products' residues. A fault in one product
// changes the sum as it changes that product; faults in both cancel only
// at the roots of E_0 + E_1, a nonzero polynomial unless they are the
// same fault with opposite signs (transform/product_check.h).
// transform/residue_lanes.h gives the bounds: four columns add eight
// products to a lane's sum, which is then reduced.
#pragma once

#include "transform/complex_double.h"
#include "transform/product_check.h"
#include "transform/residue_lanes.h"
#include "transform/row_lanes.h"

template <class Rows, int kMatrices>
struct FormedResidue {
  Rows total = Rows::splat(0);
  Rows sum = Rows::splat(0);

  // The coefficients of column q of the group's rows, with the column's
  // powers {r^q, r^(q + N)}; reduced after every fourth column (q % 4 == 0,
  // and the columns of a block go down to a multiple of 8).
  [[gnu::always_inline]] void add(const RowCoefficients<Rows>* v, const ComplexDouble& powers,
                                  int q) {
    Rows low = v[0].low, high = v[0].high;
    if constexpr (kMatrices == 2) {
      low = low + v[1].low;
      high = high + v[1].high;
    }
    sum = sum + times_lanes(low, Rows::splat(powers.re)) + times_lanes(high, Rows::splat(powers.im));
    if (q % 4 == 0) sum = reduce_lanes(sum);
  }
  // After the group's columns (reduced last): its sums times the rows'
  // powers (row_powers at its first row) join the total.
  [[gnu::always_inline]] void end_group(const ComplexDouble* row_powers) {
    Rows row_power, unused;
    Rows::load_parts(row_powers, row_power, unused);
    total = reduce_lanes(total + times_lanes(sum, row_power));
    sum = Rows::splat(0);
  }
  void hand_to(ProductCheck& check) const { check.add_formed(lanes_residue(total)); }
};
