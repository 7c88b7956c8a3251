#pragma once

#include <string>

// Making what was written durable, for files that must survive a power loss.

// Makes the names in `directory` (a rename into it, say) durable.
void SyncDirectory(const std::string& directory);

// Makes everything written on the file system that holds `directory`
// durable: far cheaper than one sync for each of many files.
void SyncFileSystemOf(const std::string& directory);
