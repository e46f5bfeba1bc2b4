// The parts of Level that need the whole team: kept out of level.h.
#include "transform/level.h"

#include "platform/worker_pool.h"

int Level::threads() const { return pool != nullptr ? pool->size() : 1; }

void Level::run_on_team(int64_t count, RangeCall call, const void* body) const {
  pool->for_each_range(count, [call, body](int64_t begin, int64_t end, int thread) {
    call(body, begin, end, thread);
  });
}
