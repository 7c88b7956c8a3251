#include <unistd.h>

#include <utility>

#include "client/courseware_names.h"
#include "client/page_call.h"
#include "client/simple_handler.h"
#include "util/main_thread.h"
#include "util/quor_util.h"

namespace {

// Where the local courseware server publishes the courseware directory.
const char localAddress[] = "http://127.0.0.1:35217/";

constexpr int kPreloadRequestId = 1;

// Runs `code` in the main frame of the oldest live browser. WebKit is used
// on the main thread only, so a call from another thread is posted there,
// after the calls posted before it; the browser is chosen when it runs.
void RunPageCall(std::string code) {
  if (!CurrentlyOnMainThread()) {
    PostToMainThread([code = std::move(code)]() mutable { RunPageCall(std::move(code)); });
    return;
  }
  SimpleHandler* handler = SimpleHandler::GetInstance();
  if (!handler || handler->browsers_.empty()) return;
  webkit_web_view_evaluate_javascript(handler->browsers_.front().get(), code.c_str(), -1, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

bool SimpleHandler::PreloadCourseware(const std::string& url, const std::string& fileName,
                                      const std::string& folder) {
  if (IsRefusedCoursewareName(folder) || IsRefusedCoursewareName(fileName)) return true;
  courseware_folder_ = folder;
  const std::string courseware = getCoursewareDir();
  creatDir((courseware + "zip/" + folder).c_str());
  const std::string archive = courseware + "zip/" + folder + "/" + fileName;
  // An archive still being unpacked is not ready to be served yet.
  const bool stored = Exists(archive) && !pending_archives_.IsUnpacking(archive);
  const std::string address = localAddress + folder;
  if (!Exists(GetExeDir() + "/../lib/coursehost-linux")) {
    RunPageCall(ServerMissingCall());
    return true;
  }
  if (stored) {
    RunPageCall(PreloadResultCall(200, address));
    return true;
  }
  if (!http_client_) return true;
  pending_archives_.Add(archive, {courseware + folder, address});
  http_client_->downloadFile(kPreloadRequestId, url, archive);
  return false;
}

void SimpleHandler::onHttpProgress(int /*requestId*/, double current, double total) {
  RunPageCall(PreloadProgressCall(current, total));
}

// Unpacks on the engine's callback thread: while it runs no other download
// can be moved into place, so an archive found unusable here is removed
// before anything can replace it.
void SimpleHandler::onHttpResult(int code, const HttpResult& result) {
  const std::string archive = result.downFileLocation;
  const auto destination = pending_archives_.BeginUnpack(archive);
  if (!destination) return;
  creatDir(destination->folder.c_str());
  const bool unpacked = decompressFile(archive, destination->folder);
  // An error page, a damaged archive or none at all: removed, so that a
  // later request downloads again instead of being told it is there.
  if (!unpacked) unlink(archive.c_str());
  RunPageCall(PreloadResultCall(code == 0 && unpacked ? 200 : -1, destination->address));
  pending_archives_.EndUnpack(archive);
}

void SimpleHandler::onHttpFailure(const HttpResult& result) {
  const auto destination = pending_archives_.BeginUnpack(result.downFileLocation);
  if (!destination) return;
  RunPageCall(PreloadResultCall(-1, destination->address));
  pending_archives_.EndUnpack(result.downFileLocation);
}
