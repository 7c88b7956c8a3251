#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "client/page_call_pacer.h"
#include "client/pending_archives.h"
#include "http/httpclient.h"
#include "util/serial_worker.h"

// Courseware preload: downloads an archive once, unpacks it into the
// courseware cache and tells the page its address on the local server, with
// progress on the way. Every request gets one answer, 200 or -1. Engine
// neutral: the page is reached only through the runner it is handed.
//
// Requests come on the main thread; the download client's callbacks on its
// own thread, from which they are handed to the main thread at once.
// Unpacking runs on a thread of its own, one archive after the other, so the
// main thread never waits behind it.
class CoursewarePreload {
 public:
  CoursewarePreload(HttpClient* client, PageCallPacer::Runner runPageCall);
  // Lets a running unpack end; anything not yet unpacked is downloaded again
  // by a later request.
  ~CoursewarePreload();
  CoursewarePreload(const CoursewarePreload&) = delete;
  CoursewarePreload& operator=(const CoursewarePreload&) = delete;

  // False exactly when a download was started.
  bool Request(const std::string& url, const std::string& fileName, const std::string& folder);

  // From the download client's thread.
  void OnProgress(double current, double total);
  void OnStored(int code, const std::string& staged);
  void OnFailed(const std::string& staged);

 private:
  void Unpack(const PendingArchives::Pending& pending);
  void Answer(const std::string& archive, int code);
  void SendLatestProgress();
  // Runs `task` on the main thread unless this object is gone by then.
  void OnMainThread(std::function<void()> task);

  HttpClient* client_;
  PageCallPacer pacer_;
  PendingArchives pending_;

  std::mutex progress_lock_;
  double current_ = 0;
  double total_ = 0;
  bool progress_posted_ = false;

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  SerialWorker unpacker_;  // last: its thread ends before the rest goes
};
