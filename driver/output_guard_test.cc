#include "driver/output_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/exceptions.h"
#include "testing/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing::ThrowsMessage;

class RefuseToOverwriteInputsTest : public testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return (directory / name).string(); }

  std::string Create(const std::string& name) const {
    std::ofstream(directory / name) << name << "\n";
    return PathOf(name);
  }

  // The arguments of a run on three inputs, with the outputs it derives.
  static TRunArguments Run(const std::string& sourceData, const std::string& users, const std::string& items) {
    const char* arguments[] = {sourceData.c_str(), users.c_str(), items.c_str(), "0.5", "0", ""};
    return ConvertArguments(arguments);
  }

  TScratchDir scratch{"guard"};               // removed after the test
  const fs::path directory = scratch.Path();  // holds the files of one test
};

TEST_F(RefuseToOverwriteInputsTest, AllowsOutputsThatAreOtherFilesOrMissing) {
  std::string source = Create("ratings.csv");
  std::string users = Create("users.csv");
  std::string items = Create("items.csv");
  Create("ratings.xml");  // an earlier output is replaced, not refused
  EXPECT_NO_THROW(RefuseToOverwriteInputs(Run(source, users, items)));
}

TEST_F(RefuseToOverwriteInputsTest, IgnoresMissingInputs) {
  Create("ratings.xml");
  EXPECT_NO_THROW(RefuseToOverwriteInputs(Run(PathOf("ratings.csv"), PathOf("u.csv"), PathOf("i.csv"))));
}

TEST_F(RefuseToOverwriteInputsTest, RefusesSourceDataThatIsItsOwnDocument) {
  std::string source = Create("ratings.xml");
  std::string users = Create("users.csv");
  std::string items = Create("items.csv");
  EXPECT_THAT([&] { RefuseToOverwriteInputs(Run(source, users, items)); },
              ThrowsMessage<Exception>("The output file \"" + source + "\" would overwrite the input file \"" + source +
                                       "\"."));
}

TEST_F(RefuseToOverwriteInputsTest, RefusesAnOutputNamedLikeASimilarityFile) {
  std::string source = Create("ratings.csv");
  std::string users = Create("users.csv");
  std::string items = Create("ratings.html");
  EXPECT_THAT([&] { RefuseToOverwriteInputs(Run(source, users, items)); },
              ThrowsMessage<Exception>("The output file \"" + PathOf("ratings.html") +
                                       "\" would overwrite the input file \"" + items + "\"."));
}

TEST_F(RefuseToOverwriteInputsTest, RefusesAHardLinkToAnInput) {
  std::string source = Create("ratings.csv");
  std::string users = Create("users.csv");
  std::string items = Create("items.csv");
  ASSERT_EQ(::link(users.c_str(), PathOf("ratings.prop").c_str()), 0) << std::strerror(errno);
  EXPECT_THAT([&] { RefuseToOverwriteInputs(Run(source, users, items)); },
              ThrowsMessage<Exception>("The output file \"" + PathOf("ratings.prop") +
                                       "\" would overwrite the input file \"" + users + "\"."));
}

TEST_F(RefuseToOverwriteInputsTest, RefusesASymbolicLinkToAnInput) {
  std::string source = Create("ratings.csv");
  std::string users = Create("users.csv");
  std::string items = Create("items.csv");
  fs::create_symlink(items, PathOf("ratings.xml"));
  EXPECT_THAT([&] { RefuseToOverwriteInputs(Run(source, users, items)); },
              ThrowsMessage<Exception>("The output file \"" + PathOf("ratings.xml") +
                                       "\" would overwrite the input file \"" + items + "\"."));
}

TEST_F(RefuseToOverwriteInputsTest, NamesTheFirstOutputAndInputThatMeet) {
  // Both the page and the XML path are inputs; the XML path is checked first,
  // and against the source data before the similarity files.
  std::string source = Create("ratings.xml");
  std::string users = Create("ratings.html");
  ASSERT_EQ(::link(source.c_str(), PathOf("items.csv").c_str()), 0) << std::strerror(errno);
  std::string items = PathOf("items.csv");
  EXPECT_THAT([&] { RefuseToOverwriteInputs(Run(source, users, items)); },
              ThrowsMessage<Exception>("The output file \"" + source + "\" would overwrite the input file \"" + source +
                                       "\"."));
}

// Former bug: a source data path such as /dev/stdin was read, and the
// outputs went beside it, into /dev. Only a regular file, reached through
// links or not, names the outputs; a missing path is for the reading to
// report.
TEST_F(RefuseToOverwriteInputsTest, SourceDataMustBeARegularFile) {
  const std::string users = Create("users.csv");
  const std::string items = Create("items.csv");
  const std::string fifo = PathOf("ratings.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  fs::create_directory(directory / "folder");
  fs::create_symlink(fifo, directory / "link-to-fifo");
  fs::create_symlink(Create("ratings.csv"), directory / "link-to-file");
  const struct {
    std::string path;
    const char* kind;  // nullptr when the path passes
  } cases[] = {
      {fifo, "a FIFO"},
      {PathOf("link-to-fifo"), "a FIFO"},
      {"/dev/null", "a character device"},
      {PathOf("folder"), "a folder"},
      {PathOf("ratings.csv"), nullptr},
      {PathOf("link-to-file"), nullptr},
      {PathOf("missing.csv"), nullptr},
  };
  for (const auto& c : cases) {
    const TRunArguments run = Run(c.path, users, items);
    if (c.kind == nullptr) {
      EXPECT_NO_THROW(RequireRegularSourceData(run)) << c.path;
    } else {
      EXPECT_THAT([&] { RequireRegularSourceData(run); },
                  ThrowsMessage<Exception>("The source data path \"" + c.path + "\" names " + c.kind +
                                           ", not a regular file; the outputs are named after it."))
          << c.path;
    }
  }
}

// Former bug: /dev/stdin read from a regular file (nodeloom /dev/stdin ... <
// ratings.csv) put the outputs into /dev. A link through a /proc/PID/fd
// folder is refused even when it leads to a regular file.
TEST_F(RefuseToOverwriteInputsTest, SourceDataThroughAnOpenFileLinkIsRefused) {
  const std::string users = Create("users.csv");
  const std::string items = Create("items.csv");
  const std::string ratings = Create("ratings.csv");
  const int descriptor = ::open(ratings.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  const std::string open = "/proc/self/fd/" + std::to_string(descriptor);
  fs::create_symlink(open, directory / "stdin");
  fs::create_symlink("stdin", directory / "again");
  const struct {
    std::string path;
    std::string through;
  } cases[] = {
      {open, open},
      {"/dev/fd/" + std::to_string(descriptor), "/dev/fd/" + std::to_string(descriptor)},
      {PathOf("stdin"), open},
      {PathOf("again"), open},
  };
  for (const auto& c : cases) {
    EXPECT_THAT([&] { RequireRegularSourceData(Run(c.path, users, items)); },
                ThrowsMessage<Exception>("The source data path \"" + c.path + "\" leads through " + c.through +
                                         ", a link to a file a process holds open, not to a regular file; the "
                                         "outputs are named after it."))
        << c.path;
  }
  ::close(descriptor);
}

// An output that is a folder fails before anything is read, with the
// message its save would give; an earlier output or none passes.
TEST_F(RefuseToOverwriteInputsTest, OutputsThatCannotBeSavedFailFirst) {
  const std::string source = Create("ratings.csv");
  const std::string users = Create("users.csv");
  const std::string items = Create("items.csv");
  EXPECT_NO_THROW(RequireSavableOutputs(Run(source, users, items)));
  Create("ratings.xml");
  EXPECT_NO_THROW(RequireSavableOutputs(Run(source, users, items)));
  fs::create_directory(directory / "ratings.prop");
  EXPECT_THAT([&] { RequireSavableOutputs(Run(source, users, items)); },
              ThrowsMessage<EFileError>("Cannot write file \"" + PathOf("ratings.prop") + "\": Is a directory"));
}

}  // namespace
