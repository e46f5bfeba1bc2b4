// Where a run's result goes: a temporary file next to the destination, made
// before anything is computed and renamed over the destination once complete.
//
// The temporary file exists from the start of the run to its end, so that a
// destination that cannot be written, a file system without room for the
// whole result or a file-size limit below it is reported before any work is
// done. A run stopped by SIGINT, SIGTERM or SIGHUP in between removes it: the
// destination keeps its earlier contents and nothing is left behind.
#pragma once

#include <cstddef>
#include <cstdint>

struct ResultTarget {
  const char* path = nullptr;  // the destination as given, for messages
  int fd = -1;                 // the open temporary file
  char* buffer = nullptr;      // the output buffer, once reserved
};

// Bytes of the output buffer: the writer formats the file in chunks of this
// size and sends each full chunk in one write call.
constexpr size_t kResultBufferBytes = size_t{1} << 20;

// Creates the temporary file `path` + ".XXXXXX" (mode 0666 less the umask)
// for a result of at most `bytes` bytes and keeps it open. Refuses, before
// creating anything, a destination that is a directory (EISDIR) and a result
// larger than the file-size limit (EFBIG); refuses, removing the new file, a
// file system with less than `bytes` bytes free to the user (ENOSPC): the
// earlier destination stays in place while the new file is written, so the
// whole size must fit beside it. From then on SIGINT, SIGTERM and SIGHUP
// (unless they were ignored when the program started, as under nohup) remove
// the temporary file and end the program with the signal's usual status.
// Only one target may be open at a time. Returns 0 or the errno of the cause.
int open_result_target(const char* path, int64_t bytes, ResultTarget& target);

// Allocates the output buffer and makes its pages resident, as part of the
// up-front allocation of a run. False if the memory is refused.
bool reserve_result_buffer(ResultTarget& target);

// Closes the temporary file and renames it over the destination. Returns 0,
// or the errno of the close or the rename; the temporary file is then
// removed. The target is closed either way.
int commit_result_target(ResultTarget& target);

// Closes and removes the temporary file: the run ends without a result.
void discard_result_target(ResultTarget& target);
