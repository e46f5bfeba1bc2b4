#include "output/result_target.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/resident_memory.h"

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr char kTemporarySuffix[] = ".XXXXXX";

// What the signal handler needs, prepared before the temporary file exists:
// its name, and whether there is a file to remove. A handler may only use
// async-signal-safe calls, so it gets a fixed array and a flag, nothing it
// would have to allocate or lock.
char temporary_path[PATH_MAX];
volatile sig_atomic_t temporary_exists = 0;

extern "C" void remove_temporary_and_end(int signal_number) {
  if (temporary_exists) ::unlink(temporary_path);
  // The handler was installed with SA_RESETHAND, so the disposition is the
  // default again: raising the signal once more ends the program with the
  // status the signal gives (delivered when the handler returns, as the
  // signal is blocked while it runs).
  ::raise(signal_number);
}

sigset_t cleanup_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kCleanupSignals) sigaddset(&set, s);
  return set;
}

// Installs the handler for every cleanup signal that is not ignored: a run
// started under nohup, or in the background by a shell without job control,
// was meant to survive those signals and still does.
void install_cleanup_handlers() {
  struct sigaction action {};
  action.sa_handler = remove_temporary_and_end;
  action.sa_mask = cleanup_signal_set();  // one handler at a time
  action.sa_flags = SA_RESETHAND;
  for (const int s : kCleanupSignals) {
    struct sigaction current {};
    if (::sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

// errno if a result of `bytes` bytes cannot go into the file open on `fd`:
// the file system's room for the user, and the file-size limit.
int room_error(int fd, int64_t bytes) {
  struct statvfs fs {};
  if (::fstatvfs(fd, &fs) != 0) return errno;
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

// Removes the temporary file (if any) before saying there is none: a signal
// in between only finds the name gone.
void remove_temporary() {
  if (temporary_exists) ::unlink(temporary_path);
  temporary_exists = 0;
}

void close_target(ResultTarget& target) {
  std::free(target.buffer);
  target.buffer = nullptr;
  target.fd = -1;
}

}  // namespace

int open_result_target(const char* path, int64_t bytes, ResultTarget& target) {
  target = ResultTarget{};
  target.path = path;

  // A directory under the name would only refuse the final rename.
  struct stat existing {};
  if (::stat(path, &existing) == 0 && S_ISDIR(existing.st_mode)) return EISDIR;
  if (const int error = size_limit_error(bytes); error != 0) return error;

  const size_t length = std::strlen(path);
  if (length + sizeof kTemporarySuffix > sizeof temporary_path) return ENAMETOOLONG;
  std::memcpy(temporary_path, path, length);
  std::memcpy(temporary_path + length, kTemporarySuffix, sizeof kTemporarySuffix);

  // The cleanup signals wait while the file is created and marked as
  // existing: none may find a file that the handler does not know of.
  const sigset_t cleanup = cleanup_signal_set();
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &cleanup, &previous);
  install_cleanup_handlers();
  const int fd = ::mkstemp(temporary_path);
  const int create_error = fd < 0 ? errno : 0;
  if (fd >= 0) temporary_exists = 1;
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0) return create_error;

  // mkstemp creates the file with mode 0600; give it the mode a file created
  // the ordinary way would have. The umask can only be read by setting it.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  int error = ::fchmod(fd, 0666 & ~mask) != 0 ? errno : 0;
  if (error == 0) error = room_error(fd, bytes);
  if (error != 0) {
    ::close(fd);
    remove_temporary();
    return error;
  }
  target.fd = fd;
  return 0;
}

bool reserve_result_buffer(ResultTarget& target) {
  target.buffer = static_cast<char*>(std::malloc(kResultBufferBytes));
  if (target.buffer == nullptr) return false;
  // Resident from now on: the first write of the result must not be the
  // moment the memory turns out to be missing.
  return make_resident(target.buffer, kResultBufferBytes);
}

int commit_result_target(ResultTarget& target) {
  // close reports write-back errors that some file systems hold back until then.
  int error = ::close(target.fd) != 0 ? errno : 0;
  if (error == 0 && std::rename(temporary_path, target.path) != 0) error = errno;
  if (error == 0) {
    temporary_exists = 0;
  } else {
    remove_temporary();
  }
  close_target(target);
  return error;
}

void discard_result_target(ResultTarget& target) {
  ::close(target.fd);
  remove_temporary();
  close_target(target);
}
