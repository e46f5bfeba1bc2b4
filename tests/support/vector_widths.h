// Why a test of a vector width skips: the widths a build has are those its
// compiler flags target (transform/simd.h), so a build for a machine without
// the instructions has no such width to test.
#pragma once

inline constexpr const char kNoAvx2Width[] =
    "this build does not target AVX2 and FMA (compiled for a processor without them): "
    "it has no AVX2 width";
inline constexpr const char kNoAvx512Width[] =
    "this build does not target AVX-512 F, DQ and BW (compiled for a processor without "
    "them): it has no AVX-512 width";
