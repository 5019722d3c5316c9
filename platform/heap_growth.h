// How the C library's allocator grows its heaps, for a program whose threads
// allocate many blocks of tens of kilobytes at once (the rows of a table read
// in parallel).
//
// glibc gives each thread a heap of its own and grows it to fit each request,
// one mprotect(2) per growth. mprotect takes the process's address-space lock
// for writing, so while fifteen threads read table rows they queue on it and
// stall each other's page faults (reading the large preset's similarities
// made 6,050 such calls, and a fifth of the run's cycles went to waiting on
// that lock). Padding every growth makes it rare (66 calls). The padding is
// address space, not memory: pages nothing writes are never resident.
#pragma once

// Makes each growth of a heap reserve kHeapGrowthPad bytes beyond what the
// request needs, and each trim keep as much. Call once, at the start of
// main, before any thread starts; where the allocator has no such setting it
// does nothing.
void PadHeapGrowth() noexcept;

inline constexpr int kHeapGrowthPad = 64 << 20;
