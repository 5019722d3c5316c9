// End-to-end runs of the built nodeloom program.
//
// Each case is a folder of driver/testdata/:
//   args     the command-line arguments, one per line (an empty line is an
//            empty argument); the program runs in a fresh working directory
//   in/      files copied into that directory before the run
//   links    optional: lines "existing new", hard links made before the run
//   limit    optional: a file size limit in bytes (RLIMIT_FSIZE; the program
//            must turn a write beyond it into an ordinary failure itself)
//   stderr   the exact bytes expected on standard error; a line "@BANNER@"
//            stands for the bytes of testdata/banner.txt
//   status   the expected exit status
//   out/     the files the run must leave besides the in/ files
// After the run the directory must hold exactly the in/ files, unchanged
// (a hard link reads like its target), and the out/ files, byte for byte:
// nothing more, so no temporary file and no output after a failure.
// Standard output must stay empty. The run gets LC_ALL=C, so the decimal
// separator is a full stop.

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/test_files.h"

namespace {

namespace fs = std::filesystem;

struct TCase {
  const char* name;   // folder under testdata/
  const char* shows;  // what the case shows, for the reader of a failure
};

// Names the case in test listings instead of its bytes.
void PrintTo(const TCase& testCase, std::ostream* stream) {
  *stream << testCase.name;
}

const TCase kCases[] = {
    // Console protocol and argument count.
    {"five_arguments", "banner and usage text, status 1, no file"},
    {"seven_arguments", "banner and usage text, status 1, no file"},
    // Documents.
    {"empty_tables", "tables without rows: the 26-line document, empty phases"},
    {"pruning_worked_example", "neighbour size 1: C loses A because A spent its place on B"},
    {"row_order", "pruning depends on row order: ABCD keeps A-C and B-D, BACD only A-C"},
    {"linking_worked_example", "one invisible edge from the last visited node row_3 to row_1"},
    {"linking_show_fifth_user", "show: an isolated user kept for its data is left out of the linking"},
    {"linking_show_isolated_first", "show: walk starts at node 1; invisible edge row_3 to row_4"},
    {"node_renumbering", "removed user B: C becomes row_1 in nodes and every edge"},
    {"show_selection", "show: kept for a tie to a connected item, removed for ties to unconnected"},
    {"show_flag_capitalised", "Show is not show: the data of show_selection, flag clear"},
    {"escaped_names", "& < > \" in names and in the file name are escaped as markup"},
    {"edge_value_texts", "labels: two decimals half away from zero, no -0.00, general notation"},
    {"neighbour_size_mirrors_without_cutting",
     "neighbour size = columns - 1: nothing cut, yet C loses its lower-triangle value; items "
     "with size >= columns stay as read"},
    {"source_name_case", "source names match the similarity names ignoring case"},
    // Paths.
    {"path_no_extension", "sourcedata without extension: ratings.xml beside it"},
    {"path_dot_in_directory", "old.set/ratings: the full stop before the delimiter is kept"},
    {"path_two_dots", "a.b.csv: graph id a.b"},
    {"path_only_extension", ".csv: empty graph id, outputs .xml .html .prop"},
    {"path_colon_in_name", "club:2024.csv: the colon is a byte of the name, graph id club:2024"},
    {"path_needs_url_escaping", "#g h%20i?.csv: the page names its files as relative URLs, %XX-escaped"},
    // Failures: message, status 2, nothing written.
    {"threshold_not_a_number", "threshold abc"},
    {"threshold_empty", "an empty threshold"},
    {"neighbour_size_fraction", "neighbour size 1.5"},
    {"neighbour_size_trailing_blank", "neighbour size \"10 \""},
    {"neighbour_size_too_large", "neighbour size 2147483648"},
    {"missing_sourcedata", "sourcedata that does not exist, after the three file lines"},
    {"source_data_is_a_folder", "sourcedata that is a folder, refused before phase 1: outputs are named after it"},
    {"missing_users_file", "users' file that does not exist, after the source table is built"},
    {"short_users_file", "users' file of three lines, too short for its framing"},
    {"similarity_not_square", "a users' matrix of 2 rows and 3 columns, refused after loading"},
    {"duplicate_row_name", "two rows named alike ignoring case in the source data"},
    {"unavailable_cell", "an unavailable cell read in phase 5, after an open progress field"},
    {"output_is_a_directory", "the XML path is a directory: cannot write, nothing left"},
    {"output_would_overwrite_source", "sourcedata ratings.xml is its own XML output"},
    {"output_would_overwrite_hard_link", "the properties path is a hard link to the users' file"},
    {"properties_beyond_file_size_limit",
     "properties fail in phase 8: XML and page stay complete, "
     "the earlier properties file stays"},
    // Input integrity: what a document cannot hold, and failures that say
    // where they arose (file, line counted with the framing, or row and column).
    {"utf8_names", "UTF-8 names in all three files pass into the document under LC_ALL=C"},
    {"name_not_utf8", "a Latin-1 column name in items.csv, refused with its line"},
    {"name_control_byte", "a row name with a control byte in users.csv, line 5"},
    {"source_path_not_utf8", "a source data path that is not UTF-8, refused before phase 1"},
    {"nul_byte_in_source", "a NUL byte in ratings.csv is an error at its line, not the end of the file"},
    {"similarity_rows_in_another_order", "users.csv lists its rows C A B under columns A B C: refused"},
    {"error_stray_field", "a field beyond the last column of ratings.csv, at line 3"},
    {"error_similarity_duplicate_column", "a duplicate column in users.csv: line 3, after two framing lines"},
    {"error_unavailable_while_pruning", "text where items.csv needs a value: the row and column named"},
    {"error_user_missing_from_source", "show: user D of users.csv has no row in ratings.csv, and the hint says so"},
    // Failures with a common cause: the error line goes on with what to do.
    {"similarity_files_swapped", "items.csv given second and users.csv third: the hint names both and their places"},
    {"similarity_file_of_other_kind", "users.csv given third as well: the hint names it, not the second"},
    {"rating_list_as_matrix", "a file of one rating a line as the matrix: the hint says to run nodeloom-prepare"},
    // The list forms: the same documents as on the matrices they denote.
    {"list_pruning_worked_example", "pruning_worked_example's three matrices as lists: the same bytes"},
    {"list_similarities_square_source",
     "show_selection with a square source and neighbour lists in another line order and spacing: the same bytes"},
    {"list_error_pair_two_values", "items.csv lists X-Y at line 4 and Y-X at line 6 with another value"},
};

// Every regular file under root, by its path relative to root.
std::map<std::string, std::string> FilesUnder(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path());
  }
  return files;
}

// Bytes with control characters made visible, for failure messages.
std::string Visible(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      text += "\\n\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\b') {
      text += "\\b";
    } else if (byte < 0x20 || byte >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      text += hex;
    } else {
      text += c;
    }
  }
  return text;
}

// Empty when equal; otherwise where the two first differ, with context.
std::string Difference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  std::size_t from = at > 80 ? at - 80 : 0;
  std::ostringstream message;
  message << "first difference at byte " << at << " (expected " << expected.size() << " bytes, got " << actual.size()
          << ")\n--- expected from byte " << from << ":\n"
          << Visible(std::string_view(expected).substr(from, 240)) << "\n--- actual from byte " << from << ":\n"
          << Visible(std::string_view(actual).substr(from, 240)) << "\n";
  return message.str();
}

struct TRunResult {
  int status = -1;     // exit status, or -1 when the program did not exit normally
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Reads both pipes to their end, whichever the program fills first.
void DrainPipes(int outputPipe, int errorPipe, TRunResult& result) {
  pollfd pipes[2] = {{outputPipe, POLLIN, 0}, {errorPipe, POLLIN, 0}};
  std::string* targets[2] = {&result.output, &result.errors};
  int open = 2;
  while (open > 0) {
    if (::poll(pipes, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int k = 0; k < 2; ++k) {
      if (pipes[k].fd < 0 || pipes[k].revents == 0) continue;
      char buffer[4096];
      ssize_t got = ::read(pipes[k].fd, buffer, sizeof buffer);
      if (got > 0) {
        targets[k]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(pipes[k].fd);
        pipes[k].fd = -1;
        --open;
      }
    }
  }
}

TRunResult RunProgram(const fs::path& workDirectory, const std::vector<std::string>& arguments,
                      std::optional<long long> fileSizeLimit) {
  std::vector<const char*> argv;
  argv.push_back(NODELOOM_PROGRAM);
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);

  int outputPipe[2];
  int errorPipe[2];
  TRunResult result;
  if (::pipe(outputPipe) != 0 || ::pipe(errorPipe) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  pid_t child = ::fork();
  if (child == 0) {
    // Only async-signal-safe calls from here to exec.
    ::dup2(outputPipe[1], STDOUT_FILENO);
    ::dup2(errorPipe[1], STDERR_FILENO);
    ::close(outputPipe[0]);
    ::close(outputPipe[1]);
    ::close(errorPipe[0]);
    ::close(errorPipe[1]);
    if (::chdir(workDirectory.c_str()) != 0) ::_exit(127);
    if (fileSizeLimit) {
      rlimit limit{static_cast<rlim_t>(*fileSizeLimit), static_cast<rlim_t>(*fileSizeLimit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    const char* environment[] = {"LC_ALL=C", nullptr};
    ::execve(NODELOOM_PROGRAM, const_cast<char* const*>(argv.data()), const_cast<char* const*>(environment));
    ::_exit(127);
  }
  ::close(outputPipe[1]);
  ::close(errorPipe[1]);
  if (child < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    ::close(outputPipe[0]);
    ::close(errorPipe[0]);
    return result;
  }
  DrainPipes(outputPipe[0], errorPipe[0], result);
  int waitStatus = 0;
  while (::waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(waitStatus)) result.status = WEXITSTATUS(waitStatus);
  return result;
}

// The expected standard error: the stderr file with its banner line expanded.
std::string ExpectedErrors(const fs::path& caseDirectory) {
  const std::string banner = ReadFile(caseDirectory.parent_path() / "banner.txt");
  std::string expected;
  for (const std::string& line : SplitLines(ReadFile(caseDirectory / "stderr"), "\n")) {
    expected += line == "@BANNER@" ? banner : line + "\n";
  }
  return expected;
}

class EndToEnd : public testing::TestWithParam<TCase> {
 protected:
  TScratchDir scratch{"e2e"};                     // removed after the case
  const fs::path workDirectory = scratch.Path();  // where the program runs
};

TEST_P(EndToEnd, MatchesExpectedOutput) {
  const TCase& testCase = GetParam();
  const fs::path caseDirectory = TestDataPath(testCase.name);
  ASSERT_TRUE(fs::is_directory(caseDirectory)) << caseDirectory;
  SCOPED_TRACE(std::string(testCase.name) + ": " + testCase.shows);

  // The working directory: in/ files and the hard links of links.
  std::map<std::string, std::string> expectedFiles = FilesUnder(caseDirectory / "in");
  if (fs::exists(caseDirectory / "in")) {
    fs::copy(caseDirectory / "in", workDirectory, fs::copy_options::recursive);
  }
  if (std::optional<std::string> links = ReadFileIfExists(caseDirectory / "links")) {
    for (const std::string& line : SplitLines(*links, "\n")) {
      std::istringstream words(line);
      std::string existing, created;
      words >> existing >> created;
      ASSERT_EQ(::link((workDirectory / existing).c_str(), (workDirectory / created).c_str()), 0)
          << line << ": " << std::strerror(errno);
      expectedFiles[created] = expectedFiles[existing];
    }
  }
  for (const auto& [name, bytes] : FilesUnder(caseDirectory / "out")) expectedFiles[name] = bytes;

  std::optional<long long> fileSizeLimit;
  if (std::optional<std::string> limit = ReadFileIfExists(caseDirectory / "limit")) {
    fileSizeLimit = std::stoll(*limit);
  }

  const TRunResult result =
      RunProgram(workDirectory, SplitLines(ReadFile(caseDirectory / "args"), "\n"), fileSizeLimit);

  EXPECT_EQ(result.status, std::stoi(ReadFile(caseDirectory / "status")));
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(Difference(ExpectedErrors(caseDirectory), result.errors), "") << "standard error";

  const std::map<std::string, std::string> actualFiles = FilesUnder(workDirectory);
  for (const auto& [name, bytes] : expectedFiles) {
    auto found = actualFiles.find(name);
    if (found == actualFiles.end()) {
      ADD_FAILURE() << "missing file " << name;
    } else {
      EXPECT_EQ(Difference(bytes, found->second), "") << "file " << name;
    }
  }
  for (const auto& [name, bytes] : actualFiles) {
    EXPECT_TRUE(expectedFiles.count(name) == 1) << "unexpected file " << name << ":\n" << Visible(bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, testing::ValuesIn(kCases), [](const testing::TestParamInfo<TCase>& caseInfo) {
  return std::string(caseInfo.param.name);
});

}  // namespace
