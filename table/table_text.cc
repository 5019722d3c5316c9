// TZelkPrimitiveTable's text: the constructors that read a comma-separated
// text, and SplitLine, which cuts a line into fields by the same rules.
#include "table/TZelkPrimitiveTable.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <new>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/decimal_separator.h"
#include "platform/exceptions.h"
#include "platform/message_text.h"
#include "platform/page_release.h"
#include "platform/parallel.h"
#include "platform/xml_text.h"
#include "table/field_rules.h"
#include "table/number_scan.h"
#include "table/number_text.h"

namespace {

using table_fields::IsBlank;
using table_fields::ReadField;

int LineCount(const TTextList& lines) {
  return lines.Count();
}
int LineCount(const std::vector<std::string>& lines) {
  return static_cast<int>(lines.size());
}
std::string_view LineAt(const TTextList& lines, int index) {
  return lines[index];
}
std::string_view LineAt(const std::vector<std::string>& lines, int index) {
  return lines[static_cast<std::size_t>(index)];
}
bool MayReleaseWhileRead(const TTextList& lines) {
  return lines.ReleaseWhileReadAllowed();
}
bool MayReleaseWhileRead(const std::vector<std::string>&) {
  return false;
}
bool IsFileMapping(const TTextList& lines) {
  return lines.IsFileMapping();
}
bool IsFileMapping(const std::vector<std::string>&) {
  return false;
}

// Text per reading thread when the count is chosen: below it a thread costs
// more to start than it saves.
constexpr std::size_t kBytesPerReadThread = std::size_t{1} << 20;

#if defined(__SSE2__)
// The bits of the bytes equal to c among the 64 at p, the first lowest.
inline std::uint64_t MatchMask64(const char* p, __m128i c) {
  std::uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, c)))) << (16 * k);
  }
  return mask;
}

// The set bits of bits, without the processor's own count, which the
// baseline instruction set lacks (the library's is a call a word).
inline int CountBits(std::uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555U;
  bits = (bits & 0x3333333333333333U) + ((bits >> 2) & 0x3333333333333333U);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FU;
  return static_cast<int>((bits * 0x0101010101010101U) >> 56);
}
#endif

// Moves p, at the comma before a field (or at end), past up to count
// fields by the splitting rules, to the comma before the next field, or to
// end when the line holds fewer; sets passed to the fields passed. Quotes
// are followed (a comma inside quotes ends nothing) but no field is kept.
//
// The common text, fields without quotes, is scanned 64 bytes at a time
// by counting the commas in them; from a block that holds a quote on, the
// bytes are taken one at a time.
const char* SkipFields(const char* p, const char* end, int count, int& passed) {
  passed = 0;
  if (p == end || count <= 0) return p;
  int remaining = count;  // commas still to pass, the one at p not counted
  const char* q = p + 1;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i quote = _mm_set1_epi8('"');
  while (end - q >= 64) {
    if (MatchMask64(q, quote) != 0) break;
    std::uint64_t commas = MatchMask64(q, comma);
    const int found = CountBits(commas);
    if (found >= remaining) {
      for (int k = 1; k < remaining; ++k) commas &= commas - 1;
      passed = count;
      return q + std::countr_zero(commas);
    }
    remaining -= found;
    q += 64;
  }
#endif
  bool quoted = false;
  for (; q < end; ++q) {
    const char c = *q;
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted && --remaining == 0) {
      passed = count;
      return q;
    }
  }
  passed = count - remaining + 1;  // the last field runs to the line's end
  return end;
}

// Reads a field that is not a plain decimal, p at its first byte, by the
// number rules: in place when the number syntax takes the whole field,
// otherwise gathered by ReadField and converted by ParseNumberText. Moves p
// past the field; false for a field that holds nothing once gathered, which
// has no cell to fill whatever its column.
inline bool ReadOtherField(const char*& p, const char* end, int inPlaceSeparator, char decimalSeparator,
                           std::string& field, double& value, bool& isNumber) {
  TNumberScan scan = ScanNumber(p, end, inPlaceSeparator);
  if (scan.stop == end || *scan.stop == ',') {
    // The scan took the whole field, so its verdict is the field's.
    p = scan.stop;
    value = scan.value;
    isNumber = scan.isNumber;
    return true;
  }
  p = ReadField(p, end, field);
  if (field.empty()) return false;
  std::optional<double> number = ParseNumberText(field, decimalSeparator);
  value = number.value_or(0.0);
  isNumber = number.has_value();
  return true;
}

// Reads the value fields of one row line, from the comma after its name at
// p (or end) up to end, into the row's stride values (0.0 where no value)
// and its availability bits, which must be clear; a row kept as digits (see
// below) leaves the values unset. The first
// unusedColumns fields are only found (SkipFields): each present one reads
// as an available 0.0, with the digits 0. Throws EListError for
// a non-empty field beyond the last column. Also tells whether every value
// was written as a plain decimal with the same number of fraction digits
// (scale, or -1 when not) whose signed digits fit 32 bits, and leaves those
// digits in rowDigits, so the row can be kept in 4 bytes a value.
//
// Nearly all of the reading time is spent here. Started off a 32-byte
// boundary, its loops ran some 15 % slower, so that a change anywhere in
// the code laid out before it moved a whole run's time by several per cent;
// aligned to a cache line, it no longer depends on that.
__attribute__((aligned(64))) void ReadValueFields(const char* p, const char* end, double* rowValues,
                                                  std::uint64_t* rowBits, std::int32_t* rowDigits, int& scale,
                                                  int stride, int columnCount, int unusedColumns, int inPlaceSeparator,
                                                  char decimalSeparator, std::string& field) {
  constexpr int kNoScaleYet = -2;
  scale = kNoScaleYet;
  int column = 0;
  int available = 0;  // cells given a value
  if (unusedColumns > 0) {
    p = SkipFields(p, end, unusedColumns, column);
    available = column;
    std::fill_n(rowDigits, column, 0);
    std::fill_n(rowBits, column / 64, ~std::uint64_t{0});
    if (column % 64 != 0) rowBits[column / 64] |= (std::uint64_t{1} << (column % 64)) - 1;
  }
  // While every value so far is a decimal of the row's scale, only its
  // digits are kept: a full row of them is stored as digits, and its
  // doubles are never needed. Once a field breaks the form, the values so
  // far are spread into rowValues from their digits (the very doubles their
  // reading gives) and the rest are written there as they are read.
  bool valuesHeld = false;
  auto holdValues = [&](int before) {
    const int upTo = std::min(before, columnCount);  // a stray field lies beyond the last column
    const double divisor = scale >= 0 ? kExactPowersOfTen[scale] : 1.0;
    std::fill_n(rowValues, stride, 0.0);
    // Only cells before upTo have bits yet.
    for (int word = 0; word * 64 < upTo; ++word) {
      for (std::uint64_t bits = rowBits[word]; bits != 0; bits &= bits - 1) {
        const int c = word * 64 + std::countr_zero(bits);
        rowValues[c] = static_cast<double>(rowDigits[c]) / divisor;
      }
    }
    valuesHeld = true;
    scale = -1;
  };
  while (p != end) {
    ++p;                          // past the comma that ended the previous field
    if (p == end || *p == ',') {  // an empty field
      ++column;
      continue;
    }
    double value = 0.0;
    bool isNumber = true;
    TPlainDecimal parts;
    if (ScanPlainDecimalParts(p, end, inPlaceSeparator, parts)) {
      if (!valuesHeld && column < columnCount) {
        // -0.0 has no digits of its own, and other scales break the row's.
        if ((scale == kNoScaleYet || scale == parts.fractionDigits) && parts.mantissa <= 0x7FFFFFFFU &&
            !(parts.negative && parts.mantissa == 0)) {
          scale = parts.fractionDigits;
          const auto digits = static_cast<std::int32_t>(parts.mantissa);
          rowDigits[column] = parts.negative ? -digits : digits;
          rowBits[column / 64] |= std::uint64_t{1} << (column % 64);
          ++available;
          ++column;
          continue;
        }
        holdValues(column);
      }
      value = PlainDecimalValue(parts);
    } else {
      if (!valuesHeld) holdValues(column);
      if (!ReadOtherField(p, end, inPlaceSeparator, decimalSeparator, field, value, isNumber)) {
        ++column;
        continue;
      }
    }
    // The cell is fetched before its field counts as a number, so a stray
    // field beyond the last column fails whatever it holds.
    if (column >= columnCount) ThrowListIndexError(column, columnCount);
    if (isNumber) {
      rowValues[column] = value;
      rowBits[column / 64] |= std::uint64_t{1} << (column % 64);
    }
    ++column;
  }
  // A row kept as digits must be full and of one scale; any other is kept
  // from its doubles.
  if (!valuesHeld && !(scale >= 0 && available == columnCount)) holdValues(columnCount);
}

// Reads the value fields of one row line as ReadValueFields does (the same
// fields, availability and errors), for a reader that needs only the
// values at least floor: the first unusedColumns fields are only found,
// and of the cells after them only those whose value may reach floor are
// converted, and those not below it (a NaN included) listed in cells,
// ascending by column; unsafe tells whether any value after them is a NaN or beyond 1e6
// in magnitude. The bits must be clear.
//
// A plain decimal of at most 15 digits (which ReadValueFields reads as
// mantissa / 10^digits, so always as a number) is converted only when its
// leading digits allow a value at least floor: a negative one when floor
// is not positive, a positive one when its integer part and first two
// fraction digits, plus 0.01, do not fall below floor by more than 1e-6
// (its value lies below that bound); one with more than six integer digits
// always, for the magnitude. Any other field is read as ReadValueFields
// reads it.
void ReadFloorFields(const char* p, const char* end, std::uint64_t* rowBits, int columnCount, int unusedColumns,
                     int inPlaceSeparator, char decimalSeparator, std::string& field, double floor,
                     std::vector<TReadCell>& cells, bool& unsafe) {
  cells.clear();
  unsafe = false;
  int column = 0;
  if (unusedColumns > 0) {
    p = SkipFields(p, end, unusedColumns, column);
    std::fill_n(rowBits, column / 64, ~std::uint64_t{0});
    if (column % 64 != 0) rowBits[column / 64] |= (std::uint64_t{1} << (column % 64)) - 1;
  }
  auto take = [&](double value) {
    if (!(std::fabs(value) <= 1e6)) unsafe = true;
    if (!(value < floor)) cells.push_back({value, column});
  };
  while (p != end) {
    ++p;                          // past the comma that ended the previous field
    if (p == end || *p == ',') {  // an empty field
      ++column;
      continue;
    }
    const char* s = p;
    const bool negative = *s == '-';
    if (negative) ++s;
    const char* integerBegin = s;
    while (s < end && static_cast<unsigned char>(*s - '0') <= 9) ++s;
    const char* integerEnd = s;
    const char* fractionBegin = s;
    if (s < end && IsDecimalSeparator(*s, inPlaceSeparator)) {
      fractionBegin = ++s;
      while (s < end && static_cast<unsigned char>(*s - '0') <= 9) ++s;
    }
    const std::ptrdiff_t integerDigits = integerEnd - integerBegin;
    const std::ptrdiff_t digits = integerDigits + (s - fractionBegin);
    if (digits >= 1 && digits <= 15 && (s == end || *s == ',')) {
      if (column >= columnCount) ThrowListIndexError(column, columnCount);
      rowBits[column / 64] |= std::uint64_t{1} << (column % 64);
      bool mayReach = integerDigits > 6;
      if (!mayReach && negative) {
        mayReach = !(floor > 0.0);
      } else if (!mayReach) {
        double bound = 0.0;
        for (const char* d = integerBegin; d < integerEnd; ++d) bound = bound * 10.0 + (*d - '0');
        int hundredths = 0;
        for (std::ptrdiff_t k = 0; k < 2; ++k) {
          hundredths = hundredths * 10 + (fractionBegin + k < s ? fractionBegin[k] - '0' : 0);
        }
        bound += (hundredths + 1) / 100.0;
        mayReach = !(bound + 1e-6 < floor);
      }
      if (mayReach) {
        TPlainDecimal parts;
        const char* q = p;
        // It accepts every such field; were it not to, the row would count
        // as unsafe, and its owner reads the table in full.
        if (ScanPlainDecimalParts(q, end, inPlaceSeparator, parts) && q == s) {
          take(PlainDecimalValue(parts));
        } else {
          unsafe = true;
        }
      }
      p = s;
      ++column;
      continue;
    }
    double value = 0.0;
    bool isNumber = true;
    TPlainDecimal parts;
    if (ScanPlainDecimalParts(p, end, inPlaceSeparator, parts)) {
      value = PlainDecimalValue(parts);
    } else if (!ReadOtherField(p, end, inPlaceSeparator, decimalSeparator, field, value, isNumber)) {
      ++column;
      continue;
    }
    if (column >= columnCount) ThrowListIndexError(column, columnCount);
    if (isNumber) {
      rowBits[column / 64] |= std::uint64_t{1} << (column % 64);
      take(value);
    }
    ++column;
  }
}

// How many threads read rowCount rows of textBytes bytes: requested when it
// is positive, otherwise one per kBytesPerReadThread up to the usable
// processors; never more than the rows, never fewer than one.
int ReadThreadCount(int requested, std::size_t textBytes, int rowCount) {
  std::size_t threads = static_cast<std::size_t>(std::max(requested, 0));
  if (threads == 0)
    threads = std::min(static_cast<std::size_t>(UsableProcessorCount()), textBytes / kBytesPerReadThread + 1);
  return static_cast<int>(std::max<std::size_t>(1, std::min<std::size_t>(threads, static_cast<std::size_t>(rowCount))));
}

// Refuses a row or column name that no XML document can hold, since the
// names become the labels of the graph's nodes.
void RequireXmlName(const char* kind, std::string_view name) {
  if (std::optional<std::string> fault = FindXmlTextFault(name)) {
    throw Exception(std::string("The ") + kind + " name " + QuotedForMessage(name) +
                    " cannot stand in an XML document: " + *fault + ".");
  }
}

// The first error a reading thread met: its row and what it raised.
struct TReadFailure {
  int row = std::numeric_limits<int>::max();
  std::exception_ptr error;
};

}  // namespace

TZelkPrimitiveTable::TZelkPrimitiveTable(const TTextList& lines) {
  ReadText(lines, 0, nullptr);
}

TZelkPrimitiveTable::TZelkPrimitiveTable(const std::vector<std::string>& lines) {
  ReadText(lines, 0, nullptr);
}

TZelkPrimitiveTable::TZelkPrimitiveTable(const TTextList& lines, int threadCount) {
  ReadText(lines, threadCount, nullptr);
}

TZelkPrimitiveTable::TZelkPrimitiveTable(const std::vector<std::string>& lines, int threadCount) {
  ReadText(lines, threadCount, nullptr);
}

TZelkPrimitiveTable::TZelkPrimitiveTable(const TTextList& lines, const TTextSource& source)
    : sourceName(source.fileName) {
  ReadText(lines, 0, &source);
}

TZelkPrimitiveTable::TZelkPrimitiveTable(const TTextList& lines, const TTextSource& source,
                                         const std::function<bool(int columnCount)>& lowerValuesUnused)
    : sourceName(source.fileName) {
  ReadText(lines, 0, &source, &lowerValuesUnused);
}

TZelkPrimitiveTable::TZelkPrimitiveTable(const TTextList& lines, const TTextSource& source,
                                         const std::function<bool(int columnCount)>& lowerValuesUnused,
                                         TReadRowSink& sink)
    : sourceName(source.fileName) {
  ReadText(lines, 0, &source, &lowerValuesUnused, &sink);
}
// The reader runs the splitting rules and the number syntax in one pass over
// each line. The common field, an unquoted number without blanks that ends
// at a comma or at the line's end, is converted in place; any other field is
// gathered by ReadField and converted by ParseNumberText, which gives the
// same result the general rules give. Columns come first, so the row stride
// is exact, and the rows are reserved up front.
//
// Rows are added first, on this thread and in line order, with AddRow's
// duplicate check, and hold no values yet. Then the value fields of all rows
// are read, by one or more threads that take runs of rows from a shared
// counter; each row is read by one thread only, into a buffer of that
// thread, and stored from there in the row store (table/row_store.h),
// so memory is only ever touched for the values kept. A thread that meets an error keeps it with its row
// and stops. So the first error in line order is the one the sequential
// reading raises: a failed row before the first duplicate name, else the
// duplicate.
template <typename TLines>
void TZelkPrimitiveTable::ReadText(const TLines& lines, int threadCount, const TTextSource* source,
                                   const std::function<bool(int columnCount)>* lowerValuesUnused, TReadRowSink* sink) {
  const int lineCount = LineCount(lines);
  if (lineCount == 0) return;
  // The place of an error at a line of the text, when the text has a file.
  auto rethrowAtLine = [source](std::exception_ptr error, int lineIndex) {
    if (source == nullptr) std::rethrow_exception(error);
    RethrowWithPlace(error, AtLine(source->fileName, static_cast<std::uint64_t>(source->firstLineNumber + lineIndex)));
  };
  const char decimalSeparator = DecimalSeparator();
  // A comma outside quotes always ends a field, so in place it never acts as
  // the separator; a quoted "1,5" goes the general way.
  const int inPlaceSeparator = decimalSeparator == ',' ? -1 : static_cast<unsigned char>(decimalSeparator);
  std::string field;

  std::string_view header = LineAt(lines, 0);
  const char* end = header.data() + header.size();
  const char* p = ReadField(header.data(), end, field);  // the corner field
  try {
    while (p != end) {
      p = ReadField(p + 1, end, field);
      if (source != nullptr) RequireXmlName("column", field);
      TZelkPrimitiveTable::AddColumn(field);
    }
  } catch (const Exception&) {
    rethrowAtLine(std::current_exception(), 0);
  }
  const int columnCount = ColumnCount();
  cells.ReserveRows(lineCount - 1);

  std::vector<const char*> valueFields;  // where each row's fields after its name begin
  valueFields.reserve(static_cast<std::size_t>(lineCount - 1));
  std::exception_ptr duplicateError;  // what adding the first row that failed raised
  int duplicateLine = 0;              // the line index of that row
  std::size_t textBytes = 0;
  for (int lineIndex = 1; lineIndex < lineCount; ++lineIndex) {
    std::string_view line = LineAt(lines, lineIndex);
    p = line.data();
    end = p + line.size();
    textBytes += line.size();
    const char* nameEnd = p;
    while (nameEnd < end && *nameEnd != ',' && *nameEnd != '"' && !IsBlank(*nameEnd)) ++nameEnd;
    try {
      std::string_view name;
      if (nameEnd == end || *nameEnd == ',') {
        name = std::string_view(p, static_cast<std::size_t>(nameEnd - p));
        p = nameEnd;
      } else {
        p = ReadField(p, end, field);
        name = field;
      }
      if (source != nullptr) RequireXmlName("row", name);
      AppendRow(name);
    } catch (...) {
      duplicateError = std::current_exception();
      duplicateLine = lineIndex;
      break;
    }
    valueFields.push_back(p);
  }

  // A table being read has its columns in slots 0, 1, ... and no deleted
  // ones, so column j lives in slot j.
  const int rowCount = static_cast<int>(valueFields.size());
  const int threads = ReadThreadCount(threadCount, textBytes, rowCount);
  const int rowsPerTake = std::max(1, rowCount / (threads * 16));
  const bool skipLowerValues = lowerValuesUnused != nullptr && *lowerValuesUnused && (*lowerValuesUnused)(columnCount);
  // A sink that takes the rows gets each row's values; the store keeps only
  // their availability. Should it stop the reading, the lines are read a
  // second time without it, so their pages go back while it reads only
  // when they read as the file again.
  double sinkFloor = 0.0;
  bool sinkTakesRows = sink != nullptr && sink->Begin(rowCount, columnCount, sinkFloor);
  bool releaseWhileRead = MayReleaseWhileRead(lines) && (!sinkTakesRows || IsFileMapping(lines));
  std::atomic<int> nextRow{0};
  std::atomic<int> firstFailedRow{std::numeric_limits<int>::max()};
  int rowLimit = rowCount;  // runs are taken from below it only
  auto readRows = [&](TReadFailure& failure) noexcept {
    std::string threadField;
    TRowStore::TValueArray rowBuffer;     // the row being read, a value per column; a full row keeps it
    std::vector<std::int32_t> rowDigits;  // the row's values as decimal digits, where they are
    std::vector<TReadCell> floorCells;    // for a sink, the row's cells that may reach its floor
    try {
      rowBuffer.resize(static_cast<std::size_t>(cells.Stride()));
      rowDigits.resize(static_cast<std::size_t>(cells.Stride()));
    } catch (...) {
      return;  // its rows are left to the others; with none left, see below
    }
    for (;;) {
      const int first = nextRow.fetch_add(rowsPerTake, std::memory_order_relaxed);
      // Rows after a failed one are never needed.
      if (first >= rowLimit || first > firstFailedRow.load(std::memory_order_relaxed)) return;
      const int last = std::min(rowCount, first + rowsPerTake);
      // The lines of a run lie one after the other in the text: once read,
      // the pages wholly inside them go back to the system when the owner
      // allows it; the pages they share with the neighbouring runs stay.
      struct TRunRelease {
        const char* begin;
        const char* end;
        bool enabled;
        ~TRunRelease() {
          if (enabled) ReleaseWholePages(begin, end);
        }
      } release{LineAt(lines, first + 1).data(), LineAt(lines, last).data() + LineAt(lines, last).size(),
                releaseWhileRead};
      for (int row = first; row < last; ++row) {
        std::string_view line = LineAt(lines, row + 1);
        const std::int32_t physicalRow = rowSlots[static_cast<std::size_t>(row)];
        int scale = -1;
        try {
          const int unusedColumns = skipLowerValues ? std::min(row, columnCount) : 0;
          if (sinkTakesRows) {
            TReadRow read;
            read.row = row;
            read.columnCount = columnCount;
            read.firstColumn = unusedColumns;
            read.bits = cells.RowBits(physicalRow);
            ReadFloorFields(valueFields[static_cast<std::size_t>(row)], line.data() + line.size(),
                            cells.ReadRowBits(physicalRow), columnCount, unusedColumns, inPlaceSeparator,
                            decimalSeparator, threadField, sinkFloor, floorCells, read.unsafe);
            read.cells = floorCells;
            if (!sink->TakeRow(read)) {
              // A stop counts as a failure of the row without an error: the
              // rows below it are still read, so a lower row's error wins.
              // The owner reads the lines again, so the run's pages stay.
              release.enabled = false;
              failure = {row, nullptr};
              int seen = firstFailedRow.load(std::memory_order_relaxed);
              while (row < seen && !firstFailedRow.compare_exchange_weak(seen, row, std::memory_order_relaxed)) {
              }
              return;
            }
            cells.StoreReadRowAsFill(physicalRow, 0.0);
          } else {
            rowBuffer.resize(static_cast<std::size_t>(cells.Stride()));
            ReadValueFields(valueFields[static_cast<std::size_t>(row)], line.data() + line.size(), rowBuffer.data(),
                            cells.ReadRowBits(physicalRow), rowDigits.data(), scale, cells.Stride(), columnCount,
                            unusedColumns, inPlaceSeparator, decimalSeparator, threadField);
            cells.StoreReadRow(physicalRow, rowBuffer, scale >= 0 ? rowDigits.data() : nullptr, scale);
          }
        } catch (...) {
          failure = {row, std::current_exception()};
          int seen = firstFailedRow.load(std::memory_order_relaxed);
          while (row < seen && !firstFailedRow.compare_exchange_weak(seen, row, std::memory_order_relaxed)) {
          }
          return;
        }
      }
    }
  };

  std::vector<TReadFailure> failures;
  // Reads every row's values; returns the failure of the lowest row that
  // failed, or one with no row.
  auto readAllRows = [&]() -> const TReadFailure& {
    nextRow.store(0);
    firstFailedRow.store(std::numeric_limits<int>::max());
    failures.assign(static_cast<std::size_t>(threads) + 1, TReadFailure{});
    if (sinkTakesRows) {
      // The first run, read on this thread, mostly settles whether the sink
      // stops the reading, without starting the others.
      TReadFailure& probe = failures[static_cast<std::size_t>(threads)];
      rowLimit = std::min(rowCount, rowsPerTake);
      readRows(probe);
      rowLimit = rowCount;
      if (probe.row != std::numeric_limits<int>::max()) return probe;  // every row before it was read
      if (nextRow.load() > 0) nextRow.store(std::min(rowCount, rowsPerTake));
    }
    // A helper that cannot start leaves its share to the others: the rows
    // are taken from the shared counter all the same.
    RunWorkers(threads, [&](int worker) { readRows(failures[static_cast<std::size_t>(worker)]); });
    const TReadFailure* first = &failures[0];
    for (const TReadFailure& failure : failures) {
      if (failure.row < first->row) first = &failure;
    }
    return *first;
  };
  const TReadFailure* firstFailure = &readAllRows();
  if (sinkTakesRows && !firstFailure->error && firstFailure->row != std::numeric_limits<int>::max()) {
    // The sink stopped the reading, and no row below failed: every row is
    // read again, in full and without it.
    for (const std::int32_t physicalRow : rowSlots) cells.ClearReadRow(physicalRow);
    sinkTakesRows = false;
    releaseWhileRead = MayReleaseWhileRead(lines);
    firstFailure = &readAllRows();
  }
  if (firstFailure->error) rethrowAtLine(firstFailure->error, firstFailure->row + 1);
  // No row taken and no error: no thread could make its row buffer.
  if (nextRow.load() < rowCount) throw std::bad_alloc();
  if (duplicateError) rethrowAtLine(duplicateError, duplicateLine);
}
void TZelkPrimitiveTable::SplitLine(std::string_view line, std::vector<std::string>& fields) const {
  const char* p = line.data();
  const char* end = p + line.size();
  std::string field;
  for (;;) {
    p = ReadField(p, end, field);
    fields.push_back(field);
    if (p == end) break;
    ++p;
  }
}
