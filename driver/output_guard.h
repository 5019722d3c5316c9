// Keeps a run from writing where it must not, checked before the first
// phase: over one of its own input files, beside a source data path that is
// no file, or to an output path that cannot be saved.
//
// The outputs are named after the source data path, so a source data file
// called ratings.xml, or a similarity file that is a link to ratings.html,
// would be replaced by the run's output before anyone noticed; and a source
// data path such as /dev/stdin would put them into /dev.
#pragma once

#include "driver/arguments.h"

// Compares each of the three output paths (XML, page, properties, in this
// order) with each of the three input paths (source data, users'
// similarities, items' similarities, in this order) by the rule every
// program shares (RefuseOutputsThatAreInputs in platform/file_io.h): throws
// Exception "The output file \"<output>\" would overwrite the input file
// \"<input>\"." for the first pair that is the same existing file. A missing
// input is reported later, when it is read.
void RefuseToOverwriteInputs(const TRunArguments& run);

// Throws Exception "The source data path \"<path>\" names <a kind>, not a
// regular file; the outputs are named after it." when the source data path,
// after links, names an existing file that is not a regular file (a FIFO, a
// character or block device, a folder, a socket), and "The source data path
// \"<path>\" leads through <link>, a link to a file a process holds open, not
// to a regular file; the outputs are named after it." when its links pass
// through one of a /proc/PID/fd folder (/dev/stdin, /dev/fd/N), even to a
// regular file. A path that does not exist is reported later, when it is
// read. The similarity files may be pipes.
void RequireRegularSourceData(const TRunArguments& run);

// Checks the three output paths in order with RequireSavable
// (platform/file_io.h): an output that is a folder, or whose folder does not
// exist, fails before anything is computed, with the error its save would
// give.
void RequireSavableOutputs(const TRunArguments& run);
