#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What one unpack did.
struct UnpackSummary {
  bool complete = false;  // every entry was handled
  size_t written = 0;     // entries written: files, and directories made
  size_t skipped = 0;     // entries left as they were: up to date on disk,
                          // directories already there, links, devices and
                          // sockets (never created), earlier twins of a name
  uint64_t bytes = 0;     // file data written, also into files a failure removed
  double seconds = 0;
  std::string failure;    // why it is not complete; empty when it is
};

// Unpacks the zip `archive` into the existing directory `dir`, keeping the
// update rule of `unzip -u`: a file entry is written when it is missing on
// disk or newer than the file there, and takes the entry's modification
// time; a file as new or newer, and everything the archive does not name,
// stay as they are.
//
// First every header is read (libarchive's seekable zip reader: the
// entries of the central directory) and nothing is written unless all is
// sound: a name that is absolute or has a ".." segment ('\' counting as a
// separator), two entries that make one path both a file and a directory,
// or declared sizes that would leave less than 512 MiB free on the file
// system of `dir` fail the unpack. Links, devices and sockets are skipped
// with a log line; a hard link cannot be expressed in a zip libarchive
// reads, and libarchive reads a FIFO entry as a plain file.
//
// Nothing is ever written outside `dir`: no link under it is followed
// (one on the way is replaced by a directory, one at a file's name by the
// file), files get mode 0644 and directories 0755 exactly, whatever the
// archive or the umask says. Each file is written under a temporary name
// beside its final one (unpack_rules::kTemporaryPrefix) and renamed into
// place once complete, with its time and mode; an entry whose data grows
// past its declared size fails the unpack at once. Temporary files of an
// earlier, interrupted unpack are removed first, those of a failed one
// before it returns: an unpack of the same archive repairs an interrupted
// one. Only one unpack may work on `dir` at a time.
//
// The files are spread over up to four threads, each with its own reader.
UnpackSummary UnpackArchive(const std::string& archive, const std::string& dir);
