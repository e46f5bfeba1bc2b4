#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "app/command_run.h"
#include "app/dialogue.h"

namespace {

// A program started with standard input, output or error closed would give
// that descriptor to the first file it opens, the result file, and its
// console text would land in the result. Each closed one is opened on
// /dev/null first (open takes the lowest free descriptor).
void open_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      // /dev/null missing or another descriptor taken: stop rather than
      // write the console into the result.
      ::_exit(125);
    }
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
