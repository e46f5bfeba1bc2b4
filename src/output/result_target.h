// Where a run's result goes, settled before anything is computed.
//
// A regular file (or a name not yet taken) is replaced: the result goes to a
// temporary file beside it, made at the start of the run and renamed over
// the destination once complete, written out to the disk and found good, so
// that a destination that cannot be written or replaced, a file system
// without room for the whole result or a file-size limit below it is
// reported before any work is done, and a run that fails or is stopped
// leaves the destination as it was. A symbolic link is followed: the file it
// names is replaced, the link stays.
//
// A character device or a FIFO (/dev/null, a terminal, a named pipe) is
// written into directly: there is nothing to replace, and replacing it by a
// regular file would break it. Anything else (a directory, a socket, a block
// device) is refused.
//
// Every step after the start works relative to the destination's directory,
// opened at the start: a directory renamed during the run still gets its
// result, or has nothing left in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ResultTarget {
  const char* path = nullptr;  // the destination as given, for messages
  int fd = -1;                 // the open temporary file, or the device or FIFO
  bool direct = false;         // a device or FIFO, written in place
  int directory_fd = -1;       // the destination's directory (not direct)
  std::string name;            // the destination's name in that directory
  std::string directory_text;  // that directory as a path, for messages ("" for ".")
  char* buffer = nullptr;      // the output buffer, once reserved
  int64_t expected_bytes = 0;  // the file's size asked for at the start
  int64_t reserved_bytes = 0;  // the space reserved for the file
  int64_t written_bytes = 0;   // written so far
  int64_t flushed_bytes = 0;   // handed to the disk's write-back so far
  int directory_sync_error = 0;  // the errno of the directory's sync after the rename, or 0
};

// Bytes of the output buffer: the writer formats the file in chunks of this
// size and sends each full chunk in one write call.
constexpr size_t kResultBufferBytes = size_t{1} << 20;

// The error code of a destination that is neither a regular file nor a
// character device nor a FIFO (every other code is an errno value).
constexpr int kNotAFileError = -1;

// The exit status of a run whose result was found wrong and kept aside.
constexpr int kWrongResultStatus = 3;

// The reason for `error` in a "Cannot write <path>: <reason>" line.
const char* result_error_text(int error);

// Settles the destination `path` for a result of at most `bytes` bytes and
// keeps it open. For a file to replace, refuses before creating anything: a
// directory (EISDIR) or another kind of file (kNotAFileError), an existing
// file the user may not write (EACCES, as cp would), one that cannot be
// replaced (EPERM: immutable or append-only, or in a sticky directory and
// owned by someone else; EBUSY: a mount point), a result larger than the
// file-size limit (EFBIG); then creates the temporary file (with the mode,
// and where the process may the owner, of the file it replaces; mode 0666
// less the umask for a new one) and reserves the whole size on the disk,
// removing the file again if the file system has no room (ENOSPC). From then
// on every terminating signal (platform/signals.h) removes the temporary
// file and ends the program with the signal's usual status. A FIFO is opened
// at once, so the run waits here for its reader. Only one target may be open
// at a time. Returns 0 or the error code of the cause.
int open_result_target(const char* path, int64_t bytes, ResultTarget& target);

// Memory the file will take: its whole size if it goes to a file system
// held in memory (tmpfs, ramfs), whose pages are charged like the run's own
// and cannot be reclaimed without swap; 0 for a disk or a device.
int64_t result_memory_bytes(const ResultTarget& target);

// Allocates the output buffer and makes its pages resident, as part of the
// up-front allocation of a run. False if the memory is refused.
bool reserve_result_buffer(ResultTarget& target);

// Writes all of data[0..size) to the target, resuming after partial writes
// and signals. Returns 0 or the errno of the failing write.
int write_to_target(ResultTarget& target, const char* data, size_t size);

// After the last write of a file of `bytes` bytes: gives back the reserved
// space beyond them and writes the file out to the disk, so that a file that
// is renamed into place has its contents even after a crash. Returns 0 or
// the errno of the failing call.
int seal_result_target(ResultTarget& target, int64_t bytes);

// Closes the temporary file and renames it over the destination, then writes
// the directory out to the disk: with fsync, or, for a directory the user
// may not read (which cannot be opened for that), by writing out the whole
// file system it is on (syncfs); `directory_sync_error` says if neither
// could be done. From the rename on, the result is in place: a terminating
// signal then ends the program with status 0 (the signals wait while the
// rename and the directory's sync are made). Returns 0, or the errno of the
// close or the rename; the temporary file is then removed. The target is
// closed either way. A device or FIFO is only closed.
int commit_result_target(ResultTarget& target);

// Where set_aside_result_target kept a result found wrong.
struct KeptResult {
  std::string path;         // the kept file, as a path beside the destination ("" if none)
  std::string failed_path;  // "<destination>.failed" if it could not take the file
  int failed_error = 0;     // the errno of that rename
};

// For a result found wrong: closes the temporary file and keeps it beside
// the destination, which stays as it was. It is renamed to the
// destination's name with ".failed" added (replacing an earlier file, not a
// directory or a mount point) when that name fits a file name (NAME_MAX
// bytes); otherwise, or if that rename fails (`kept.failed_path` and
// `kept.failed_error` say why), it keeps its temporary name, which the run
// made itself: a name cut short to fit could be the destination's own or
// that of a file the run did not make. Stores the kept file's path in
// `kept.path`. From then on a terminating signal ends the program with
// kWrongResultStatus. Returns 0 or the errno of the close (the temporary
// file is then removed: nothing is kept). A device or FIFO is only closed
// (and `kept.path` left empty): what was written is gone.
int set_aside_result_target(ResultTarget& target, KeptResult& kept);

// Closes and removes the temporary file: the run ends without a result.
void discard_result_target(ResultTarget& target);
