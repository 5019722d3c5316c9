// One nodeloom-prepare run at a time on an output prefix.
//
// Two runs writing the same PREFIX-*.csv at once would each put its three
// files in place one after the other, and could leave one run's users'
// file beside the other's items' file. So a run holds PREFIX.lock, a file
// beside the outputs locked with flock(2), from before it reads its input
// until its last output is in place; a second run waits for it (or, asked
// not to wait, fails at once). The file is removed when the lock is given
// up; one left by a run that was killed holds no lock and is taken over.
//
//   const TPrefixLock lock("out/ratings", /*noWait=*/false, &std::cerr);
//   ... read, compute, write and commit the three files ...
#pragma once

#include <ostream>
#include <string>

class TPrefixLock {
 public:
  // The path of the lock of prefix: "<prefix>.lock".
  static std::string PathOf(const std::string& prefix);

  // Takes the lock of prefix. When another run holds it: with noWait,
  // throws Exception "another run is writing <prefix>-*.csv (it holds
  // <prefix>.lock); run again once it is done, or leave out --no-wait to
  // wait for it"; otherwise writes "nodeloom-prepare: waiting for another
  // run writing <prefix>-*.csv (<prefix>.lock)" and a line break on *notes
  // (unless notes is null) and waits. Throws EFileError "Cannot create file
  // \"<prefix>.lock\": <reason>" or "Cannot lock file ...: <reason>" when
  // the lock cannot be made.
  TPrefixLock(const std::string& prefix, bool noWait, std::ostream* notes);

  // Removes the lock file and releases the lock. Never throws.
  ~TPrefixLock();

  TPrefixLock(const TPrefixLock&) = delete;
  TPrefixLock& operator=(const TPrefixLock&) = delete;

 private:
  std::string path;     // the lock file
  int descriptor = -1;  // open and locked descriptor of it
};
