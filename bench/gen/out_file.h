// A file written under a temporary name ("PATH.part") and renamed into place
// when complete, so that an interrupted run of a generator never leaves a
// file that looks whole.
//
//   TOutFile out("data/ratings.csv");
//   out.Write("userId,movieId,rating,timestamp\n");
//   out.Close();  // renames data/ratings.csv.part to data/ratings.csv
//
// A TOutFile destroyed without Close removes its temporary file.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace nodeloom::gen {

class TOutFile {
 public:
  // Creates PATH.part. Throws EGenError ("cannot create PATH: reason").
  explicit TOutFile(const std::string& finalPath);
  ~TOutFile();
  TOutFile(const TOutFile&) = delete;
  TOutFile& operator=(const TOutFile&) = delete;

  // Appends text. Throws EGenError ("cannot write PATH: reason").
  void Write(std::string_view text);

  // Flushes, closes and renames the file into place. Throws EGenError
  // naming the path when either fails; the temporary file is removed then.
  void Close();

 private:
  [[noreturn]] void Fail(const char* what, int error) const;

  std::string path;      // final name
  std::string partPath;  // name while being written
  std::FILE* file;       // open while writing, nullptr after Close
};

}  // namespace nodeloom::gen
