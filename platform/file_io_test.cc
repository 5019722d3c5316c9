#include "platform/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/exceptions.h"
#include "platform/parallel.h"
#include "testing/test_files.h"

namespace {

namespace fs = std::filesystem;

int writesBeforeFailure = 0;

ssize_t FailingWrite(int descriptor, const void* data, std::size_t size) {
  if (writesBeforeFailure-- <= 0) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(descriptor, data, size);
}

class FileIoTest : public testing::Test {
 protected:
  void TearDown() override {
    SetWriteFunctionForTesting(nullptr);
    UseNamedTemporariesForTesting(false);
  }
  int FileCount() const {
    return static_cast<int>(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
  }
  TScratchDir scratch{"file-io"};
  const fs::path directory = scratch.Path();  // the test's own folder
};

TEST_F(FileIoTest, ReadingAMissingFileNamesTheFileAndTheReason) {
  std::string path = (directory / "missing.csv").string();
  EXPECT_THAT([&] { ReadWholeFile(path); },
              testing::ThrowsMessage<EFileError>("Cannot open file \"" + path + "\": No such file or directory"));
  EXPECT_THAT([&] { ReadWholeFile(directory.string()); },
              testing::ThrowsMessage<EFileError>(testing::HasSubstr("Is a directory")));
}

TEST_F(FileIoTest, ReadingGivesTheBytesOfFilesPipesAndEmptyFiles) {
  const std::string text = std::string(3 << 20, 'x') + "end";
  std::ofstream(directory / "large.txt", std::ios::binary) << text;
  std::ofstream(directory / "empty.txt", std::ios::binary) << "";
  EXPECT_EQ(ReadFile(directory / "large.txt"), text);
  EXPECT_EQ(ReadFile(directory / "empty.txt"), "");
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ASSERT_EQ(::write(pipeEnds[1], "piped\n", 6), 6);
  ::close(pipeEnds[1]);
  EXPECT_EQ(ReadFile("/dev/fd/" + std::to_string(pipeEnds[0])), "piped\n");
  ::close(pipeEnds[0]);
}

// A large file is read in ranges on several threads; a thread that cannot
// start leaves its range to the others.
TEST_F(FileIoTest, AReadingThreadThatCannotStartLeavesTheSameBytes) {
  std::string text(40 << 20, ' ');
  for (std::size_t k = 0; k < text.size(); ++k) text[k] = static_cast<char>('a' + k % 23);
  std::ofstream(directory / "large.txt", std::ios::binary) << text;
  static std::atomic<int> refused{0};
  SetThreadStartHookForTesting([](int worker) {
    if (worker == 1) {
      ++refused;
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
  });
  const std::string read = ReadFile(directory / "large.txt");
  SetThreadStartHookForTesting(nullptr);
  EXPECT_TRUE(read == text);
  EXPECT_EQ(refused.load(), UsableProcessorCount() > 1 ? 1 : 0);
}

TEST_F(FileIoTest, SaveReplacesTheTargetAndLeavesNoTemporary) {
  fs::path target = directory / "out.xml";
  SaveFileAtomically(target.string(), "old");
  std::string large(3 << 20, 'x');
  large.back() = 'z';
  SaveFileAtomically(target.string(), large);
  EXPECT_TRUE(ReadFile(target) == large);
  EXPECT_EQ(FileCount(), 1);
}

// The file a save replaces is let go of on a thread of its own; each such
// hold must be closed, or a program that saves often runs out of descriptors.
TEST_F(FileIoTest, EveryReplacedFileIsLetGoOf) {
  auto openDescriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const fs::path target = directory / "out.xml";
  SaveFileAtomically(target.string(), "first");
  const auto before = openDescriptors();
  for (int save = 0; save < 300; ++save) SaveFileAtomically(target.string(), "save " + std::to_string(save));
  EXPECT_EQ(ReadFile(target), "save 299");
  EXPECT_EQ(FileCount(), 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (openDescriptors() > before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_LE(openDescriptors(), before);
}

TEST_F(FileIoTest, AFailedWriteKeepsTheEarlierFileAndRemovesTheTemporary) {
  fs::path target = directory / "out.xml";
  SaveFileAtomically(target.string(), "earlier");
  for (int failAfter : {0, 1, 2}) {
    SetWriteFunctionForTesting(FailingWrite);
    EXPECT_THAT(
        [&] {
          writesBeforeFailure = failAfter;
          SaveFileAtomically(target.string(), std::string(3 << 20, 'y'));
        },
        testing::ThrowsMessage<EFileError>("Cannot write file \"" + target.string() + "\": No space left on device"))
        << failAfter;
    SetWriteFunctionForTesting(nullptr);
    EXPECT_EQ(ReadFile(target), "earlier");
    EXPECT_EQ(FileCount(), 1);
  }
}

TEST_F(FileIoTest, ACommitAfterFinishWritesNothingMore) {
  fs::path target = directory / "out.xml";
  SaveFileAtomically(target.string(), "earlier");
  const std::string bytes(3 << 20, 'y');
  TAtomicFile file(target.string());
  file.Write(bytes);
  file.Finish();
  EXPECT_EQ(ReadFile(target), "earlier");
  writesBeforeFailure = 0;
  SetWriteFunctionForTesting(FailingWrite);
  file.Commit();
  EXPECT_TRUE(ReadFile(target) == bytes);
  EXPECT_EQ(FileCount(), 1);
}

TEST_F(FileIoTest, AFailedFirstSaveLeavesNoFile) {
  fs::path target = directory / "new.xml";
  writesBeforeFailure = 0;
  SetWriteFunctionForTesting(FailingWrite);
  EXPECT_THROW(SaveFileAtomically(target.string(), "data"), EFileError);
  EXPECT_EQ(FileCount(), 0);
}

TEST_F(FileIoTest, CreatingInAMissingDirectoryFails) {
  std::string target = (directory / "no" / "such.xml").string();
  EXPECT_THAT([&] { SaveFileAtomically(target, "x"); },
              testing::ThrowsMessage<EFileError>("Cannot create file \"" + target + "\": No such file or directory"));
}

// Reads everything from descriptor until its end, then closes it.
std::string ReadToEnd(int descriptor) {
  std::string text;
  char block[65536];
  for (;;) {
    ssize_t got = ::read(descriptor, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(block, static_cast<std::size_t>(got));
  }
  ::close(descriptor);
  return text;
}

TEST_F(FileIoTest, FollowsSymbolicLinksAndReplacesTheFinalTargetInItsOwnFolder) {
  // out.xml -> sub/hop (relative to the link's folder) -> ../real.xml
  fs::create_directories(directory / "sub");
  SaveFileAtomically((directory / "real.xml").string(), "earlier");
  fs::create_symlink("sub/hop", directory / "out.xml");
  fs::create_symlink("../real.xml", directory / "sub" / "hop");
  SaveFileAtomically((directory / "out.xml").string(), "new");
  EXPECT_TRUE(fs::is_symlink(directory / "out.xml"));
  EXPECT_TRUE(fs::is_symlink(directory / "sub" / "hop"));
  EXPECT_EQ(ReadFile(directory / "real.xml"), "new");
  EXPECT_EQ(FileCount(), 3);
  EXPECT_EQ(std::distance(fs::directory_iterator(directory / "sub"), fs::directory_iterator()), 1);
}

TEST_F(FileIoTest, ALinkToNothingCreatesItsTarget) {
  fs::create_symlink(directory / "made.xml", directory / "out.xml");
  SaveFileAtomically((directory / "out.xml").string(), "made");
  EXPECT_TRUE(fs::is_symlink(directory / "out.xml"));
  EXPECT_EQ(ReadFile(directory / "made.xml"), "made");
}

TEST_F(FileIoTest, ALoopOfLinksIsRefused) {
  fs::create_symlink("b", directory / "a");
  fs::create_symlink("a", directory / "b");
  const std::string path = (directory / "a").string();
  EXPECT_THAT(
      [&] { SaveFileAtomically(path, "x"); },
      testing::ThrowsMessage<EFileError>("Cannot create file \"" + path + "\": Too many levels of symbolic links"));
  EXPECT_EQ(FileCount(), 2);
}

TEST_F(FileIoTest, AFolderAsTargetFailsAtCommitAndLeavesNothing) {
  fs::create_directories(directory / "out.xml");
  const std::string path = (directory / "out.xml").string();
  EXPECT_THAT([&] { SaveFileAtomically(path, "x"); },
              testing::ThrowsMessage<EFileError>("Cannot write file \"" + path + "\": Is a directory"));
  EXPECT_EQ(FileCount(), 1);
  EXPECT_TRUE(fs::is_directory(directory / "out.xml"));
}

// RequireSavable gives, before anything is computed, the very error the save
// would give at the end, and passes every path that saves.
TEST_F(FileIoTest, RequireSavableSaysWhatTheSaveWouldSay) {
  fs::create_directories(directory / "folder.xml");
  fs::create_symlink(directory / "folder.xml", directory / "link-to-folder.xml");
  std::ofstream(directory / "plain") << "x";
  std::ofstream(directory / "earlier.xml") << "x";
  fs::create_symlink(directory / "target.xml", directory / "dangling.xml");
  const struct {
    std::string name;
    bool saves;
  } cases[] = {
      {"folder.xml", false}, {"link-to-folder.xml", false}, {"no/such.xml", false}, {"plain/x.xml", false},
      {"new.xml", true},     {"earlier.xml", true},         {"dangling.xml", true}, {"folder.xml/in.xml", true},
  };
  for (const auto& c : cases) {
    const std::string path = (directory / c.name).string();
    std::string early = "passes";
    try {
      RequireSavable(path);
    } catch (const EFileError& error) {
      early = error.what();
    }
    std::string late = "passes";
    try {
      SaveFileAtomically(path, "x");
    } catch (const EFileError& error) {
      late = error.what();
    }
    EXPECT_EQ(early, late) << c.name;
    EXPECT_EQ(late == "passes", c.saves) << c.name << ": " << late;
  }
}

TEST_F(FileIoTest, DashWritesToTheStandardOutput) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const int savedOutput = ::dup(STDOUT_FILENO);
  ::dup2(pipeEnds[1], STDOUT_FILENO);
  ::close(pipeEnds[1]);
  std::string read;
  std::thread reader([&] { read = ReadToEnd(pipeEnds[0]); });
  const std::string bytes(3 << 20, 's');
  SaveFileAtomically("-", bytes);
  ::dup2(savedOutput, STDOUT_FILENO);  // closes the pipe's last write end
  ::close(savedOutput);
  reader.join();
  EXPECT_TRUE(read == bytes) << read.size();
  EXPECT_EQ(FileCount(), 0);
}

TEST_F(FileIoTest, AFailedWriteToTheStandardOutputSaysSo) {
  writesBeforeFailure = 0;
  SetWriteFunctionForTesting(FailingWrite);
  EXPECT_THAT([&] { SaveFileAtomically("-", "x"); },
              testing::ThrowsMessage<EFileError>("Cannot write the standard output: No space left on device"));
}

bool FileSystemHasUnnamedFiles(const fs::path& folder) {
  int descriptor = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (descriptor < 0) return false;
  ::close(descriptor);
  return true;
}

// The names that appear in folder while save runs, as inotify reports them.
template <typename TSave>
std::vector<std::string> NamesCreatedBy(const fs::path& folder, TSave save) {
  const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ::inotify_add_watch(watcher, folder.c_str(), IN_CREATE | IN_MOVED_TO);
  save();
  std::vector<std::string> names;
  alignas(inotify_event) char events[65536];
  const ssize_t length = ::read(watcher, events, sizeof events);
  for (ssize_t at = 0; at < length;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
    names.emplace_back(event->name);
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  ::close(watcher);
  return names;
}

TEST_F(FileIoTest, ANewFileNeverHasATemporaryName) {
  if (!FileSystemHasUnnamedFiles(directory)) GTEST_SKIP() << "no unnamed files on this file system";
  const std::string target = (directory / "new.xml").string();
  EXPECT_EQ(NamesCreatedBy(directory, [&] { SaveFileAtomically(target, "first"); }),
            std::vector<std::string>{"new.xml"});
  // Replacing takes a name beside the target, for the rename alone.
  const std::vector<std::string> replacing = NamesCreatedBy(directory, [&] { SaveFileAtomically(target, "second"); });
  ASSERT_EQ(replacing.size(), 2u);
  EXPECT_THAT(replacing[0], testing::StartsWith("new.xml.tmp-" + std::to_string(::getpid()) + "-"));
  EXPECT_EQ(replacing[1], "new.xml");
  EXPECT_EQ(ReadFile(target), "second");
}

// Former bugs: the temporary was renamed over whatever the target was, so a
// FIFO, a device or a socket became a regular file.
TEST_F(FileIoTest, AFifoIsWrittenThroughAndStaysAFifo) {
  const fs::path fifo = directory / "out.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  std::string read;
  std::thread reader([&] { read = ReadToEnd(::open(fifo.c_str(), O_RDONLY)); });
  const std::string bytes(3 << 20, 'f');
  SaveFileAtomically(fifo.string(), bytes);
  reader.join();
  EXPECT_TRUE(read == bytes) << read.size();
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(FileCount(), 1);
}

TEST_F(FileIoTest, ALinkThatTheSystemResolvesIsWrittenThrough) {
  // /dev/stdout is such a link: /proc/self/fd/N reads "pipe:[...]".
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  fs::create_symlink("/proc/self/fd/" + std::to_string(pipeEnds[1]), directory / "out.xml");
  std::string read;
  std::thread reader([&] { read = ReadToEnd(pipeEnds[0]); });
  SaveFileAtomically((directory / "out.xml").string(), "through the pipe");
  ::close(pipeEnds[1]);
  reader.join();
  EXPECT_EQ(read, "through the pipe");
  EXPECT_TRUE(fs::is_symlink(directory / "out.xml"));
  EXPECT_EQ(FileCount(), 1);
}

TEST_F(FileIoTest, ACharacterDeviceIsWrittenThroughAndStaysADevice) {
  // A null device of our own: the system's /dev/null must not be risked.
  const fs::path device = directory / "null";
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  }
  SaveFileAtomically(device.string(), std::string(3 << 20, 'd'));
  struct stat status {};
  ASSERT_EQ(::lstat(device.c_str(), &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
  EXPECT_EQ(FileCount(), 1);
}

TEST_F(FileIoTest, ASocketIsConnectedToAndStaysASocket) {
  // A short path: a socket's address holds little more than 100 bytes.
  std::string folder = "/tmp/nodeloom-socket-XXXXXX";
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string path = folder + "/out.sock";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  std::string read;
  std::thread reader([&] { read = ReadToEnd(::accept(listener, nullptr, nullptr)); });
  SaveFileAtomically(path, "to the socket");
  reader.join();
  ::close(listener);
  EXPECT_EQ(read, "to the socket");
  EXPECT_TRUE(fs::is_socket(path));
  fs::remove_all(folder);
}

TEST_F(FileIoTest, RefusesAnOutputThatIsAnInput) {
  const std::string input = (directory / "doc.xml").string();
  SaveFileAtomically(input, "doc");
  fs::create_symlink(input, directory / "alias.xml");
  const std::string alias = (directory / "alias.xml").string();
  const std::string other = (directory / "other.xml").string();
  SaveFileAtomically(other, "other");
  EXPECT_NO_THROW(RefuseOutputsThatAreInputs({other, (directory / "missing").string()}, {input}));
  EXPECT_THAT(
      [&] {
        RefuseOutputsThatAreInputs({other, alias}, {(directory / "missing").string(), input});
      },
      testing::ThrowsMessage<Exception>("The output file \"" + alias + "\" would overwrite the input file \"" + input +
                                        "\"."));
}

// What a killed saving process leaves in its folder.
struct TKilledSave {
  int signalNumber;  // the signal sent
  bool named;        // whether the temporaries had names from the start
};

// Saves one of two versions of out.bin, alternately, until killed.
[[noreturn]] void SaveUntilKilled(const fs::path& target, bool named) {
  UseNamedTemporariesForTesting(named);
  const std::string versions[2] = {std::string(6 << 20, 'a'), std::string(5 << 20, 'b')};
  for (int round = 0;; ++round) SaveFileAtomically(target.string(), versions[round % 2]);
}

TEST_F(FileIoTest, AKilledSaveLeavesNoTemporaryAndAWholeFile) {
  std::vector<TKilledSave> kills = {{SIGINT, true}, {SIGTERM, true}, {SIGHUP, true}, {SIGINT, false}, {SIGTERM, false}};
  if (FileSystemHasUnnamedFiles(directory)) kills.push_back({SIGKILL, false});
  std::mt19937 random(12);
  const fs::path target = directory / "out.bin";
  for (const TKilledSave& kill : kills) {
    for (int moment = 0; moment < 4; ++moment) {
      const int waitMicroseconds = std::uniform_int_distribution<int>(1000, 60000)(random);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) SaveUntilKilled(target, kill.named);
      std::this_thread::sleep_for(std::chrono::microseconds(waitMicroseconds));
      ::kill(child, kill.signalNumber);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      const std::string what = std::string(strsignal(kill.signalNumber)) + (kill.named ? ", named" : "") + " after " +
                               std::to_string(waitMicroseconds) + " us";
      ASSERT_TRUE(WIFSIGNALED(status)) << what;
      EXPECT_EQ(WTERMSIG(status), kill.signalNumber) << what;
      const auto isAVersion = [](const std::string& bytes) {
        return bytes == std::string(6 << 20, 'a') || bytes == std::string(5 << 20, 'b');
      };
      for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        if (entry.path() == target) continue;
        // SIGKILL cannot be caught: between the link and the rename it
        // leaves the temporary, but never a partial one.
        if (kill.signalNumber == SIGKILL) {
          EXPECT_TRUE(isAVersion(ReadFile(entry.path()))) << what << ": " << entry.path();
          fs::remove(entry.path());
        } else {
          ADD_FAILURE() << what << ": left behind " << entry.path();
        }
      }
      if (fs::exists(target)) {
        const std::string bytes = ReadFile(target);
        EXPECT_TRUE(isAVersion(bytes)) << what << ": " << bytes.size() << " bytes";
      }
    }
  }
}

TEST_F(FileIoTest, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProcess) {
  // The child inherits this process's handling of SIGXFSZ, its default
  // action: the save must turn the signal into an ordinary failure itself.
  const fs::path target = directory / "out.bin";
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    rlimit limit{65536, 65536};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      SaveFileAtomically(target.string(), std::string(1 << 20, 'x'));
    } catch (const EFileError& error) {
      ::write(report[1], error.what(), std::strlen(error.what()));
      ::_exit(3);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  const std::string message = ReadToEnd(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(message, "Cannot write file \"" + target.string() + "\": File too large");
  EXPECT_EQ(FileCount(), 0);
}

// Former bug, cause: regular files were mapped, and a file cut short while mapped made
// the next access to its lost pages a SIGBUS. Another thread cuts the file
// and writes it again while it is read: every read gives one whole version
// or the error naming the file, and the process lives.
TEST_F(FileIoTest, FormerBugAFileCutShortWhileReadGivesAnErrorNotASignal) {
  const fs::path path = directory / "changing.csv";
  const std::string whole(std::size_t{32} << 20, 'v');
  const std::string cut(1000, 'v');
  std::ofstream(path, std::ios::binary) << whole;
  std::atomic<bool> done{false};
  std::thread cutter([&] {
    while (!done) {
      fs::resize_file(path, cut.size());
      fs::resize_file(path, whole.size());
    }
  });
  const std::string changed = "Cannot read file \"" + path.string() + "\": the file changed size while it was read";
  for (int round = 0; round < 40; ++round) {
    try {
      const std::string bytes = ReadFile(path);
      // resize_file refills with zeros, not 'v': only the two sizes are whole versions.
      EXPECT_TRUE(bytes.size() == cut.size() || bytes.size() == whole.size()) << bytes.size();
    } catch (const EFileError& error) {
      EXPECT_EQ(error.Message(), changed);
    }
  }
  done = true;
  cutter.join();
}

}  // namespace
