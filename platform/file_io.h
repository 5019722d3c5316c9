// Whole-file reading, and writing outputs so that none is ever left half
// written.
//
// Reading takes a file in one piece into memory, bytes unchanged: a regular
// file is read into fresh anonymous pages of its size, anything else into the
// heap. Nothing stays mapped from the file, so one that changes while it is
// held cannot fault the reader; and since the pages are the reader's own,
// ranges already parsed may be handed back early (madvise MADV_DONTNEED on
// whole pages) without touching the rest. MapWholeFile maps a regular file
// instead, for the large inputs where the copy costs: its owner checks the
// file afterwards, since a cut file reads as zeros there.
//
// Writing goes through TAtomicFile, whose rules every program of the project
// shares: an output that is a regular file (or nothing yet) is replaced
// atomically, so it holds either its earlier version or the whole new one,
// whatever ends the run; a symbolic link is followed to the file it names;
// a device, FIFO or socket is written through; "-" is the standard output.
// RefuseOutputsThatAreInputs keeps a run from writing over what it reads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Releases the bytes of a TFileBuffer: unregisters and unmaps a guarded
// file mapping (guardSlot 0 or more), unmaps mappedLength bytes of anonymous
// pages, or frees a heap array when mappedLength is 0.
struct TFileBytesRelease {
  std::size_t mappedLength = 0;  // bytes of the pages; 0 for a heap array
  int guardSlot = -1;            // the slot of a guarded mapping (platform/guarded_mapping.h), or -1
  void operator()(char* data) const noexcept;
};

// A buffer of bytes that is either a heap array (new char[]), anonymous
// pages or a guarded private mapping of a file (mmap), released as it was
// obtained.
using TFileBuffer = std::unique_ptr<char[], TFileBytesRelease>;

// The bytes of one file, held without a copy per line.
struct TFileBytes {
  TFileBuffer data;      // the file's bytes; size bytes are valid; page-aligned pages of their own for a regular file
  std::size_t size = 0;  // number of bytes read
};

// Reads the whole file at path. Throws EFileError "Cannot open file
// \"<path>\": <reason>" when it cannot be opened, "Cannot read file
// \"<path>\": <reason>" when reading fails part-way, and "Cannot read file
// \"<path>\": the file changed size while it was read" when a regular file
// ends before the size it had when opened, or goes on beyond it. Throws
// std::bad_alloc when there is no memory for its bytes.
TFileBytes ReadWholeFile(const std::string& path);

// Reads the whole of the standard input, from where it stands to its end,
// as ReadWholeFile reads a pipe (into the heap); descriptor 0 stays open.
// Throws EFileError "Cannot read the standard input: <reason>", and
// std::bad_alloc when there is no memory for its bytes.
TFileBytes ReadStandardInput();

// Like ReadWholeFile, but a regular file that is not empty is mapped
// privately (platform/guarded_mapping.h) instead of read: no copy, and no
// fresh pages for the kernel to clear. Where the file is cut short after it
// is mapped, its bytes read as zeros instead of ending the process, so the
// owner must call RequireFileUnchanged once it has made what it makes of
// them, and also when making it failed, before it trusts the result. The
// pages may be released as they are read (platform/page_release.h); they are
// never written. Where the system refuses the mapping the file is read as
// ReadWholeFile reads it. Throws as ReadWholeFile does.
TFileBytes MapWholeFile(const std::string& path);

// Throws EFileError "Cannot read file \"<path>\": the file changed size
// while it was read" when bytes are a mapping made by MapWholeFile whose file
// has changed size since it was mapped (whether or not a vanished page was
// touched), and "Cannot read file \"<path>\": the file changed while it was
// read" when its size is the same but its modification or change time moved
// (bytes written over in place). Does nothing for bytes read into memory, or
// released.
void RequireFileUnchanged(const TFileBuffer& bytes, const std::string& path);

// Called by MapWholeFile with the path once the file is mapped and before
// any of its bytes is read; nullptr (the default) calls nothing. Tests use
// it to cut a file short at that moment.
using TMappedFileHook = void (*)(const std::string& path);
void SetMappedFileHookForTesting(TMappedFileHook hook);

// An output being written, put in place by Commit.
//
// Where the bytes go depends on what the path names when the TAtomicFile is
// made:
//   - "-": the standard output, written through as the blocks fill.
//   - a symbolic link: it is followed (through at most 40 links, each
//     relative one read from the link's own folder) to its final target,
//     which is then treated as below; the links stay as they are.
//   - an existing device, FIFO or socket: opened (a socket connected to) and
//     written through, never replaced; nothing is left over to remove. So is
//     a link that the system resolves otherwise than by its text, such as
//     /dev/stdout through /proc/self/fd/1 (a regular file found that way is
//     truncated and written through).
//   - anything else (a regular file, a folder, or nothing yet): a temporary
//     file in the final target's folder that Commit flushes to disk and
//     renames over the target. Where the file system allows it the
//     temporary has no name until it is complete (O_TMPFILE): it is then
//     linked as the target when there is none yet, or else as
//     "<target>.tmp-<pid>-<n>" just before the rename. Where the file system
//     has no unnamed files it is created under that name from the start.
// Writes are buffered in blocks of a megabyte.
//
// No temporary is left behind: destroying an uncommitted TAtomicFile removes
// it and leaves the target untouched, and SIGINT, SIGTERM and SIGHUP remove
// every named temporary of the process before they end it with their usual
// status. To that end the first TAtomicFile of a process installs a handler
// for each of the three that is still at its default action (one a parent
// made the process ignore stays ignored), and makes the process ignore
// SIGXFSZ, so that a write beyond the file size limit fails with "File too
// large" instead of ending the process. Only SIGKILL between
// the link and the rename of a replacing save, two system calls apart, can
// leave a (complete) temporary; with a named temporary, SIGKILL at any time
// can.
class TAtomicFile {
 public:
  // The path that names the standard output.
  static constexpr const char* kStandardOutput = "-";

  // Opens the output. Throws EFileError "Cannot create file \"<path>\":
  // <reason>" when the temporary cannot be made (the reason is "Too many
  // levels of symbolic links" past 40 links), and "Cannot open file
  // \"<path>\": <reason>" when a device, FIFO or socket cannot be opened.
  explicit TAtomicFile(std::string path);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  // Appends bytes. Throws EFileError "Cannot write file \"<path>\": <reason>"
  // ("Cannot write the standard output: <reason>" for "-") and removes the
  // temporary.
  void Write(std::string_view bytes);

  // Writes what is buffered and, for a replaced file, flushes it to disk, so
  // that a Commit after it writes nothing more and only puts the file in
  // place. A program with several outputs finishes them all before it
  // commits any, so a failed write leaves every earlier version. Throws as
  // Write does.
  void Finish();

  // Writes what is buffered; for a replaced file, flushes it to disk and
  // renames the temporary over the target. Throws EFileError "Cannot write
  // file \"<path>\": <reason>" (as Write does) and removes the temporary.
  void Commit();

 private:
  void OpenThrough(const std::string& path, bool isSocket, bool truncate);
  void CreateTemporary(const std::string& finalPath);
  bool LinkAsTarget();
  void NameTemporary();
  void Flush();
  void Discard() noexcept;
  [[noreturn]] void Fail(const char* verb, int error);

  std::string targetPath;      // the path as given, for messages
  std::string finalPath;       // the file that Commit replaces, links followed
  std::string temporaryPath;   // the named temporary; empty while it has no name
  int descriptor = -1;         // open descriptor of the output, -1 once closed
  bool writeThrough = false;   // bytes go straight to the target; no temporary
  bool ownsDescriptor = true;  // false for the standard output, which stays open
  int signalSlot = -1;         // where the signal handler finds temporaryPath
  std::string buffer;          // bytes not yet handed to the system
  std::size_t flushed = 0;     // bytes handed to the system so far
};

// Writes bytes to path atomically, as TAtomicFile does.
void SaveFileAtomically(const std::string& path, std::string_view bytes);

// Throws, before anything is computed, the error that saving to path
// (TAtomicFile) would meet at the end for the faults that can be seen now:
// EFileError "Cannot write file \"<path>\": Is a directory" when path,
// after links, is a folder, and "Cannot create file \"<path>\": <reason>"
// (No such file or directory, Not a directory) when the folder it would go
// in does not exist or is not a folder. Does nothing for "-" and for paths
// that pass; what only the write itself can tell (permissions, a full disk)
// is still reported by the write.
void RequireSavable(const std::string& path);

// Keeps a run from writing over one of its own inputs. Compares each output
// path (in the order given; "-" stands for the standard output) with each
// input path (in order); when both name existing files and the two are the
// same file (same device and inode once symbolic links are followed, so hard
// and symbolic links count), throws Exception "The output file \"<output>\"
// would overwrite the input file \"<input>\"." for the first such pair.
// Paths that do not exist are not compared.
void RefuseOutputsThatAreInputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs);

// The system call through which every file write of the project goes, so a
// test can make writes fail. It has the contract of POSIX write(2).
using TWriteFunction = ssize_t (*)(int descriptor, const void* data, std::size_t size);

// Replaces the write function; pass nullptr to restore the system's.
void SetWriteFunctionForTesting(TWriteFunction function);

// Makes every later TAtomicFile create a named temporary from the start, as
// it does on a file system without unnamed files; false restores the usual
// choice. Tests use it to show what a signal finds.
void UseNamedTemporariesForTesting(bool named);
