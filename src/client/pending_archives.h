#pragma once

#include <map>
#include <string>
#include <vector>

#include "client/browser.h"

// The archives on their way into the cache: downloading or unpacking. Each
// download has a request id of its own, by which its progress and its
// result find the archive, the folder it is unpacked into and the requests
// waiting for it. A request for an archive already on its way waits for
// that one's answer instead of downloading it again. Used on the main
// thread only.
class PendingArchives {
 public:
  // One request: the page that made it and the address its answer names.
  struct Request {
    BrowserRef page;
    std::string address;
  };

  struct Pending {
    std::string archive;  // where it is published once unpacked
    std::string staged;   // where the download stores it
    std::string folder;   // where it is unpacked
    int download = 0;     // the download's request id
    std::vector<Request> requests;  // in the order they came
  };

  // A download on its way, with the request that started it.
  void Add(Pending pending);
  // When `archive` is already on its way: one more request waits for it.
  bool Join(const std::string& archive, Request request);
  // The archive the download `download` brings; null when unknown.
  const Pending* FindDownload(int download) const;
  // `archive` has its answer: forgets it and gives the requests to answer.
  std::vector<Request> Finish(const std::string& archive);

 private:
  std::map<std::string, Pending> pending_;  // by archive
};
