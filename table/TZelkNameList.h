// TZelkNameList: the ordered row or column names of a table, with a hashed,
// case-blind lookup.
//
// A name is any byte string, the empty one included. Names are matched
// without regard to letter case: ASCII a to z count as A to Z, every byte
// from 0x80 up is compared as it is, and in a double-byte code page the byte
// after a lead byte (platform/multibyte.h) is the second half of a character
// and is never upper-cased. So alice, Alice and ALICE are one name, while
// "alice " is another.
//
// The list may hold names that match one another (a table's own operations
// can briefly make such a pair while they copy names by position); IndexOf
// then yields the highest matching position.
//
// Costs: IndexOf hashes the sought name and costs constant time on average
// plus a binary search of the position; Append and Replace cost constant
// time (amortised); Delete costs constant time plus moving the 4-byte ids of
// the names after it up by one (one memmove).
// The hash is kept up to date on every change, so a loop of deletions and
// lookups never rebuilds it; it is rebuilt once if the lead-byte rule of the
// locale is switched between lookups.
//
// A TZelkPrimitiveTable hands out its two name lists read-only (RowNames,
// ColumnNames); only the table's operations change them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/multibyte.h"

class TZelkNameList {
 public:
  TZelkNameList();

  // Number of names.
  int Count() const { return static_cast<int>(order.size()); }

  // The name at index, as a view valid until the list next changes. Throws
  // EListError "List index out of bounds (<index>); the list holds <count>
  // items." for an index outside 0 .. Count()-1.
  std::string_view operator[](int index) const;
  std::string_view Get(int index) const { return (*this)[index]; }

  // The highest position whose name matches name ignoring case, or -1.
  int IndexOf(std::string_view name) const;

  // Appends name and returns its position (the former count).
  int Append(std::string_view name);

  // Removes the name at index; the names after it move up by one. Throws
  // EListError (as operator[]) for an index outside the list, and then
  // changes nothing.
  void Delete(int index);

  // Replaces the name at index, keeping its position. Throws EListError (as
  // operator[]) for an index outside the list, and then changes nothing.
  void Replace(int index, std::string_view name);

  // Bytes held by the list: name bytes, entries, positions and the hash.
  std::size_t MemoryBytes() const;

 private:
  // One name ever appended. Entries are numbered in append order and are
  // never reordered, so the live ones, in ascending number, are exactly the
  // list in position order; a position is found from a number by binary
  // search of order.
  struct TEntry {
    std::size_t offset;        // first byte of the name in bytes
    std::uint32_t length;      // bytes in the name
    bool live;                 // false once deleted
    std::uint64_t hash;        // hash of the folded name
    std::int32_t nextInChain;  // next entry of the same hash bucket, -1 at the end
  };

  void CheckIndex(int index) const;
  void Link(std::int32_t entry) const;
  void Unlink(std::int32_t entry) const;
  void RebuildHash() const;
  void CompactIfWasteful();

  std::string bytes;                          // the bytes of every stored name, one after another
  mutable std::vector<TEntry> entries;        // every name appended since the last compaction
  std::vector<std::int32_t> order;            // numbers of the live entries, in position order
  std::size_t deadBytes = 0;                  // bytes of bytes that belong to removed names
  std::size_t deadEntries = 0;                // entries that are no longer live
  mutable std::vector<std::int32_t> buckets;  // first entry of each hash bucket, -1 when none
  mutable TLeadByteRule hashedRule;           // the lead-byte rule the folded copies were made with
};
