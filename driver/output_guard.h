// Keeps a run from writing over one of its own input files.
//
// The outputs are named after the source data path, so a source data file
// called ratings.xml, or a similarity file that is a link to ratings.html,
// would be replaced by the run's output before anyone noticed.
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
