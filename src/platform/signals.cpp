#include "platform/signals.h"

#include <signal.h>

void ignore_console_and_size_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}
