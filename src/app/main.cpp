#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/command_run.h"
#include "app/dialogue.h"

namespace {

// A program started with standard input, output or error closed would give
// that descriptor to the first file it opens, the result file, and its
// console text would land in the result. Each closed one is opened on
// /dev/null first (open takes the lowest free descriptor).
void open_closed_standard_streams() {
  static constexpr const char* kStreams[] = {"standard input", "standard output",
                                             "standard error"};
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    // The descriptors below fd are open by now: open gives fd or fails.
    if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) == fd) continue;
    // /dev/null missing (an empty /dev in a container) or not openable:
    // stop rather than write the console into the result, and say why
    // where standard error is there to say it.
    const int error = errno;
    if (fd != 2 && ::fcntl(2, F_GETFD) >= 0) {
      std::fprintf(stderr, "Cannot open /dev/null in place of the closed %s: %s\n", kStreams[fd],
                   std::strerror(error));
    }
    ::_exit(125);
  }
}

}  // namespace

int main(int argc, char** argv) {
  open_closed_standard_streams();
  // The run itself reports its own allocation failures; this catches one
  // while the arguments are read, before anything is set up.
  try {
    return argc <= 1 ? run_dialogue() : run_command_line(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("Allocation Failure!\n", stderr);
    return 1;
  }
}
