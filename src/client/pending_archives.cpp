#include "client/pending_archives.h"

void PendingArchives::Add(const std::string& archive, const std::string& staged,
                          const std::string& folder, const std::string& address) {
  pending_[archive] = Pending{archive, staged, folder, {address}};
}

bool PendingArchives::Join(const std::string& archive, const std::string& address) {
  const auto found = pending_.find(archive);
  if (found == pending_.end()) return false;
  found->second.addresses.push_back(address);
  return true;
}

const PendingArchives::Pending* PendingArchives::FindStaged(const std::string& staged) const {
  for (const auto& [archive, pending] : pending_) {
    if (pending.staged == staged) return &pending;
  }
  return nullptr;
}

std::vector<std::string> PendingArchives::Finish(const std::string& archive) {
  const auto found = pending_.find(archive);
  if (found == pending_.end()) return {};
  std::vector<std::string> addresses = std::move(found->second.addresses);
  pending_.erase(found);
  return addresses;
}
