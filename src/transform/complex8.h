// The element of every transform buffer and table.
#pragma once

// Two doubles, real part first (16 bytes), laid out as the kernels expect.
struct complex8 {
  double re;
  double im;
};
