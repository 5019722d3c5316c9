// The nodeloom run: from six command-line arguments to the GraphXML
// document, the viewer page and the viewer properties beside the source data
// file.
//
// RunNodeloom is the whole program; main only hands it the command line, and
// the tests call it in-process as well. Everything it says goes to the
// console (platform/console.h), that is to the standard error stream:
//
//   - a rule line of 70 '=', the toolkit's banner for "Nodeloom", the rule
//     line again and an empty line;
//   - with other than six arguments, the usage text and the closing message
//     "Nodeloom unsuccessfully imcompleted the task.", and status 1;
//   - otherwise the eight phases, each with its numbered heading:
//       (1/8) read the three matrices, prune the similarities to the
//             neighbour size and select the nodes;
//       (2/8) the document's style block;
//       (3/8)-(7/8) users' nodes, items' nodes, edges among users, edges
//             among items, edges between users and items, each with a
//             progress field that counts to 100.00%;
//       (8/8) save the document, the page and the properties (atomically,
//             in this order), listing the document's and the page's paths;
//     then "Nodeloom successfully completed making a graph." and status 0.
//
// The output paths are the source data path with the extensions ".xml",
// ".html" and ".prop". A run refuses, before its first phase, a source data
// path that names no regular file, outputs that would write over one of its
// inputs, and outputs that cannot be saved (a folder, a missing folder)
// (driver/output_guard.h).
//
// Any failure ends the run where it happens: the console gets a fresh line if
// a progress field is open, then "nodeloom: error: " and the failure's message
// on a line of its own, and the status is 2. Files saved earlier in phase 8
// stay; the file being saved keeps its earlier content, or stays absent.
#pragma once

// Exit statuses of a run.
inline constexpr int kStatusCompleted = 0;
inline constexpr int kStatusUsage = 1;
inline constexpr int kStatusFailed = 2;

// Runs nodeloom on argv[1] .. argv[argc - 1] (argv[0] is the program name,
// which the usage text does not use) and returns the exit status. Throws
// nothing: every failure becomes the error line and status 2. Whatever the
// outcome, the shared toolkit's debug log is saved last (SaveDebugLog,
// toolkit/TZelkToolkit.h); nothing in the run adds a line to it, so a run
// writes no debug.txt of its own.
int RunNodeloom(int argc, const char* const* argv);
