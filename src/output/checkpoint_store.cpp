/*
 * Keeps one checkpoint on disk as a header, the caller's parts and a SHA-256 digest over both, and
 * replaces it so that the old one stays whole until the new one is complete. The order is open,
 * which examines the header and size, then load if a checkpoint was found, and reserve before the
 * first save. A save writes into a temporary file whose space is already taken, renames it over
 * the checkpoint and prepares the next temporary. File-level flags and a directory descriptor tell
 * a signal handler which temporaries to delete, so one store at a time can use them.
 */
#include "output/checkpoint_store.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/signals.h"

namespace {

// Eight characters with no terminating zero, hence memcpy and memcmp rather than string calls.
constexpr char kMagic[8] = {'Q', 'V', 'X', 'P', 'I', 'C', 'K', 'P'};
constexpr uint32_t kFormat = 1;
// A version of exactly 32 bytes fills the field and leaves no terminating zero, so decode_header
// bounds its search with strnlen.
constexpr size_t kVersionBytes = 32;
constexpr char kTemporaryName[] = "quorvex_pi.checkpoint.new";
constexpr char kSpareName[] = "quorvex_pi.checkpoint.spare";
// Bytes read or written per call: large enough for the disk, small enough
// to hash while in the cache.
constexpr int64_t kChunkBytes = int64_t{4} << 20;

// What the signal handler needs, as result_target.cpp keeps it: a
// descriptor and flags, nothing it would have to allocate or lock. The
// names are fixed, so a temporary file left by a killed run (SIGKILL cannot
// be caught) is taken again by the next one rather than piling up.
int signal_directory = -1;
// Each flag may be up only while its file exists under that name; sig_atomic_t lets the handler
// read it in the middle of ordinary code.
volatile sig_atomic_t temporary_exists = 0;
volatile sig_atomic_t spare_exists = 0;
// The handlers in place before ours (the result target's), called after
// ours so that both temporary files go.
void (*previous_handlers[NSIG])(int) = {};

// Runs in the handler as well as in close(), so it is limited to unlinkat, which is
// async-signal-safe. It leaves the flags up; close() lowers them itself.
void remove_temporaries() {
  if (temporary_exists) ::unlinkat(signal_directory, kTemporaryName, 0);
  if (spare_exists) ::unlinkat(signal_directory, kSpareName, 0);
}

extern "C" void remove_checkpoint_temporaries_and_end(int signal_number) {
  remove_temporaries();
  void (*previous)(int) = previous_handlers[signal_number];
  // The comparison with this function itself prevents endless recursion should it ever be recorded
  // as its own predecessor.
  if (previous != SIG_DFL && previous != SIG_IGN && previous != nullptr &&
      previous != remove_checkpoint_temporaries_and_end) {
    previous(signal_number);  // removes its own file and raises the signal again
  } else {
    ::raise(signal_number);  // delivered, with the default action, once we return
  }
}

// Installs the handler, remembering the ones it replaces. Called with the
// terminating signals blocked.
void install_handler() {
  const sigset_t all = terminating_signals();
  for (int s = 1; s < NSIG; ++s) {
    if (sigismember(&all, s) != 1) continue;
    struct sigaction current {};
    if (::sigaction(s, nullptr, &current) != 0) continue;
    // Every make_reserved call installs again. From the second time on the current handler is
    // ours, and recording it would lose the one to chain to.
    if (current.sa_handler != remove_checkpoint_temporaries_and_end) {
      previous_handlers[s] = current.sa_handler;
    }
  }
  install_terminating_signal_handler(remove_checkpoint_temporaries_and_end);
}

// Makes (or takes again) a temporary file by its fixed name and reserves
// `bytes` in it, the signals waiting while the flag and the file disagree.
int make_reserved(int directory, const char* name, int64_t bytes, volatile sig_atomic_t& exists,
                  int& fd_out) {
  const sigset_t terminating = terminating_signals();
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &terminating, &previous);
  // Set before the handler is installed and before a flag goes up, since the handler passes this
  // descriptor to unlinkat.
  signal_directory = directory;
  install_handler();
  const int fd = ::openat(directory, name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) exists = 1;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (error != 0) return error;
  // fallocate takes the blocks now, so a full disk shows here and not in the middle of a save. It
  // also extends the file to its full size, which save later cuts back. A file system without
  // support is accepted and simply has nothing reserved.
  if (::fallocate(fd, 0, 0, bytes) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
    error = errno;
    ::close(fd);
    ::unlinkat(directory, name, 0);
    exists = 0;
    return error;
  }
  fd_out = fd;
  return 0;
}

// Returns 0 or an errno. A short write only advances the position, and the loop goes on with the
// rest.
int write_all(int fd, const unsigned char* data, int64_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, static_cast<size_t>(size < kChunkBytes ? size : kChunkBytes));
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += done;
    size -= done;
  }
  return 0;
}

// Reads exactly `size` bytes; EIO-like failures as their errno, a short
// file as -1.
int read_all(int fd, unsigned char* data, int64_t size) {
  while (size > 0) {
    const ssize_t done = ::read(fd, data, static_cast<size_t>(size < kChunkBytes ? size : kChunkBytes));
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // End of file before size bytes; -1 cannot be confused with an errno, which is positive.
    if (done == 0) return -1;
    data += done;
    size -= done;
  }
  return 0;
}

// A failure in any step clears ok for good, so callers may ignore it while adding data and test
// only finish().
struct Sha256 {
  Sha256() : context(EVP_MD_CTX_new()) {
    ok = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
  }
  ~Sha256() { EVP_MD_CTX_free(context); }
  void add(const void* data, int64_t size) {
    if (ok && EVP_DigestUpdate(context, data, static_cast<size_t>(size)) != 1) ok = false;
  }
  bool finish(unsigned char out[kCheckpointDigestBytes]) {
    unsigned int length = 0;
    return ok && EVP_DigestFinal_ex(context, out, &length) == 1 && length == kCheckpointDigestBytes;
  }
  EVP_MD_CTX* context;
  bool ok;
};

void encode_header(const CheckpointHeader& h, unsigned char out[kCheckpointHeaderBytes]) {
  // Clearing everything first makes the gap at bytes 20 to 23 and the tail of the version field
  // zero, so equal headers give equal bytes and digests.
  std::memset(out, 0, kCheckpointHeaderBytes);
  std::memcpy(out, kMagic, 8);
  const int32_t n = h.n, passes = h.passes_done;
  // Numbers are stored in the machine's own byte order. On a machine of the opposite order format
  // 1 would read as 16777216, and decode_header would refuse the file.
  std::memcpy(out + 8, &kFormat, 4);
  std::memcpy(out + 12, &n, 4);
  std::memcpy(out + 16, &passes, 4);
  std::memcpy(out + 24, &h.root_seed, 8);
  std::memcpy(out + 32, &h.contents_bytes, 8);
  std::memcpy(out + 40, h.version.data(), h.version.size() < kVersionBytes ? h.version.size() : kVersionBytes);
}

// False if the bytes are not a checkpoint header of this format.
bool decode_header(const unsigned char in[kCheckpointHeaderBytes], CheckpointHeader& h) {
  uint32_t format = 0;
  int32_t n = 0, passes = 0;
  std::memcpy(&format, in + 8, 4);
  std::memcpy(&n, in + 12, 4);
  std::memcpy(&passes, in + 16, 4);
  std::memcpy(&h.root_seed, in + 24, 8);
  std::memcpy(&h.contents_bytes, in + 32, 8);
  // The fields are filled before anything is tested, so after a false return h holds unchecked
  // values.
  h.n = n;
  h.passes_done = passes;
  const char* version = reinterpret_cast<const char*>(in + 40);
  h.version.assign(version, ::strnlen(version, kVersionBytes));
  return std::memcmp(in, kMagic, 8) == 0 && format == kFormat && h.contents_bytes >= 0;
}

}  // namespace

// Returns an errno only when the directory or file cannot be opened. A missing checkpoint gives 0
// with none, an unusable one 0 with refused and the reason in why. The digest is not checked here
// but in load.
int CheckpointStore::open(const char* directory, int n, const char* version,
                          CheckpointFound& found, CheckpointHeader& header, std::string& why) {
  close();
  found = CheckpointFound::none;
  const std::string dir = directory;
  path_ = (dir.empty() || dir.back() == '/' ? dir : dir + "/") + kCheckpointName;
  if (::mkdir(directory, 0777) != 0 && errno != EEXIST) return errno;
  directory_fd_ = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd_ < 0) return errno;

  const int fd = ::openat(directory_fd_, kCheckpointName, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // The directory stays open on this path, because reserve and save work through its descriptor.
    if (errno == ENOENT) return 0;
    const int error = errno;
    ::close(directory_fd_);
    directory_fd_ = -1;
    return error;
  }
  unsigned char bytes[kCheckpointHeaderBytes];
  struct stat status {};
  const bool whole_header = ::fstat(fd, &status) == 0 && read_all(fd, bytes, sizeof bytes) == 0;
  ::close(fd);
  // Refused holds unless every test below passes. The size comes last because it is computed from
  // contents_bytes, which means something only in a header already accepted.
  found = CheckpointFound::refused;
  if (!whole_header || !decode_header(bytes, header)) {
    why = "it is not a checkpoint of this program";
  } else if (header.version != version) {
    why = "it was written by version " + header.version + ", not " + version;
  } else if (header.n != n) {
    why = "it is for N = " + std::to_string(header.n) + ", not " + std::to_string(n);
  } else if (status.st_size != checkpoint_file_bytes(header.contents_bytes)) {
    why = "it is not whole (" + std::to_string(status.st_size) + " bytes, not " +
          std::to_string(checkpoint_file_bytes(header.contents_bytes)) + ")";
  } else {
    found = CheckpointFound::found;
  }
  return 0;
}

int CheckpointStore::reserve(int64_t largest_file_bytes) {
  largest_ = largest_file_bytes;
  struct stat status {};
  const bool checkpoint_exists = ::fstatat(directory_fd_, kCheckpointName, &status, 0) == 0;
  int error = make_reserved(directory_fd_, kTemporaryName, largest_, temporary_exists, temporary_fd_);
  // With no checkpoint yet, the first save's rename frees no space, so the room for the following
  // temporary is taken now. For a largest size of 10 GB that reserves 20 GB; with an old
  // checkpoint in place 10 GB is enough, as replacing it gives its blocks back.
  if (error == 0 && !checkpoint_exists) {
    int spare_fd = -1;
    error = make_reserved(directory_fd_, kSpareName, largest_, spare_exists, spare_fd);
    // Only the name and its blocks are needed for now; save opens the file again once it has
    // become the temporary.
    if (spare_fd >= 0) ::close(spare_fd);
    spare_ = error == 0;
  }
  return error;
}

// The parts must have the sizes and order used in save, since the file does not record them. They
// are filled before the digest is compared, so after a false return their contents must not be
// used.
bool CheckpointStore::load(const CheckpointPart* parts, int count, std::string& why) {
  const int fd = ::openat(directory_fd_, kCheckpointName, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::string("it cannot be read: ") + std::strerror(errno);
    return false;
  }
  Sha256 sha;
  unsigned char header[kCheckpointHeaderBytes];
  int error = read_all(fd, header, sizeof header);
  sha.add(header, sizeof header);
  for (int k = 0; k < count && error == 0; ++k) {
    unsigned char* at = static_cast<unsigned char*>(parts[k].bytes);
    for (int64_t done = 0; done < parts[k].size && error == 0;) {
      // A part of 10 MiB goes in steps of 4, 4 and 2 MiB, each hashed right after it is read.
      const int64_t step = parts[k].size - done < kChunkBytes ? parts[k].size - done : kChunkBytes;
      error = read_all(fd, at + done, step);
      sha.add(at + done, step);
      done += step;
    }
  }
  unsigned char stored[kCheckpointDigestBytes], computed[kCheckpointDigestBytes];
  if (error == 0) error = read_all(fd, stored, sizeof stored);
  ::close(fd);
  if (error != 0) {
    why = error < 0 ? "it is not whole" : std::string("it cannot be read: ") + std::strerror(error);
    return false;
  }
  if (!sha.finish(computed) || std::memcmp(stored, computed, sizeof stored) != 0) {
    why = "its contents do not match their SHA-256: it is damaged";
    return false;
  }
  return true;
}

int CheckpointStore::save(const CheckpointHeader& header, const CheckpointPart* parts, int count) {
  if (temporary_fd_ < 0) return EBADF;
  unsigned char head[kCheckpointHeaderBytes];
  encode_header(header, head);
  Sha256 sha;
  sha.add(head, sizeof head);
  // A save that failed while writing leaves the file open with its position somewhere inside;
  // rewinding lets the next save reuse it.
  int error = ::lseek(temporary_fd_, 0, SEEK_SET) < 0 ? errno : 0;
  if (error == 0) error = write_all(temporary_fd_, head, sizeof head);
  for (int k = 0; k < count && error == 0; ++k) {
    const unsigned char* at = static_cast<const unsigned char*>(parts[k].bytes);
    for (int64_t done = 0; done < parts[k].size && error == 0;) {
      const int64_t step = parts[k].size - done < kChunkBytes ? parts[k].size - done : kChunkBytes;
      sha.add(at + done, step);
      error = write_all(temporary_fd_, at + done, step);
      done += step;
    }
  }
  unsigned char digest[kCheckpointDigestBytes];
  // OpenSSL failures set no errno, so ENOMEM stands for them.
  if (error == 0 && !sha.finish(digest)) error = ENOMEM;
  if (error == 0) error = write_all(temporary_fd_, digest, sizeof digest);
  const int64_t bytes = checkpoint_file_bytes(header.contents_bytes);
  // The file still has its reserved length, while open accepts only the exact size. A 10 GB
  // reservation holding a 3 GB checkpoint is cut to 3 GB here.
  if (error == 0 && ::ftruncate(temporary_fd_, bytes) != 0) error = errno;
  // The data must reach the disk before the rename, or a crash could leave the checkpoint's name
  // on incomplete contents.
  if (error == 0 && ::fdatasync(temporary_fd_) != 0) error = errno;
  if (error != 0) return error;
  ::close(temporary_fd_);
  temporary_fd_ = -1;
  // The rename makes the new checkpoint whole in one step; the flag goes
  // down only after, so that a signal in between finds the name gone.
  if (::renameat(directory_fd_, kTemporaryName, directory_fd_, kCheckpointName) != 0) {
    error = errno;
    ::unlinkat(directory_fd_, kTemporaryName, 0);
    temporary_exists = 0;
    return error;
  }
  temporary_exists = 0;
  ::fsync(directory_fd_);

  // The next temporary file: the spare becomes it, or room is taken again.
  if (spare_) {
    // The rename and both flags must change together as the handler sees them; a signal in between
    // would leave the file behind under its new name.
    const sigset_t terminating = terminating_signals();
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &terminating, &previous);
    if (::renameat(directory_fd_, kSpareName, directory_fd_, kTemporaryName) == 0) {
      temporary_exists = 1;
      spare_exists = 0;
      spare_ = false;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // If the rename failed, spare_ stays true, a fresh temporary is made below, and the next save
    // tries the spare again.
    if (!spare_) {
      // Opened without O_TRUNC, which would give back the reserved blocks.
      temporary_fd_ = ::openat(directory_fd_, kTemporaryName, O_RDWR | O_CLOEXEC);
      return temporary_fd_ < 0 ? errno : 0;
    }
  }
  return make_reserved(directory_fd_, kTemporaryName, largest_, temporary_exists, temporary_fd_);
}

void CheckpointStore::remove_all() {
  if (directory_fd_ >= 0) {
    ::unlinkat(directory_fd_, kCheckpointName, 0);
    ::fsync(directory_fd_);
  }
  close();
}

// Deletes the temporaries but leaves the checkpoint. It may be called repeatedly, and open starts
// with it.
void CheckpointStore::close() {
  if (temporary_fd_ >= 0) ::close(temporary_fd_);
  temporary_fd_ = -1;
  if (directory_fd_ >= 0) {
    signal_directory = directory_fd_;
    remove_temporaries();
    // The flags go down before the directory is closed, so that the handler does not use a
    // descriptor that is no longer valid.
    temporary_exists = 0;
    spare_exists = 0;
    ::close(directory_fd_);
  }
  directory_fd_ = -1;
  spare_ = false;
}
