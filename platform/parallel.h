// Running one piece of work on several threads at once: the one pool every
// part of the project uses.
//
//   ParallelFor(chunks.size(), threads, [&](std::size_t c) { Read(chunks[c]); });
//
//   std::atomic<int> next{0};
//   RunWorkers(threads, [&](int worker) {   // worker: which scratch space to use
//     for (int k; (k = next++) < count;) Work(k, scratch[worker]);
//   });
//
// The work is shared out through a counter that every worker takes from, so
// whichever workers run finish all of it. A thread that the system cannot
// start (std::thread throws std::system_error: no memory for its stack, the
// process's thread limit) is therefore simply left out, and its share is done
// by the workers that did start, the calling thread among them; the process
// never ends in std::terminate because of it. The result is the same for any
// number of threads.
#pragma once

#include <signal.h>

#include <cstddef>
#include <functional>

// The number of processors this process may run on (its affinity mask, as
// sched_getaffinity reports it), so a run pinned to two cores (taskset, a
// container's cpuset) counts two; at least 1. Where the mask cannot be read,
// the machine's count.
int UsableProcessorCount();

// Runs worker(w) for w = 0 .. workers-1: worker 0 on the calling thread, each
// other on a thread of its own, and returns once every one has returned. A
// worker whose thread cannot start does not run at all (see above), so the
// workers must share the work through a counter of their own rather than by
// their number. Returns how many workers ran, at least 1 (workers below 1
// count as 1). An exception that a worker lets out ends only that worker; the
// one of the lowest-numbered worker is rethrown once all have returned.
int RunWorkers(int workers, const std::function<void(int worker)>& worker);

// Runs work(k) for k = 0 .. count-1 on up to `threads` threads (RunWorkers),
// each k once, taken in rising order from a shared counter. Once a work(k)
// throws, no further k is started; the exception of the lowest k that threw
// is rethrown once every thread has stopped.
void ParallelFor(std::size_t count, int threads, const std::function<void(std::size_t k)>& work);

// While one lives, the calling thread blocks every signal that the system
// sends to the process as a whole (SIGINT, SIGTERM, SIGHUP, ...), and the
// threads it starts meanwhile begin with them blocked, so that such a signal
// goes to a thread that does not block it: the program's main thread. The
// signals a thread's own fault raises (SIGBUS, SIGSEGV, SIGFPE, SIGILL,
// SIGTRAP, SIGSYS) stay open, since their handlers must run where the fault
// is. For starting threads that outlive a piece of work (the pool's, and
// those that let go of files): a signal that ends the program then runs
// its handlers on the thread doing the program's work, not beside it while
// that work goes on.
class TProcessSignalsBlocked {
 public:
  TProcessSignalsBlocked() noexcept;
  ~TProcessSignalsBlocked();
  TProcessSignalsBlocked(const TProcessSignalsBlocked&) = delete;
  TProcessSignalsBlocked& operator=(const TProcessSignalsBlocked&) = delete;

 private:
  sigset_t previous;  // the mask before
};

// Called by RunWorkers with the worker's number just before it starts the
// thread of each worker from 1 on; nullptr (the default) calls nothing. A
// hook that throws std::system_error makes that thread fail to start, as the
// system would: tests use it to show that the work is done all the same.
using TThreadStartHook = void (*)(int worker);
void SetThreadStartHookForTesting(TThreadStartHook hook);
