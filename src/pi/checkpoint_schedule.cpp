/*
 * Decides after each pass whether to save; the last two boundaries bypass the clock.
 */
#include "pi/checkpoint_schedule.h"

void CheckpointSchedule::pass_ended(const Workspace& ws, const AgmPassPoint& point) {
  const bool last_two = point.passes_done >= ws.top_level - 1;
  if (!last_two && clock_() - last_ < interval_) return;
  saver_.save(ws, point);
  last_ = clock_();
}
