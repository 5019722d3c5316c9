// Advice to the system about a program's pages: handing memory that a
// program has finished reading back before the buffer that holds it is
// freed, and asking for huge pages over a large array.
//
// A table read from a file reads each line once; when nothing will read the
// text again, the pages of the lines already read can be returned while the
// rest is still being read, so the text and the table built from it are not
// held in full at the same time.
#pragma once

#include <cstddef>

// Returns to the system every whole page of memory that lies inside
// [begin, end); the bytes of partial pages at either end are kept. The
// memory must be private pages that the caller owns outright (anonymous
// pages or a private file mapping, not a heap block shared with other
// objects), and nothing may read the released bytes as text again: pages
// of anonymous memory read as zeros afterwards, those of a private file
// mapping as the file's bytes. Returns the number of bytes released; a
// system that refuses the advice releases none, which changes nothing else.
std::size_t ReleaseWholePages(const char* begin, const char* end) noexcept;

// Fills in, in one call rather than a fault a page, the page tables of
// every page that [begin, end) touches, from memory already there (a
// file's pages in the page cache). A hint: a system without the advice, or
// a range of a file cut meanwhile, leaves the pages to fault in as they are
// read, which changes nothing else.
void PrefaultPages(const char* begin, const char* end) noexcept;

// Fills in the page tables of every page that [begin, end) touches for
// writing, as writes would, on up to threads threads at once, each a run of
// whole 2 MB spans: for a large buffer that one thread is about to fill,
// whose fresh pages would otherwise fault in one at a time on that thread.
// The bytes are not changed (fresh pages read as zeros either way). A
// hint: a system without the advice leaves the pages to fault in as they
// are written.
void PrefaultForWriting(char* begin, char* end, int threads) noexcept;

// Asks for huge pages (2 MB) over the whole huge pages inside the `bytes`
// bytes at `data`, an array not yet touched, so that faulting it in costs
// one fault per 2 MB rather than per 4 KB. An array below 32 MB is left
// alone. The advice is a hint: a system without huge pages ignores it, and
// nothing else changes either way.
void AdviseHugePages(void* data, std::size_t bytes) noexcept;
