/*
 * Takes each request from page to answer: Request answers at once from the cache, joins a running
 * download or starts one. A stored download goes through Unpack on the worker and back to Answer,
 * which replies to the requests that waited. The pending list is used on the main thread only and
 * so has no lock; the progress shared with the download thread has one.
 */
#include "client/courseware_preload.h"

#include <unistd.h>

#include <set>
#include <utility>

#include "client/courseware_cache.h"
#include "client/courseware_names.h"
#include "client/page_call.h"
#include "util/locations.h"
#include "util/main_thread.h"
#include "util/quor_util.h"

namespace {

// Where the local courseware server publishes the courseware directory.
const std::string localAddress = locations::CoursewareAddress();

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

CoursewarePreload::CoursewarePreload(HttpClient* client, PageCallPacers::Runner runPageCall)
    : client_(client), pacers_(std::move(runPageCall)) {
  // Swept before this object starts a download, so none of its own staged files can be hit.
  RemovePreloadLeftovers(getCoursewareDir() + "zip");
}

CoursewarePreload::~CoursewarePreload() = default;

bool CoursewarePreload::Request(const BrowserRef& page, const std::string& url, const std::string& fileName,
                                const std::string& folder) {
  if (IsRefusedCoursewareName(folder) || IsRefusedCoursewareName(fileName)) return true;
  const std::string courseware = getCoursewareDir();
  creatDir((courseware + "zip/" + folder).c_str());
  const std::string archive = courseware + "zip/" + folder + "/" + fileName;
  const std::string address = localAddress + folder;
  // Comes before the cache check, so even a stored archive gets ServerMissingCall while the
  // server's file is absent.
  if (!Exists(locations::CoursewareServerFile())) {
    pacers_.Result(page, ServerMissingCall());
    return true;
  }
  if (NamesNoFile(fileName)) {
    pacers_.Result(page, PreloadResultCall(-1, address));
    return true;
  }
  if (IsStoredArchive(archive)) {
    pacers_.Result(page, PreloadResultCall(200, address));
    return true;
  }
  // Joined by archive path, not by URL: a second request for the same archive waits for the first
  // download.
  if (pending_.Join(archive, {page, address})) return true;
  const std::string staged = StagedArchivePath(archive);
  const int download = ++last_download_;
  // Listed before the download starts, so that its callbacks find the number.
  pending_.Add({archive, staged, courseware + folder, download, {{page, address}}});
  client_->downloadFile(download, url, staged);
  return false;
}

void CoursewarePreload::OnProgress(int download, double current, double total) {
  {
    std::lock_guard<std::mutex> guard(progress_lock_);
    latest_progress_[download] = {current, total};
    // One task is posted for a burst: 10, 20 and 30 of 100 arriving before it runs send only 30 of
    // 100.
    if (progress_posted_) return;
    progress_posted_ = true;
  }
  OnMainThread([this] { SendLatestProgress(); });
}

void CoursewarePreload::OnStored(int download, int code) {
  OnMainThread([this, download, code] {
    const PendingArchives::Pending* pending = pending_.FindDownload(download);
    if (!pending) return;
    if (code == 0) {
      Unpack(*pending);
      return;
    }
    unlink(pending->staged.c_str());
    Answer(pending->archive, -1);
  });
}

void CoursewarePreload::OnFailed(int download) {
  OnMainThread([this, download] {
    if (const PendingArchives::Pending* pending = pending_.FindDownload(download)) {
      Answer(pending->archive, -1);
    }
  });
}

void CoursewarePreload::Unpack(const PendingArchives::Pending& pending) {
  // The strings are copied, as the worker must not read an entry of the main thread's list.
  unpacker_.Post([this, archive = pending.archive, staged = pending.staged,
                  folder = pending.folder] {
    creatDir(folder.c_str());
    bool whole = decompressFile(staged, folder);
    if (whole) {
      whole = PublishStagedArchive(staged, archive, folder);
    } else {
      // An error page, a damaged archive or a hostile one: never kept.
      unlink(staged.c_str());
    }
    OnMainThread([this, archive, whole] { Answer(archive, whole ? 200 : -1); });
  });
}

void CoursewarePreload::Answer(const std::string& archive, int code) {
  for (const PendingArchives::Request& request : pending_.Finish(archive)) {
    pacers_.Result(request.page, PreloadResultCall(code, request.address));
  }
}

void CoursewarePreload::SendLatestProgress() {
  std::map<int, Progress> latest;
  {
    std::lock_guard<std::mutex> guard(progress_lock_);
    latest.swap(latest_progress_);
    // Reset under the same lock as the swap, so a later progress posts a new task and none is left
    // unsent.
    progress_posted_ = false;
  }
  for (const auto& [download, progress] : latest) {
    const PendingArchives::Pending* pending = pending_.FindDownload(download);
    if (!pending) continue;
    const std::string call = PreloadProgressCall(progress.current, progress.total);
    // Once to each page, however many of its requests wait.
    std::set<BrowserRef, std::owner_less<BrowserRef>> pages;
    for (const PendingArchives::Request& request : pending->requests) {
      if (pages.insert(request.page).second) pacers_.Progress(request.page, call);
    }
  }
}

void CoursewarePreload::OnMainThread(std::function<void()> task) {
  // The flag dies with the object, after the worker's thread has ended, so an answer posted by a
  // last unpack is dropped. The test only holds if the object is destroyed on the main thread.
  PostToMainThread([alive = std::weak_ptr<bool>(alive_), task = std::move(task)] {
    if (!alive.expired()) task();
  });
}
