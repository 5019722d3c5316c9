// Scheduling priority of the process and of the calling thread, by level.
//
// Seven levels, 0 (lowest) to 6 (highest). Each level asks for a priority of
// the process and, relative to it, one of the calling thread. Linux keeps a
// nice value per thread (-20 highest, 19 lowest); the process's value is
// that of its main thread (thread id = process id), and the calling thread's
// is set through its own thread id, after the process's. In a single-
// threaded program the two are one thread, which ends at the thread value.
//
//   level  process  thread  asks for
//     0      19       19    idle: runs only when nothing else wants the CPU
//     1      10       12    below normal, lowest thread priority
//     2      10       11    below normal, below-normal thread priority
//     3       0        0    normal
//     4      -5       -6    above normal
//     5     -10      -12    high
//     6     -20      -20    the highest ordinary priority
//
// Levels 4 to 6 lower the nice value, which the system refuses to a user
// without the privilege (CAP_SYS_NICE or a high enough RLIMIT_NICE); so is a
// return to a lower value after a higher one. Refusals are ignored: the
// priority then stays where it was. Level 6 deliberately stops short of a
// real-time policy, under which a busy single-threaded run could starve the
// rest of the system.
#pragma once

#include <optional>

struct TNiceValues {
  int process;  // nice value of the process (its main thread)
  int thread;   // nice value of the calling thread
};

// The nice values of level, as tabled above; nullopt outside 0 .. 6.
std::optional<TNiceValues> NiceValuesForLevel(int level);

// Sets the process's and then the calling thread's nice value for level, as
// tabled above, ignoring the results of both calls. A level outside 0 .. 6
// changes nothing.
void SetProcessPriorityLevel(int level);
