/*
 * Keeps one entry per archive on its way, keyed by its published path. Join has to be tried before
 * Add, because Add replaces an existing entry together with the requests waiting in it.
 */
#include "client/pending_archives.h"

#include <utility>

void PendingArchives::Add(Pending pending) {
  // The key is copied out first, as `pending` itself is moved from below.
  std::string archive = pending.archive;
  pending_[std::move(archive)] = std::move(pending);
}

bool PendingArchives::Join(const std::string& archive, Request request) {
  const auto found = pending_.find(archive);
  if (found == pending_.end()) return false;
  found->second.requests.push_back(std::move(request));
  return true;
}

const PendingArchives::Pending* PendingArchives::FindDownload(int download) const {
  for (const auto& [archive, pending] : pending_) {
    if (pending.download == download) return &pending;
  }
  return nullptr;
}

std::vector<PendingArchives::Request> PendingArchives::Finish(const std::string& archive) {
  const auto found = pending_.find(archive);
  if (found == pending_.end()) return {};
  // Taken out before the erase destroys the entry that holds them.
  std::vector<Request> requests = std::move(found->second.requests);
  pending_.erase(found);
  return requests;
}
