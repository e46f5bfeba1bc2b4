// The size of the caches the transforms' shapes are fitted to.
#pragma once

#include <cstdint>

// Bytes of one core's second-level cache as the system reports it, or 0
// where it does not say (the caller then assumes a small one).
int64_t second_level_cache_bytes();
