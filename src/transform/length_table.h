// The dispatch of fixed-length transforms by their length: one entry per
// length 2, 4, ..., kLongest, each holding the forward and inverse kernels
// fully specialised for it (Kernels<N>::forward, Kernels<N>::inverse, on a
// Data array). A call finds its entry from the length's single bit; any
// other length has none.
#pragma once

#include <bit>
#include <cstddef>
#include <utility>

template <class Data, int kLongest, template <int> class Kernels>
class LengthTable {
 public:
  struct Entry {
    void (*forward)(Data*);
    void (*inverse)(Data*);
  };

  constexpr LengthTable() : LengthTable(std::make_index_sequence<kCount>{}) {}

  // The entry of length n, or nullptr for an unsupported length.
  const Entry* of(int n) const {
    const auto bits = static_cast<unsigned>(n);
    if (n < 2 || n > kLongest || !std::has_single_bit(bits)) return nullptr;
    return &entries_[std::countr_zero(bits) - 1];
  }

 private:
  static_assert(kLongest >= 2 && std::has_single_bit(static_cast<unsigned>(kLongest)));
  // Entry i serves length 2^(i+1).
  static constexpr int kCount = std::countr_zero(static_cast<unsigned>(kLongest));

  template <std::size_t... I>
  constexpr explicit LengthTable(std::index_sequence<I...>)
      : entries_{{Kernels<(2 << I)>::forward, Kernels<(2 << I)>::inverse}...} {}

  Entry entries_[kCount];
};
