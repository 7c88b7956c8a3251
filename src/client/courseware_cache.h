#pragma once

#include <string>

// How the courseware cache keeps archives that are not whole yet. An archive
// counts as preloaded only once it lies under its own name, and it gets that
// name only after its unpack has completed: until then it waits, downloaded,
// under a hidden staged name in the same directory. A crash at any point
// leaves at most hidden files, and the next request downloads again.

// A staged name for `archive`, unique within this process.
std::string StagedArchivePath(const std::string& archive);

// Whether `path` holds a stored archive: a regular file, not a link.
bool IsStoredArchive(const std::string& path);

// Whether a page's file name names no file at all ("", ".", or ending in
// "/" or "/."), so that no archive could ever be stored under it.
bool NamesNoFile(const std::string& fileName);

// Gives the unpacked staged archive its own name, durably: what was unpacked
// into `folder` reaches the disk first, so that after a power loss an archive
// under its own name always stands for a whole folder. False when it could
// not be moved; the staged file is then removed.
bool PublishStagedArchive(const std::string& staged, const std::string& archive,
                          const std::string& folder);

// Removes what unfinished preloads left below `directory` (the archive
// folders): staged archives and partial downloads. Links are not followed.
void RemovePreloadLeftovers(const std::string& directory);
