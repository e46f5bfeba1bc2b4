/*
 * Turns the AGM state after a pass into a list of byte stretches and gives them, with a filled
 * header, to the store. The list and the size estimate both ask for the whole reach of the state,
 * so they measure the same data. Once a write has failed, a flag makes later saves return at once.
 */
#include "app/checkpoint_saver.h"

#include <cstdio>
#include <cstring>

#include "app/printable_name.h"
#include "app/run.h"

int checkpoint_parts(const Workspace& ws, int passes_done, CheckpointPart parts[kAgmStateSpans]) {
  DigitSpan spans[kAgmStateSpans];
  agm_state_spans(ws, passes_done, AgmStateReach::whole, spans);
  int count = 0;
  // Empty spans are left out, so only the first `count` entries of `parts` are filled.
  for (const DigitSpan& span : spans) {
    if (span.count > 0) {
      parts[count++] = {span.digits, span.count * static_cast<int64_t>(sizeof(Digit))};
    }
  }
  return count;
}

int64_t largest_checkpoint_file_bytes(const Workspace& ws) {
  return checkpoint_file_bytes(agm_state_largest_digits(ws, AgmStateReach::whole) *
                               static_cast<int64_t>(sizeof(Digit)));
}

void CheckpointSaver::save(const Workspace& ws, const AgmPassPoint& point) {
  if (failed_) return;
  CheckpointPart parts[kAgmStateSpans];
  const int count = checkpoint_parts(ws, point.passes_done, parts);
  CheckpointHeader header;
  header.n = n_;
  header.passes_done = point.passes_done;
  header.root_seed = point.root_seed;
  header.version = version_;
  for (int k = 0; k < count; ++k) header.contents_bytes += parts[k].size;
  const int error = store_.save(header, parts, count);
  if (error != 0) {
    failed_ = true;
    console_.ending();
    std::fprintf(stderr, "Cannot write %s: %s; the run goes on without checkpoints\n",
                 printable_name(store_.path()).c_str(), std::strerror(error));
    return;
  }
  console_.checkpoint_written(point.passes_done);
}
