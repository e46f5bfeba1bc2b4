// Making allocated memory real before it is needed.
#pragma once

#include <cstddef>

#include "platform/worker_pool.h"

// Gives every page of [p, p + bytes) its physical memory now, keeping the
// contents. An anonymous mapping or a fresh heap block is only a promise: the
// kernel grants it whatever the machine has and finds out at the first write
// of each page whether the memory is there, which in a long run may be hours
// later, where a shortfall ends the process without a word. Populated at
// setup, a shortfall shows at the start. Pages asked for as huge pages are
// populated as such. False if the kernel refuses the memory. A team shares
// the pages out (the kernel clears every page it hands over, which for a
// large workspace takes seconds).
bool make_resident(void* p, size_t bytes, WorkerPool* team = nullptr);
