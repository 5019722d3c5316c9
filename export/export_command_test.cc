/*
 * Drives the export command in-process and compares its exit status and both streams with the
 * expected text. Runs go through one helper, which hands back the status and what each stream
 * received. Cases that write files work in a scratch directory, and several compare its whole
 * listing afterwards, so a stray temporary or a half-made output fails them. Two cases change
 * state shared by the whole process, the write function and descriptor 1, and put it back before
 * their first expectation, since later tests run in the same process.
 */
#include "export/export_command.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/console.h"
#include "platform/file_io.h"
#include "export/test_support.h"

namespace {

struct TRun {
  int status;
  std::string out;
  std::string err;
};

// Builds a fresh console and stream for each run, so nothing carries over between runs. `err` is
// declared before the console that appends to it and therefore outlives it. `out` receives the
// usage text; an export sent to "-" goes to descriptor 1 instead and does not show up here.
TRun RunCommand(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::string err;
  TConsole console;
  console.CaptureInto(&err);
  const int status = RunExportCommand(args, out, console, /*errIsTerminal=*/false);
  return {status, out.str(), err};
}

TEST(ExportCommandTest, HelpPrintsTheUsageOnStandardOutput) {
  for (const char* flag : {"--help", "-h"}) {
    const TRun run = RunCommand({flag});
    EXPECT_EQ(run.status, kExitOk) << flag;
    EXPECT_EQ(run.out, UsageText()) << flag;
    EXPECT_EQ(run.err, "") << flag;
  }
  // rfind with position 0 can match only at the very start, so this is a prefix test: the first
  // usage line is pinned and the rest of the text may change.
  EXPECT_EQ(UsageText().rfind("usage: nodeloom-export --to graphml|gexf|html [-o OUT] [--ratings FILE]\n", 0), 0u);
}

TEST(ExportCommandTest, BadArgumentsPrintTheProblemAndTheUsageOnStandardError) {
  // The empty command line lacks both the format and the document; its row pins that the format is
  // the one reported. The expected text is the problem alone, as the loop adds the program name,
  // the blank line and the usage.
  const struct {
    std::vector<std::string> args;
    const char* problem;
  } cases[] = {
      {{}, "missing --to graphml|gexf|html"},
      {{"ratings.xml"}, "missing --to graphml|gexf|html"},
      {{"--to", "svg", "ratings.xml"}, "unknown format \"svg\"; expected graphml, gexf or html"},
      {{"--to=pdf", "ratings.xml"}, "unknown format \"pdf\"; expected graphml, gexf or html"},
      {{"--to", "gexf"}, "missing the GraphXML document to read"},
      {{"--to"}, "option --to needs a value"},
      {{"--to", "gexf", "ratings.xml", "-o"}, "option -o needs a value"},
      {{"--to", "gexf", "-o", "", "ratings.xml"}, "option -o needs a file name"},
      {{"--to", "gexf", "--verbose", "ratings.xml"}, "unknown option --verbose"},
      {{"--to", "gexf", "a.xml", "b.xml"}, "more than one document: a.xml and b.xml"},
      {{"--to", "html", "a.xml", "--ratings"}, "option --ratings needs a value"},
      {{"--to", "html", "--node-data", "", "a.xml"}, "option --node-data needs a file name"},
      {{"--to", "html", "--ratings", "m.csv", "--ratings", "n.csv", "a.xml"}, "--ratings given twice: m.csv and n.csv"},
  };
  for (const auto& c : cases) {
    const TRun run = RunCommand(c.args);
    EXPECT_EQ(run.status, kExitUsage) << c.problem;
    EXPECT_EQ(run.out, "") << c.problem;
    EXPECT_EQ(run.err, "nodeloom-export: " + std::string(c.problem) + "\n\n" + UsageText()) << c.problem;
  }
}

TEST(ExportCommandTest, WritesBesideTheDocumentWithoutOutputOption) {
  // Only the last extension goes, so a.b.xml keeps "a.b". A full stop in a folder name, as in
  // run.2/ratings, is not an extension, and neither is the one that begins .hidden: both names get
  // the new ending added whole.
  const struct {
    const char* document;
    const char* format;
    const char* output;
  } cases[] = {
      {"ratings.xml", "graphml", "ratings.graphml"},
      {"out/ratings.xml", "gexf", "out/ratings.gexf"},
      {"/data/ratings.xml", "html", "/data/ratings.view.html"},
      {"ratings", "gexf", "ratings.gexf"},
      {"run.2/ratings", "graphml", "run.2/ratings.graphml"},
      {"a.b.xml", "html", "a.b.view.html"},
      {"dir/.hidden", "gexf", "dir/.hidden.gexf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DefaultOutputPath(c.document, c.format), c.output) << c.document;
  }

  TScratchDir dir;
  // The document is copied into the scratch directory because the default output lands beside it;
  // exporting the test data in place would write into the test data folder.
  WriteFile(dir.File("ratings.xml"), ReadFile(TestDataPath("sample.xml")));
  for (const char* format : {"graphml", "gexf", "html"}) {
    const TRun run = RunCommand({"--to", format, dir.File("ratings.xml")});
    EXPECT_EQ(run.status, kExitOk) << format << ": " << run.err;
    EXPECT_EQ(run.err, "") << format;
  }
  EXPECT_EQ(dir.Entries(),
            (std::vector<std::string>{"ratings.gexf", "ratings.graphml", "ratings.view.html", "ratings.xml"}));
  // The label's ampersand must arrive escaped, which also shows that the file holds real content
  // and was not merely created.
  EXPECT_NE(ReadFile(dir.File("ratings.gexf")).find("label=\"Ana &amp; Bob\""), std::string::npos);
}

TEST(ExportCommandTest, FailuresNameFileAndLineAndLeaveNoOutput) {
  TScratchDir dir;
  // The line number expected below counts the lines MakeDocument puts before this node, so a
  // change to that wrapper changes the 20.
  WriteFile(dir.File("bad.xml"), MakeDocument({"    <node class=\"userNode\" name=\"row_0\"><label>a</label></node>"}));
  const TRun bad = RunCommand({"--to", "graphml", "-o", dir.File("out.graphml"), dir.File("bad.xml")});
  EXPECT_EQ(bad.status, kExitFailure);
  EXPECT_EQ(bad.err, "nodeloom-export: error: " + dir.File("bad.xml") +
                         ": line 20: node \"row_0\" has class \"userNode\"; expected rowNode or columnNode\n");

  const TRun missing = RunCommand({"--to", "gexf", dir.File("none.xml")});
  EXPECT_EQ(missing.status, kExitFailure);
  EXPECT_EQ(missing.err,
            "nodeloom-export: error: Cannot open file \"" + dir.File("none.xml") + "\": No such file or directory\n");

  // Several folders of this path are absent. Only the beginning of the message is compared, which
  // leaves the system's reason at its end open.
  const TRun noDir = RunCommand({"--to", "gexf", "-o", dir.File("no/such/dir/out.gexf"), TestDataPath("sample.xml")});
  EXPECT_EQ(noDir.status, kExitFailure);
  EXPECT_EQ(
      noDir.err.rfind("nodeloom-export: error: Cannot create file \"" + dir.File("no/such/dir/out.gexf") + "\"", 0), 0u)
      << noDir.err;
  // Checked once after all three failures: the listing holds the one file the test made itself.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"bad.xml"});
}

// Has the signature of write(2) and fails as a full disk does. The errno set here is what becomes
// "No space left on device" in the expected message.
ssize_t FailingWrite(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}

TEST(ExportCommandTest, AFailedWriteKeepsTheEarlierFileAndRemovesTheTemporary) {
  TScratchDir dir;
  WriteFile(dir.File("ratings.xml"), ReadFile(TestDataPath("sample.xml")));
  WriteFile(dir.File("ratings.graphml"), "earlier export");
  // The replacement belongs to no object, so it would last into later tests. It is taken back
  // straight after the run, before any expectation is checked.
  SetWriteFunctionForTesting(FailingWrite);
  const TRun run = RunCommand({"--to", "graphml", dir.File("ratings.xml")});
  SetWriteFunctionForTesting(nullptr);
  EXPECT_EQ(run.status, kExitFailure);
  EXPECT_EQ(run.err, "nodeloom-export: error: Cannot write file \"" + dir.File("ratings.graphml") +
                         "\": No space left on device\n");
  // The output existed before the run, so this shows that a failed write leaves the old content
  // whole, not cut short or emptied.
  EXPECT_EQ(ReadFile(dir.File("ratings.graphml")), "earlier export");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"ratings.graphml", "ratings.xml"}));
}

// Former bugs: the export was renamed over whatever -o named. The document
// itself, or a link to it, was replaced by the export.
TEST(ExportCommandTest, AnOutputThatIsTheDocumentIsRefusedBeforeReading) {
  TScratchDir dir;
  const std::string document = ReadFile(TestDataPath("sample.xml"));
  WriteFile(dir.File("ratings.xml"), document);
  // The link's target is relative and is resolved from the link's own folder, so alias.graphml
  // names the document in the scratch directory. Its path differs from the document's, so
  // comparing path strings would not notice that both are one file.
  ASSERT_EQ(::symlink("ratings.xml", dir.File("alias.graphml").c_str()), 0);
  for (const char* output : {"ratings.xml", "alias.graphml"}) {
    const TRun run = RunCommand({"--to", "graphml", "-o", dir.File(output), dir.File("ratings.xml")});
    EXPECT_EQ(run.status, kExitFailure) << output;
    EXPECT_EQ(run.err, "nodeloom-export: error: The output file \"" + dir.File(output) +
                           "\" would overwrite the input file \"" + dir.File("ratings.xml") + "\".\n")
        << output;
  }
  EXPECT_EQ(ReadFile(dir.File("ratings.xml")), document);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"alias.graphml", "ratings.xml"}));

  // The ratings and the node data are inputs too.
  WriteFile(dir.File("data.csv"), "name,genres\n");
  for (const char* option : {"--ratings", "--node-data"}) {
    // The document is a different file here, so the refusal can come only from comparing the
    // output with the file given to the option.
    const TRun run =
        RunCommand({"--to", "html", option, dir.File("data.csv"), "-o", dir.File("data.csv"), dir.File("ratings.xml")});
    EXPECT_EQ(run.status, kExitFailure) << option;
    EXPECT_EQ(run.err, "nodeloom-export: error: The output file \"" + dir.File("data.csv") +
                           "\" would overwrite the input file \"" + dir.File("data.csv") + "\".\n")
        << option;
    EXPECT_EQ(ReadFile(dir.File("data.csv")), "name,genres\n") << option;
  }
}

// Former bug: an output that could not be saved was found only after the
// document was read and analysed. The document here is bad, so an error of
// the output's shows that it came first.
TEST(ExportCommandTest, AnOutputThatCannotBeSavedIsRefusedBeforeReading) {
  TScratchDir dir;
  WriteFile(dir.File("bad.xml"), MakeDocument({"    <node class=\"userNode\" name=\"row_0\"><label>a</label></node>"}));
  // This folder serves twice: first as an output that cannot be replaced by a file, then as a
  // document that cannot be read.
  std::filesystem::create_directory(dir.File("out.graphml"));
  const struct {
    std::string output;
    std::string message;
  } cases[] = {
      {dir.File("out.graphml"), "Cannot write file \"" + dir.File("out.graphml") + "\": Is a directory"},
      {dir.File("no/out.graphml"),
       "Cannot create file \"" + dir.File("no/out.graphml") + "\": No such file or directory"},
  };
  for (const auto& c : cases) {
    const TRun run = RunCommand({"--to", "graphml", "-o", c.output, dir.File("bad.xml")});
    EXPECT_EQ(run.status, kExitFailure) << c.output;
    EXPECT_EQ(run.err, "nodeloom-export: error: " + c.message + "\n");
  }
  // A folder as the document says so.
  const TRun folder = RunCommand({"--to", "graphml", "-o", dir.File("x.graphml"), dir.File("out.graphml")});
  EXPECT_EQ(folder.status, kExitFailure);
  EXPECT_EQ(folder.err,
            "nodeloom-export: error: Cannot open file \"" + dir.File("out.graphml") + "\": Is a directory\n");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"bad.xml", "out.graphml"}));
}

// A FIFO named by -o became a regular file.
TEST(ExportCommandTest, AFifoOutputIsWrittenThrough) {
  TScratchDir dir;
  WriteFile(dir.File("ratings.xml"), ReadFile(TestDataPath("sample.xml")));
  ASSERT_EQ(::mkfifo(dir.File("out.fifo").c_str(), 0600), 0);
  std::string read;
  // Opening a FIFO for reading waits until a writer opens it, so the reader needs a thread of its
  // own, started before the command runs.
  std::thread reader([&] { read = ReadFile(dir.File("out.fifo")); });
  const TRun run = RunCommand({"--to", "graphml", "-o", dir.File("out.fifo"), dir.File("ratings.xml")});
  // The thread fills `read`, so it must have ended before the string is compared.
  reader.join();
  EXPECT_EQ(run.status, kExitOk) << run.err;
  // A second export to a regular file gives the reference content, which avoids keeping an
  // expected GraphML file.
  RunCommand({"--to", "graphml", "-o", dir.File("out.graphml"), dir.File("ratings.xml")});
  EXPECT_EQ(read, ReadFile(dir.File("out.graphml")));
  struct stat status {};
  // lstat looks at the entry itself and would not follow a link, so the check proves that the FIFO
  // is still there under its name.
  ASSERT_EQ(::lstat(dir.File("out.fifo").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST(ExportCommandTest, DashWritesTheExportToStandardOutput) {
  TScratchDir dir;
  WriteFile(dir.File("ratings.xml"), ReadFile(TestDataPath("sample.xml")));
  // The real standard output is kept under a second descriptor so that it can be put back. While
  // descriptor 1 points to the file, whatever the process prints there would end up in the
  // capture, so the expectations wait until it is restored.
  const int savedOutput = ::dup(STDOUT_FILENO);
  const int captured = ::open(dir.File("captured").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(captured, 0);
  ::dup2(captured, STDOUT_FILENO);
  ::close(captured);
  const TRun run = RunCommand({"--to", "gexf", "-o", "-", dir.File("ratings.xml")});
  ::dup2(savedOutput, STDOUT_FILENO);
  ::close(savedOutput);
  EXPECT_EQ(run.status, kExitOk) << run.err;
  // The same document exported to a named file must give the same bytes as the captured stream.
  RunCommand({"--to", "gexf", "-o", dir.File("out.gexf"), dir.File("ratings.xml")});
  EXPECT_EQ(ReadFile(dir.File("captured")), ReadFile(dir.File("out.gexf")));
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"captured", "out.gexf", "ratings.xml"}));
}

}  // namespace
