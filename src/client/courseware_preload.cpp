#include "client/courseware_preload.h"

#include <unistd.h>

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

constexpr int kPreloadRequestId = 1;

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

CoursewarePreload::CoursewarePreload(HttpClient* client, PageCallPacer::Runner runPageCall)
    : client_(client), pacer_(std::move(runPageCall)) {
  RemovePreloadLeftovers(getCoursewareDir() + "zip");
}

CoursewarePreload::~CoursewarePreload() = default;

bool CoursewarePreload::Request(const std::string& url, const std::string& fileName,
                                const std::string& folder) {
  if (IsRefusedCoursewareName(folder) || IsRefusedCoursewareName(fileName)) return true;
  const std::string courseware = getCoursewareDir();
  creatDir((courseware + "zip/" + folder).c_str());
  const std::string archive = courseware + "zip/" + folder + "/" + fileName;
  const std::string address = localAddress + folder;
  if (!Exists(locations::CoursewareServerFile())) {
    pacer_.Result(ServerMissingCall());
    return true;
  }
  if (NamesNoFile(fileName)) {
    pacer_.Result(PreloadResultCall(-1, address));
    return true;
  }
  if (IsStoredArchive(archive)) {
    pacer_.Result(PreloadResultCall(200, address));
    return true;
  }
  if (pending_.Join(archive, address)) return true;
  const std::string staged = StagedArchivePath(archive);
  pending_.Add(archive, staged, courseware + folder, address);
  client_->downloadFile(kPreloadRequestId, url, staged);
  return false;
}

void CoursewarePreload::OnProgress(double current, double total) {
  {
    std::lock_guard<std::mutex> guard(progress_lock_);
    current_ = current;
    total_ = total;
    if (progress_posted_) return;
    progress_posted_ = true;
  }
  OnMainThread([this] { SendLatestProgress(); });
}

void CoursewarePreload::OnStored(int code, const std::string& staged) {
  OnMainThread([this, code, staged] {
    const PendingArchives::Pending* pending = pending_.FindStaged(staged);
    if (!pending) return;
    if (code == 0) {
      Unpack(*pending);
      return;
    }
    unlink(staged.c_str());
    Answer(pending->archive, -1);
  });
}

void CoursewarePreload::OnFailed(const std::string& staged) {
  OnMainThread([this, staged] {
    if (const PendingArchives::Pending* pending = pending_.FindStaged(staged)) {
      Answer(pending->archive, -1);
    }
  });
}

void CoursewarePreload::Unpack(const PendingArchives::Pending& pending) {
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
  for (const std::string& address : pending_.Finish(archive)) {
    pacer_.Result(PreloadResultCall(code, address));
  }
}

void CoursewarePreload::SendLatestProgress() {
  double current, total;
  {
    std::lock_guard<std::mutex> guard(progress_lock_);
    current = current_;
    total = total_;
    progress_posted_ = false;
  }
  pacer_.Progress(PreloadProgressCall(current, total));
}

void CoursewarePreload::OnMainThread(std::function<void()> task) {
  PostToMainThread([alive = std::weak_ptr<bool>(alive_), task = std::move(task)] {
    if (!alive.expired()) task();
  });
}
