#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "client/page_call_pacer.h"
#include "client/pending_archives.h"
#include "http/httpclient.h"
#include "util/serial_worker.h"

// Courseware preload: downloads an archive once, unpacks it into the
// courseware cache and tells the page its address on the local server, with
// progress on the way. Every request gets one answer, 200 or -1, and the
// progress of the download it waits for: in the page that made it, which
// the runner it is handed reaches. Engine neutral.
//
// Requests come on the main thread; the download client's callbacks on its
// own thread, from which they are handed to the main thread at once.
// Unpacking runs on a thread of its own, one archive after the other, so the
// main thread never waits behind it.
class CoursewarePreload {
 public:
  CoursewarePreload(HttpClient* client, PageCallPacers::Runner runPageCall);
  // Lets a running unpack end; anything not yet unpacked is downloaded again
  // by a later request.
  ~CoursewarePreload();
  CoursewarePreload(const CoursewarePreload&) = delete;
  CoursewarePreload& operator=(const CoursewarePreload&) = delete;

  // A request of the page `page`. False exactly when a download was
  // started.
  bool Request(const BrowserRef& page, const std::string& url, const std::string& fileName,
               const std::string& folder);

  // From the download client's thread, for the download `download`.
  void OnProgress(int download, double current, double total);
  void OnStored(int download, int code);
  void OnFailed(int download);

 private:
  struct Progress {
    double current = 0;
    double total = 0;
  };

  void Unpack(const PendingArchives::Pending& pending);
  void Answer(const std::string& archive, int code);
  void SendLatestProgress();
  // Runs `task` on the main thread unless this object is gone by then.
  void OnMainThread(std::function<void()> task);

  HttpClient* client_;
  PageCallPacers pacers_;
  PendingArchives pending_;
  int last_download_ = 0;

  std::mutex progress_lock_;
  std::map<int, Progress> latest_progress_;  // by download, not yet sent
  bool progress_posted_ = false;

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  SerialWorker unpacker_;  // last: its thread ends before the rest goes
};
