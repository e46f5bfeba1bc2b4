#include "platform/signals.h"

namespace {

constexpr int kTerminatingSignals[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,
    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,   SIGSTKFLT, SIGXCPU,
    SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
};

}  // namespace

void ignore_console_and_size_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

sigset_t terminating_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kTerminatingSignals) sigaddset(&set, s);
  // The real-time signals end the process by default too; the C library
  // keeps the first few for itself, below SIGRTMIN.
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
  return set;
}

void install_terminating_signal_handler(void (*handler)(int)) {
  const sigset_t all = terminating_signals();
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = all;  // one handler at a time
  action.sa_flags = SA_RESETHAND;
  for (int s = 1; s < NSIG; ++s) {
    if (sigismember(&all, s) != 1) continue;
    struct sigaction current {};
    if (::sigaction(s, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}
