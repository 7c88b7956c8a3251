#include "client/pending_archives.h"

#include <utility>

void PendingArchives::Add(const std::string& archive, Destination destination) {
  std::lock_guard<std::mutex> guard(lock_);
  Entry& entry = entries_[archive];
  entry.destination = std::move(destination);
  ++entry.downloads;
}

std::optional<PendingArchives::Destination> PendingArchives::BeginUnpack(
    const std::string& archive) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto entry = entries_.find(archive);
  if (entry == entries_.end()) return std::nullopt;
  entry->second.unpacking = true;
  return entry->second.destination;
}

void PendingArchives::EndUnpack(const std::string& archive) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto entry = entries_.find(archive);
  if (entry == entries_.end()) return;
  entry->second.unpacking = false;
  if (--entry->second.downloads <= 0) entries_.erase(entry);
}

bool PendingArchives::IsUnpacking(const std::string& archive) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto entry = entries_.find(archive);
  return entry != entries_.end() && entry->second.unpacking;
}
