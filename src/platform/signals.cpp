#include "platform/signals.h"

#include <pthread.h>

#include <initializer_list>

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

sigset_t sent_terminating_signals() {
  sigset_t set = terminating_signals();
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&set, fault);
  return set;
}

SentSignalsHeld::SentSignalsHeld() {
  const sigset_t sent = sent_terminating_signals();
  ::pthread_sigmask(SIG_BLOCK, &sent, &previous_);
}

SentSignalsHeld::~SentSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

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
