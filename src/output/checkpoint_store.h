// The checkpoint of a run in a directory of the user's: the computation's
// state after an AGM pass, which a later run of the same N resumes from.
//
// DIR/quorvex_pi.checkpoint is written like a database page: into a
// temporary file beside it, fdatasync'd, renamed over the last one, and the
// directory fsync'd, so that the checkpoint is either whole or absent. It
// carries N, the program's version, the pass it follows and a SHA-256 of
// everything before the digest; a reader refuses a file whose N, version or
// digest disagree, and never writes over it.
//
// The space is reserved at the start: the temporary file is made then at the
// size of the largest checkpoint of the run, and, while no checkpoint exists
// yet, a second one (a spare) for the checkpoint that will stand beside the
// next temporary file. Every terminating signal (platform/signals.h) removes
// the temporary files and keeps the checkpoint.
#pragma once

#include <cstdint>
#include <string>

// The layout of the file (native byte order; a checkpoint is read back on
// the machine that wrote it):
//   0  "QVXPICKP"           8 bytes
//   8  format, 1            uint32
//  12  n                    int32
//  16  passes done          int32
//  20  zero                 int32
//  24  root seed            the bits of a double
//  32  contents' bytes      int64
//  40  version text         32 bytes, NUL-padded
//  72  the contents
//      SHA-256 of all bytes before it, 32 bytes
constexpr int64_t kCheckpointHeaderBytes = 72;
constexpr int64_t kCheckpointDigestBytes = 32;
inline int64_t checkpoint_file_bytes(int64_t contents_bytes) {
  return kCheckpointHeaderBytes + contents_bytes + kCheckpointDigestBytes;
}

// The name of the checkpoint inside DIR.
constexpr char kCheckpointName[] = "quorvex_pi.checkpoint";

struct CheckpointHeader {
  int n = 0;
  int passes_done = 0;
  double root_seed = 0;
  int64_t contents_bytes = 0;
  std::string version;
};

// One stretch of the contents, in memory, in file order.
struct CheckpointPart {
  void* bytes;
  int64_t size;
};

enum class CheckpointFound { none, found, refused };

class CheckpointStore {
 public:
  CheckpointStore() = default;
  CheckpointStore(const CheckpointStore&) = delete;
  CheckpointStore& operator=(const CheckpointStore&) = delete;
  ~CheckpointStore() { close(); }

  // Opens DIR (made, one level, if it does not exist) and looks for a
  // checkpoint there. A file that is not a checkpoint, is shorter than its
  // header says, or is of another n or version is refused: `why` says so in
  // one line's words. found: `header` holds its header; its contents are
  // checked when loaded. Returns 0, or the errno of a directory that cannot
  // be opened or made (`why` unset).
  int open(const char* directory, int n, const char* version, CheckpointFound& found,
           CheckpointHeader& header, std::string& why);

  // Makes the temporary file (and the spare, if no checkpoint exists) and
  // reserves `largest_file_bytes` in each. Returns 0 or the errno (ENOSPC
  // if the file system has no room).
  int reserve(int64_t largest_file_bytes);

  // Reads the contents of the checkpoint found into `parts` (their sizes
  // adding up to its contents' bytes) and checks its digest. False with
  // `why` set if the file is short or its digest disagrees.
  bool load(const CheckpointPart* parts, int count, std::string& why);

  // Writes a new checkpoint: the temporary file, fdatasync, rename over the
  // checkpoint, fsync of the directory; then a new temporary file for the
  // next one (from the spare, or reserved anew in the room the replaced
  // checkpoint gave back). Returns 0 or the errno of the failing call; the
  // checkpoint before is then still whole.
  int save(const CheckpointHeader& header, const CheckpointPart* parts, int count);

  // The run is done: removes the checkpoint and the temporary files.
  void remove_all();

  // Removes the temporary files and closes the directory; the checkpoint
  // stays. Called by the destructor too.
  void close();

  // "<DIR>/quorvex_pi.checkpoint", for messages.
  const std::string& path() const { return path_; }

 private:
  int directory_fd_ = -1;
  std::string path_;
  int temporary_fd_ = -1;
  bool spare_ = false;
  int64_t largest_ = 0;
};
