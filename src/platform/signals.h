// Signal dispositions the whole run relies on.
#pragma once

#include <signal.h>

// Sets the dispositions a run needs from its start: SIGPIPE ignored, so a
// console that goes away fails the console writes instead of ending the run;
// SIGXFSZ ignored, so a write past the file-size limit fails with EFBIG and
// is reported like any other write error.
void ignore_console_and_size_signals();

// Every signal whose default action ends the process and that a handler can
// catch: SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
// SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
// SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS and the real-time
// signals. (SIGKILL cannot be caught; SIGSTOP and its kin only stop.)
sigset_t terminating_signals();

// terminating_signals() less the faults a thread raises on itself (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS): the signals sent to the process,
// which any thread not blocking them may take. A fault cannot wait: one
// raised while blocked ends the process at once, with no handler.
sigset_t sent_terminating_signals();

// Blocks sent_terminating_signals() in the calling thread for its lifetime;
// one that comes meanwhile is delivered when it ends. For steps that a
// handler must see either not begun or done (and for threads made meanwhile,
// which inherit the mask).
class SentSignalsHeld {
 public:
  SentSignalsHeld();
  ~SentSignalsHeld();
  SentSignalsHeld(const SentSignalsHeld&) = delete;
  SentSignalsHeld& operator=(const SentSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// An alternate signal stack for the calling thread while the object lives:
// a handler then runs even when the fault it answers is the thread's own
// stack overflowing (SIGSEGV at the guard page, with no room left below for
// a signal frame). Its own guard page keeps a handler that overflows it from
// writing past it. A thread that already has one (set up by a sanitizer, or
// by an enclosing object) keeps it, and the object does nothing.
class AlternateSignalStack {
 public:
  AlternateSignalStack();
  ~AlternateSignalStack();
  AlternateSignalStack(const AlternateSignalStack&) = delete;
  AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

 private:
  void* mapping_ = nullptr;  // the guard page and the stack, if made here
  size_t mapping_bytes_ = 0;
};

// Installs `handler` for each of terminating_signals() that is not ignored
// now (a run started under nohup, or in the background by a shell without
// job control, was meant to survive those signals and still does; SIGPIPE
// and SIGXFSZ are ignored by the run itself). The handler runs with all of
// them blocked, on the thread's alternate signal stack (SA_ONSTACK), and
// the disposition back to the default (SA_RESETHAND), so that raising the
// signal again from the handler ends the process with the status, and the
// core dump, the signal would have given. The calling thread gets an
// alternate signal stack for the rest of its life; every other thread that
// may fault while the handler is installed needs one of its own
// (AlternateSignalStack: a worker team's threads have one).
void install_terminating_signal_handler(void (*handler)(int));
