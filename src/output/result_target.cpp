#include "output/result_target.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/resident_memory.h"
#include "platform/signals.h"

namespace {

// "<name>.XXXXXX" with six random letters or digits; a name too long for
// that loses its end first (a file name has at most NAME_MAX bytes).
constexpr size_t kRandomLetters = 6;
constexpr char kFailedSuffix[] = ".failed";
// Written bytes handed to the write-back at a time.
constexpr int64_t kWriteBackBytes = int64_t{8} << 20;

// What the signal handler needs, prepared before the temporary file exists:
// the directory, the name, and whether there is a file to remove. A handler
// may only use async-signal-safe calls, so it gets a descriptor, a fixed
// array and a flag, nothing it would have to allocate or lock.
int temporary_directory = -1;
char temporary_name[NAME_MAX + 1];
volatile sig_atomic_t temporary_exists = 0;
// Once the result is in place (renamed over the destination, or kept aside
// as wrong), the status the run ends with; -1 before. A signal then has
// nothing to undo and must not report the file as not written.
volatile sig_atomic_t settled_status = -1;

extern "C" void remove_temporary_and_end(int signal_number) {
  if (settled_status >= 0) ::_exit(settled_status);
  if (temporary_exists) ::unlinkat(temporary_directory, temporary_name, 0);
  // The disposition is the default again (SA_RESETHAND): raising the signal
  // once more ends the program with the status the signal gives, delivered
  // when the handler returns (the signal is blocked while it runs). A fault
  // (SIGSEGV, SIGBUS, ...) recurs at once on the same instruction.
  ::raise(signal_number);
}

// Removes the temporary file (if any) before saying there is none: a signal
// in between only finds the name gone.
void remove_temporary() {
  if (temporary_exists) ::unlinkat(temporary_directory, temporary_name, 0);
  temporary_exists = 0;
}

// `name` with `suffix` added, cut short so that the whole fits NAME_MAX.
std::string name_with_suffix(const std::string& name, const char* suffix) {
  const size_t room = NAME_MAX - std::strlen(suffix);
  return (name.size() > room ? name.substr(0, room) : name) + suffix;
}

// Six letters or digits from the kernel's random source (or the clock).
void random_letters(char* out) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char noise[kRandomLetters];
  if (::getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) * 0x9E3779B97F4A7C15ULL ^
                             static_cast<unsigned long long>(::getpid());
    for (unsigned char& c : noise) {
      c = static_cast<unsigned char>(mix >> 56);
      mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
    }
  }
  for (size_t k = 0; k < kRandomLetters; ++k) out[k] = kLetters[noise[k] % (sizeof kLetters - 1)];
}

// Creates a new file "<name>.XXXXXX" (mode 0600) in `directory`, remembered
// for the signal handler, as mkstemp does for a path. The terminating
// signals wait while it is created and marked as existing: none may find a
// file that the handler does not know of. Returns the descriptor or -1.
int create_temporary(int directory, const std::string& name) {
  const std::string pattern = name_with_suffix(name, ".XXXXXX");
  std::memcpy(temporary_name, pattern.c_str(), pattern.size() + 1);
  char* const letters = temporary_name + pattern.size() - kRandomLetters;
  temporary_directory = directory;
  settled_status = -1;  // a new result, not in place yet

  const sigset_t terminating = terminating_signals();
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &terminating, &previous);
  install_terminating_signal_handler(remove_temporary_and_end);
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    random_letters(letters);
    fd = ::openat(directory, temporary_name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  const int create_error = errno;
  if (fd >= 0) temporary_exists = 1;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = create_error;
  return fd;
}

// The file a symbolic link leads to, link after link, as a path; the path
// itself if it is no link or names nothing yet (a link to a name not yet
// taken leads to that name). Empty with `error` set if the chain breaks.
std::string follow_links(const std::string& path, int& error) {
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat link {};
    if (::lstat(current.c_str(), &link) != 0) {
      if (errno == ENOENT) return current;
      error = errno;
      return {};
    }
    if (!S_ISLNK(link.st_mode)) return current;
    char text[PATH_MAX];
    const ssize_t length = ::readlink(current.c_str(), text, sizeof text);
    if (length < 0 || static_cast<size_t>(length) == sizeof text) {
      error = length < 0 ? errno : ENAMETOOLONG;
      return {};
    }
    const std::string target(text, static_cast<size_t>(length));
    const size_t slash = current.rfind('/');
    current = target.starts_with('/') || slash == std::string::npos
                  ? target
                  : current.substr(0, slash + 1) + target;
  }
  error = ELOOP;
  return {};
}

// True if the process holds `capability` in its effective set.
bool has_capability(int capability) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[capability / 32].effective >> (capability % 32)) & 1;
}

// EPERM if the inode `name` in `directory` ("" for the directory itself) is
// immutable or append-only: the name could then not be removed or replaced
// (the file), or no name in it could be (the directory), and the rename that
// ends the run would fail. statx tells this without read permission on the
// inode, which the user may well lack (a file of mode 0200, a directory of
// mode 0333); where it does not (an older kernel or file system), the flags
// are asked for on a descriptor, which needs it.
int flags_error(int directory, const char* name) {
  constexpr uint64_t kFlags = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  struct statx attributes {};
  const int how = name[0] == '\0' ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
  if (::statx(directory, name, how, STATX_BASIC_STATS, &attributes) == 0 &&
      (attributes.stx_attributes_mask & kFlags) == kFlags) {
    return (attributes.stx_attributes & kFlags) != 0 ? EPERM : 0;
  }
  const int fd = name[0] == '\0'
                     ? ::dup(directory)
                     : ::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  int flags = 0;
  const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  return known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0 ? EPERM : 0;
}

// Why the existing file `name` in `directory` (stat `file`, the directory's
// `folder`) cannot be replaced by a rename, or 0: what rename(2) would say
// at the end of the run, found out at its start.
int replace_error(int directory, const std::string& name, const struct stat& file,
                  const struct stat& folder) {
  // Write permission on the file itself is not needed by the rename, but a
  // file the user may not write is not the user's to replace (as cp).
  if (::faccessat(directory, name.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  if (const int error = flags_error(directory, name.c_str()); error != 0) return error;
  // A sticky directory (/tmp) lets only the file's owner, the directory's
  // owner and a process with CAP_FOWNER remove or replace a name.
  const uid_t user = ::geteuid();
  if ((folder.st_mode & S_ISVTX) != 0 && user != file.st_uid && user != folder.st_uid &&
      !has_capability(CAP_FOWNER)) {
    return EPERM;
  }
  // A file mounted over the name (a bind mount) cannot be renamed over.
  struct statx extended {};
  if (::statx(directory, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &extended) == 0 &&
      (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    if ((extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) return EBUSY;
  } else if (file.st_dev != folder.st_dev) {
    return EBUSY;
  }
  return 0;
}

// errno if a result of `bytes` bytes cannot go into the file open on `fd`:
// the file system's room for the user.
int room_error(int fd, int64_t bytes) {
  struct statvfs fs {};
  if (::fstatvfs(fd, &fs) != 0) return errno;
  // A file system that counts no blocks at all (ramfs, tmpfs without a
  // size: an initramfs root is one) has no limit of its own to check
  // against; the memory check counts what such a file takes.
  if (fs.f_blocks == 0) return 0;
  // Blocks free to an ordinary user (root could also use the reserve, but
  // the run should not depend on that).
  const unsigned long long room =
      static_cast<unsigned long long>(fs.f_bavail) * static_cast<unsigned long long>(fs.f_frsize);
  if (static_cast<unsigned long long>(bytes) > room) return ENOSPC;
  return 0;
}

int size_limit_error(int64_t bytes) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<rlim_t>(bytes) > limit.rlim_cur ? EFBIG : 0;
}

// The mode and, where the process may, the owner and group of the file
// being replaced (set-user-ID and set-group-ID bits dropped: the new file
// is data).
void copy_owner_and_mode(int fd, const struct stat& replaced) {
  if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
    [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
  }
  ::fchmod(fd, replaced.st_mode & 01777);
}

// Reserves the file's whole size on the disk, so that a disk filling up
// during the run cannot fail the write. A file system without that request
// has had its room checked and goes without.
int reserve_space(int fd, int64_t bytes, int64_t& reserved) {
  if (bytes <= 0) return 0;
  if (::fallocate(fd, 0, 0, bytes) == 0) {
    reserved = bytes;
    return 0;
  }
  return errno == EOPNOTSUPP || errno == ENOSYS ? 0 : errno;
}

void close_target(ResultTarget& target) {
  std::free(target.buffer);
  target.buffer = nullptr;
  if (target.directory_fd >= 0) ::close(target.directory_fd);
  target.directory_fd = -1;
  target.fd = -1;
}

// True if `fd` is held as a path only (O_PATH), as a directory the user may
// not read is (open_directory).
bool is_path_only(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_PATH) != 0;
}

// Writes the directory's entries out to the disk (after a rename); returns
// 0 or the errno. A directory held as a path only cannot be synced itself
// (fsync gives EBADF): the whole file system it is on is then written out
// (syncfs), through `same_file_system`, a descriptor of the renamed file
// (-1 if there is none). A file system that can do neither goes without:
// the rename itself has happened.
int sync_directory(int directory, int same_file_system) {
  if (::fsync(directory) == 0) return 0;
  if (errno != EBADF || same_file_system < 0) return errno;
  return ::syncfs(same_file_system) == 0 ? 0 : errno;
}

// A descriptor of the temporary file that outlives its close, for
// sync_directory when the directory is held as a path only; -1 otherwise.
int descriptor_for_sync(const ResultTarget& target) {
  return is_path_only(target.directory_fd) ? ::fcntl(target.fd, F_DUPFD_CLOEXEC, 0) : -1;
}

// Opens a device or FIFO for writing in place.
int open_direct(const char* path, ResultTarget& target) {
  const int fd = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  target.fd = fd;
  target.direct = true;
  return 0;
}

// The directory of `path` opened for the whole run; its read permission is
// not needed (a path descriptor then, which fsync refuses: sync_directory).
int open_directory(const std::string& directory_text) {
  const char* directory = directory_text.empty() ? "." : directory_text.c_str();
  const int fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 || errno != EACCES) return fd;
  return ::open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

const char* result_error_text(int error) {
  if (error == kNotAFileError) return "not a regular file, a character device or a FIFO";
  return std::strerror(error);
}

int open_result_target(const char* path, int64_t bytes, ResultTarget& target) {
  target = ResultTarget{};
  target.path = path;
  target.expected_bytes = bytes;

  struct stat given {};
  if (::stat(path, &given) == 0) {
    if (S_ISDIR(given.st_mode)) return EISDIR;
    if (S_ISCHR(given.st_mode) || S_ISFIFO(given.st_mode)) return open_direct(path, target);
    if (!S_ISREG(given.st_mode)) return kNotAFileError;
  } else if (errno != ENOENT) {
    return errno;
  }
  if (const int error = size_limit_error(bytes); error != 0) return error;

  int error = 0;
  const std::string file = follow_links(path, error);
  if (error != 0) return error;
  const size_t slash = file.rfind('/');
  target.name = slash == std::string::npos ? file : file.substr(slash + 1);
  target.directory_text = slash == std::string::npos ? "" : file.substr(0, slash + 1);
  // "dir/" names a directory, which is refused above when there is one:
  // here there is none (nothing there, or a link to a name not taken).
  if (target.name.empty()) return ENOENT;

  const int directory = open_directory(target.directory_text);
  if (directory < 0) return errno;
  target.directory_fd = directory;
  struct stat folder {}, existing {};
  error = ::fstat(directory, &folder) != 0 ? errno : 0;
  const bool replacing = error == 0 && ::fstatat(directory, target.name.c_str(), &existing,
                                                  AT_SYMLINK_NOFOLLOW) == 0;
  if (replacing && S_ISDIR(existing.st_mode)) error = EISDIR;
  if (replacing && !S_ISDIR(existing.st_mode) && !S_ISREG(existing.st_mode)) error = kNotAFileError;
  if (error == 0 && replacing) error = replace_error(directory, target.name, existing, folder);
  // The name is removed from the directory at the end: an append-only or
  // immutable directory would refuse that.
  if (error == 0) error = flags_error(directory, "");
  if (error != 0) {
    close_target(target);
    return error;
  }

  const int fd = create_temporary(directory, target.name);
  if (fd < 0) {
    error = errno;
    close_target(target);
    return error;
  }
  target.fd = fd;
  if (replacing) {
    copy_owner_and_mode(fd, existing);
  } else {
    // A file created the ordinary way gets 0666 less the umask, which can
    // only be read by setting it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) error = errno;
  }
  if (error == 0) error = room_error(fd, bytes);
  if (error == 0) error = reserve_space(fd, bytes, target.reserved_bytes);
  if (error != 0) {
    discard_result_target(target);
    return error;
  }
  return 0;
}

int64_t result_memory_bytes(const ResultTarget& target) {
  if (target.direct || target.fd < 0) return 0;
  struct statfs fs {};
  if (::fstatfs(target.fd, &fs) != 0) return 0;
  const bool in_memory = fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
  return in_memory ? target.expected_bytes : 0;
}

bool reserve_result_buffer(ResultTarget& target) {
  target.buffer = static_cast<char*>(std::malloc(kResultBufferBytes));
  if (target.buffer == nullptr) return false;
  // Resident from now on: the first write of the result must not be the
  // moment the memory turns out to be missing.
  return make_resident(target.buffer, kResultBufferBytes);
}

int write_to_target(ResultTarget& target, const char* data, size_t size) {
  target.written_bytes += static_cast<int64_t>(size);
  while (size > 0) {
    const ssize_t written = ::write(target.fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    data += written;
    size -= static_cast<size_t>(written);
  }
  // The disk starts on what is written while the rest is formatted, so the
  // sync at the end finds little left to wait for.
  if (!target.direct && target.written_bytes - target.flushed_bytes >= kWriteBackBytes) {
    ::sync_file_range(target.fd, target.flushed_bytes, target.written_bytes - target.flushed_bytes,
                      SYNC_FILE_RANGE_WRITE);
    target.flushed_bytes = target.written_bytes;
  }
  return 0;
}

int seal_result_target(ResultTarget& target, int64_t bytes) {
  if (target.direct) return 0;
  // The report's size was reserved with room for its time figures.
  if (target.reserved_bytes > bytes && ::ftruncate(target.fd, bytes) != 0) return errno;
  return ::fdatasync(target.fd) != 0 ? errno : 0;
}

namespace {

// Puts the closed temporary file in place under `name` in the target's
// directory (renamed, unless `name` is its own) and writes the directory
// out (`file_fd`: as for sync_directory); from then on a signal ends the run
// with `status`. The signals sent to the process wait meanwhile, so that
// none finds the file renamed but not yet marked so. Returns 0 or the errno
// of the rename, which leaves the temporary file as it was.
int put_in_place(ResultTarget& target, const char* name, int status, int file_fd) {
  const SentSignalsHeld held;
  if (std::strcmp(name, temporary_name) != 0 &&
      ::renameat(target.directory_fd, temporary_name, target.directory_fd, name) != 0) {
    return errno;
  }
  temporary_exists = 0;
  target.directory_sync_error = sync_directory(target.directory_fd, file_fd);
  settled_status = status;
  return 0;
}

}  // namespace

int commit_result_target(ResultTarget& target) {
  const int file_fd = descriptor_for_sync(target);
  // close reports write-back errors that some file systems hold back until then.
  int error = ::close(target.fd) != 0 ? errno : 0;
  if (!target.direct) {
    if (error == 0) error = put_in_place(target, target.name.c_str(), 0, file_fd);
    if (error != 0) remove_temporary();
  }
  if (file_fd >= 0) ::close(file_fd);
  close_target(target);
  return error;
}

int set_aside_result_target(ResultTarget& target, KeptResult& kept) {
  const int file_fd = descriptor_for_sync(target);
  int error = ::close(target.fd) != 0 ? errno : 0;
  if (!target.direct) {
    std::string name = temporary_name;
    if (error == 0 && target.name.size() + std::strlen(kFailedSuffix) <= NAME_MAX) {
      const std::string failed = target.name + kFailedSuffix;
      kept.failed_error = put_in_place(target, failed.c_str(), kWrongResultStatus, file_fd);
      if (kept.failed_error == 0) {
        name = failed;
      } else {
        kept.failed_path = target.directory_text + failed;
      }
    }
    if (error == 0 && name == temporary_name) {
      error = put_in_place(target, temporary_name, kWrongResultStatus, file_fd);
    }
    if (error == 0) {
      kept.path = target.directory_text + name;
    } else {
      remove_temporary();
    }
  }
  if (file_fd >= 0) ::close(file_fd);
  close_target(target);
  return error;
}

void discard_result_target(ResultTarget& target) {
  if (target.fd >= 0) ::close(target.fd);
  if (!target.direct) remove_temporary();
  close_target(target);
}
