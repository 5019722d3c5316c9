// The nodeloom-prepare command: from a ratings file (one rating a line) to
// the three input files of nodeloom.
//
//   nodeloom-prepare [OPTIONS] RATINGS
//
// writes PREFIX-matrix.csv (the users-by-items ratings table),
// PREFIX-users.csv and PREFIX-items.csv (the users' and the items'
// similarity matrices, framed), and PREFIX-items-data.csv (with
// --user-names PREFIX-users-data.csv too: prepare/node_data_file.h), where
// PREFIX is RATINGS without its
// extension unless -o names it; -o is needed when RATINGS is not a regular
// file (a pipe, a FIFO, a device, or "-" for the standard input) or lies in
// /dev or /proc (/dev/stdin, whatever it leads to). The
// reading rules are those of
// prepare/ratings.h, the names those of prepare/names.h, the measures those
// of prepare/similarity.h, the file forms those of prepare/table_writer.h.
//
// Every file goes to a temporary beside its target, and the files are put in
// place one after the other only once all of them are written, so a run that
// fails leaves no temporary and no half-written file: each file is its
// earlier version (or absent) or, when the failure comes while they are
// put in place (the last buffered bytes, the flush to disk, the rename), the
// complete new one. A run never replaces one of its inputs (Exception "The
// output file ... would overwrite the input file ...", before any reading),
// and every output is checked before the reading: one that is a folder
// (EFileError "Cannot write file ...: Is a directory") or whose folder does
// not exist ("Cannot create file ...: <reason>") ends the run at once.
//
// One run at a time writes a prefix: a run holds PREFIX.lock
// (prepare/prefix_lock.h) from before it reads until its three files are in
// place. A second run on the same prefix waits for the first, with a line
// saying so unless --quiet, or with --no-wait fails at once (status 2).
//
// Exit status and streams:
//   0  written (with a line of what was read and what written on `err`
//      unless --quiet); or --help / -h, which prints the usage on `out`
//   1  a bad argument: "nodeloom-prepare: <problem>", an empty line and the
//      usage on `err`
//   2  a failure: "nodeloom-prepare: error: <message>" on `err`, naming
//      file and line where there is one
#pragma once

#include <ostream>
#include <string>
#include <vector>

inline constexpr int kPrepareExitOk = 0;
inline constexpr int kPrepareExitUsage = 1;
inline constexpr int kPrepareExitFailure = 2;

// The usage text, ending with a line break.
const std::string& PrepareUsageText();

// The output prefix used without -o: path without its extension (the part
// of its file name from the last full stop on, if any).
std::string DefaultOutputPrefix(const std::string& path);

// The thread count without --threads: the processors the run may use
// (platform/parallel.h: its affinity mask, so taskset and a cpuset count),
// at most 1024.
int DefaultPrepareThreads();

class TPrepareTeam;

// Runs the command for args (without the program name).
int RunPrepareCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Runs it as one process of team (prepare/prepare_team.h): --neighbours
// is then needed (without it the run is refused with status 1). Every
// process's failure ends each process's run with status 2 and the message
// of the first process that failed. out and err of processes other than 0
// are best a sink.
int RunPrepareCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, TPrepareTeam* team);
