// Private mappings of regular files that survive the file being cut short.
//
// Reading a mapped file costs no copy and no fresh zeroed pages: its pages
// come straight from the page cache. The danger is a file cut short while it
// is mapped: touching a page that lies wholly beyond the new end raises
// SIGBUS, which ends the process. A guarded mapping is registered with a
// process-wide SIGBUS handler (installed with the first mapping, and never
// removed) that, for a fault inside a registered range, puts a zero-filled
// anonymous page over the faulting page, marks the mapping as changed and
// lets the reader go on: it reads zeros. A fault anywhere else goes to the
// disposition that was in place before the handler, so real faults still
// end the process as they would have.
//
// The bytes of a guarded mapping are therefore only to be trusted once
// GuardedMappingChanged has said no after they were used: the owner reads,
// then asks. The answer is also yes when the file's size is no longer the
// mapped size, which catches a cut inside the last page (past the end of a
// file, the rest of its last page reads as zeros with no fault), and when
// the file's modification or change time is no longer the one it had when it
// was mapped, which catches bytes rewritten in place at the same size (a
// private mapping may show such bytes for pages it has not copied).
//
// The registry holds kGuardedMappingSlots ranges in static storage, claimed
// and released with atomic flags, so the handler neither allocates nor locks.
#pragma once

#include <cstddef>

inline constexpr int kGuardedMappingSlots = 64;

// Maps the size bytes (size > 0) of the regular file open at descriptor,
// read-only and private, with no page filled in yet, and registers
// the range. The mapping takes a descriptor of its own (dup), for the size
// check; the caller's stays the caller's. Returns the mapping's address and
// sets slot, or returns nullptr with errno set when the system refuses the
// mapping (ENOMEM when every slot is taken).
char* MapGuarded(int descriptor, std::size_t size, int& slot) noexcept;

// How the file under a guarded mapping changed since it was mapped.
enum class TMappingChange {
  kNone,       // as it was mapped
  kSize,       // a fault put zero pages into the mapping, or the size differs (or cannot be read)
  kRewritten,  // same size, but its modification or change time moved: bytes were written over
};

// Whether and how the file under the mapping of slot changed since it was
// mapped (TMappingChange).
TMappingChange GuardedMappingChanged(int slot) noexcept;

// Unregisters the mapping of slot, unmaps its pages and closes its
// descriptor.
void UnmapGuarded(int slot) noexcept;
