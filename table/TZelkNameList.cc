#include "table/TZelkNameList.h"

#include <algorithm>

#include "platform/exceptions.h"

namespace {

unsigned char UpperAscii(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}

// Walks name's bytes as the case-blind comparison sees them, handing each
// folded byte to visit: ASCII letters upper-cased, the byte after a lead byte
// kept as it is. Lead bytes are never ASCII, so IsLeadByte is asked only for
// bytes from 0x80 up.
template <typename TVisit>
void ForEachFoldedByte(std::string_view name, TVisit&& visit) {
  bool trailByte = false;
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    visit(trailByte ? byte : UpperAscii(byte));
    trailByte = !trailByte && byte >= 0x80 && IsLeadByte(byte);
  }
}

std::uint64_t FoldedHash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  ForEachFoldedByte(name, [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 1099511628211ULL;
  });
  return hash;
}

bool FoldedEqual(std::string_view first, std::string_view second) {
  if (first.size() != second.size()) return false;
  bool firstTrail = false;
  bool secondTrail = false;
  for (std::size_t i = 0; i < first.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(first[i]);
    unsigned char b = static_cast<unsigned char>(second[i]);
    if ((firstTrail ? a : UpperAscii(a)) != (secondTrail ? b : UpperAscii(b))) return false;
    firstTrail = !firstTrail && a >= 0x80 && IsLeadByte(a);
    secondTrail = !secondTrail && b >= 0x80 && IsLeadByte(b);
  }
  return true;
}

constexpr std::size_t kMinimumBuckets = 16;

// Grows a vector's capacity geometrically ahead of one more element, so the
// push_back that follows cannot throw.
template <typename TVector>
void ReserveOneMore(TVector& vector) {
  if (vector.size() == vector.capacity()) vector.reserve(vector.capacity() * 2 + 16);
}

}  // namespace

TZelkNameList::TZelkNameList() : buckets(kMinimumBuckets, -1), hashedRule(CurrentLeadByteRule()) {}

void TZelkNameList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) ThrowListIndexError(index, Count());
}

std::string_view TZelkNameList::operator[](int index) const {
  CheckIndex(index);
  const TEntry& entry = entries[static_cast<std::size_t>(order[static_cast<std::size_t>(index)])];
  return std::string_view(bytes.data() + entry.offset, entry.length);
}

int TZelkNameList::IndexOf(std::string_view name) const {
  if (CurrentLeadByteRule() != hashedRule) RebuildHash();
  std::uint64_t hash = FoldedHash(name);
  std::int32_t best = -1;
  for (std::int32_t id = buckets[hash & (buckets.size() - 1)]; id != -1;
       id = entries[static_cast<std::size_t>(id)].nextInChain) {
    const TEntry& entry = entries[static_cast<std::size_t>(id)];
    if (entry.hash == hash && id > best &&
        FoldedEqual(std::string_view(bytes.data() + entry.offset, entry.length), name)) {
      best = id;
    }
  }
  if (best < 0) return -1;
  return static_cast<int>(std::lower_bound(order.begin(), order.end(), best) - order.begin());
}

int TZelkNameList::Append(std::string_view name) {
  // A name taken from this very list would dangle once bytes grows.
  std::string ownCopy;
  if (!bytes.empty() && name.data() >= bytes.data() && name.data() < bytes.data() + bytes.size()) {
    ownCopy.assign(name);
    name = ownCopy;
  }
  CompactIfWasteful();
  // Everything that can fail to allocate happens before the list changes.
  ReserveOneMore(entries);
  ReserveOneMore(order);
  if (bytes.size() + name.size() > bytes.capacity()) {
    bytes.reserve(std::max(bytes.capacity() * 2, bytes.size() + name.size()));
  }
  if (order.size() + 1 > buckets.size()) {
    std::vector<std::int32_t> larger(buckets.size() * 2, -1);
    buckets.swap(larger);
    for (std::int32_t id : order) Link(id);
  }
  std::int32_t id = static_cast<std::int32_t>(entries.size());
  entries.push_back({bytes.size(), static_cast<std::uint32_t>(name.size()), true, FoldedHash(name), -1});
  bytes.append(name);
  order.push_back(id);
  Link(id);
  return Count() - 1;
}

void TZelkNameList::Delete(int index) {
  CheckIndex(index);
  std::int32_t id = order[static_cast<std::size_t>(index)];
  Unlink(id);
  TEntry& entry = entries[static_cast<std::size_t>(id)];
  entry.live = false;
  deadBytes += entry.length;
  ++deadEntries;
  order.erase(order.begin() + index);
}

void TZelkNameList::Replace(int index, std::string_view name) {
  CheckIndex(index);
  std::string ownCopy;
  if (!bytes.empty() && name.data() >= bytes.data() && name.data() < bytes.data() + bytes.size()) {
    ownCopy.assign(name);
    name = ownCopy;
  }
  if (bytes.size() + name.size() > bytes.capacity()) {
    bytes.reserve(std::max(bytes.capacity() * 2, bytes.size() + name.size()));
  }
  std::int32_t id = order[static_cast<std::size_t>(index)];
  Unlink(id);
  TEntry& entry = entries[static_cast<std::size_t>(id)];
  deadBytes += entry.length;
  entry.offset = bytes.size();
  entry.length = static_cast<std::uint32_t>(name.size());
  entry.hash = FoldedHash(name);
  bytes.append(name);
  Link(id);
}

std::size_t TZelkNameList::MemoryBytes() const {
  return bytes.capacity() + entries.capacity() * sizeof(TEntry) + order.capacity() * sizeof(std::int32_t) +
         buckets.capacity() * sizeof(std::int32_t);
}

void TZelkNameList::Link(std::int32_t id) const {
  TEntry& entry = entries[static_cast<std::size_t>(id)];
  std::int32_t& head = buckets[entry.hash & (buckets.size() - 1)];
  entry.nextInChain = head;
  head = id;
}

void TZelkNameList::Unlink(std::int32_t id) const {
  TEntry& entry = entries[static_cast<std::size_t>(id)];
  std::int32_t* link = &buckets[entry.hash & (buckets.size() - 1)];
  while (*link != id) link = &entries[static_cast<std::size_t>(*link)].nextInChain;
  *link = entry.nextInChain;
  entry.nextInChain = -1;
}

void TZelkNameList::RebuildHash() const {
  hashedRule = CurrentLeadByteRule();
  std::size_t size = kMinimumBuckets;
  while (size < order.size()) size *= 2;
  buckets.assign(size, -1);
  for (std::int32_t id : order) {
    TEntry& entry = entries[static_cast<std::size_t>(id)];
    entry.hash = FoldedHash(std::string_view(bytes.data() + entry.offset, entry.length));
    Link(id);
  }
}

void TZelkNameList::CompactIfWasteful() {
  // Removed names leave their bytes and entries behind; once they outweigh
  // the live ones, the list is rewritten, renumbering entries in position
  // order (which keeps order ascending).
  bool wastefulEntries = deadEntries > 64 && deadEntries > order.size();
  bool wastefulBytes = deadBytes > 4096 && deadBytes > bytes.size() / 2;
  if (!wastefulEntries && !wastefulBytes) return;
  std::string liveBytes;
  liveBytes.reserve(bytes.size() - deadBytes);
  std::vector<TEntry> liveEntries;
  liveEntries.reserve(order.size());
  for (std::int32_t id : order) {
    const TEntry& entry = entries[static_cast<std::size_t>(id)];
    liveEntries.push_back({liveBytes.size(), entry.length, true, entry.hash, -1});
    liveBytes.append(bytes, entry.offset, entry.length);
  }
  bytes.swap(liveBytes);
  entries.swap(liveEntries);
  for (std::size_t position = 0; position < order.size(); ++position) {
    order[position] = static_cast<std::int32_t>(position);
  }
  deadBytes = 0;
  deadEntries = 0;
  RebuildHash();
}
