#include "platform/signals.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>

namespace {

constexpr int kTerminatingSignals[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,
    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,   SIGSTKFLT, SIGXCPU,
    SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
};

// Room for the kernel's signal frame (with an AVX-512 register state it is
// several KiB; the C library's SIGSTKSZ follows the processor) and the
// handler's few calls, with plenty to spare.
constexpr size_t kAlternateStackBytes = size_t{64} << 10;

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

AlternateSignalStack::AlternateSignalStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t wanted = std::max(kAlternateStackBytes, static_cast<size_t>(SIGSTKSZ));
  const size_t bytes = (wanted + page - 1) / page * page;
  // Pages are only charged once a signal touches them.
  void* mapping = ::mmap(nullptr, page + bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) return;
  // The stack grows down: the lowest page is its guard.
  ::mprotect(mapping, page, PROT_NONE);
  stack_t own{};
  own.ss_sp = static_cast<char*>(mapping) + page;
  own.ss_size = bytes;
  if (::sigaltstack(&own, nullptr) != 0) {
    ::munmap(mapping, page + bytes);
    return;
  }
  mapping_ = mapping;
  mapping_bytes_ = page + bytes;
}

AlternateSignalStack::~AlternateSignalStack() {
  if (mapping_ == nullptr) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ::sigaltstack(&off, nullptr);
  ::munmap(mapping_, mapping_bytes_);
}

void install_terminating_signal_handler(void (*handler)(int)) {
  // Made on first use by each thread that installs the handler, and given
  // back when that thread ends.
  static thread_local const AlternateSignalStack installer_stack;
  const sigset_t all = terminating_signals();
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = all;  // one handler at a time
  action.sa_flags = SA_RESETHAND | SA_ONSTACK;
  for (int s = 1; s < NSIG; ++s) {
    if (sigismember(&all, s) != 1) continue;
    struct sigaction current {};
    if (::sigaction(s, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}
