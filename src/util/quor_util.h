#pragma once

#include <string>

// Where things are is defined in util/locations.h; these are the names the
// rest of the client has always used for a few of them.

// locations::ExecutableDirectory().
std::string GetExeDir();

// locations::UserDataDirectory(), created (mode 700) when missing.
std::string GetLibraryDirectory();

// locations::CoursewareDirectory(); it and the data folder above it are
// created (mode 700) on each call.
std::string getCoursewareDir();

// Creates `path` and its missing parents (mode 750). 0 for a null path, -1
// when a parent could not be made, else the result of the last mkdir.
int creatDir(const char* path);

// A value of the bundle's share/Info.ini, group [Info]; empty when absent.
std::string getValue(const std::string& key);

// Hands `url` to xdg-open as its single argument and waits for it at most
// 3 s; an opener still running then goes on on its own.
void OpenUrl(std::string url);

// Unpacks the zip `archivePath` into the existing directory `targetDir`
// in this process (UnpackArchive, util/archive_unpack.h): entries missing
// there or newer than the file there are written, nothing lands outside
// `targetDir`, links and devices are not created. Logs one line with what
// it did. True when every entry was handled; false when there was no
// archive, it was damaged, no zip at all, refused (a name leaving the
// folder, too big for the free space) or an entry could not be written.
// A later call with the same archive completes an interrupted one.
bool decompressFile(std::string archivePath, std::string targetDir);

// Ends the process at once with `status`: output is flushed, but no
// tear-down and no static destructors run.
[[noreturn]] void ExitImmediately(int status);
