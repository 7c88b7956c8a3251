#include "client/simple_handler.h"

#include "util/main_thread.h"

bool SimpleHandler::PreloadCourseware(const std::string& url, const std::string& fileName,
                                      const std::string& folder) {
  return preload_->Request(url, fileName, folder);
}

void SimpleHandler::onHttpProgress(int /*requestId*/, double current, double total) {
  preload_->OnProgress(current, total);
}

void SimpleHandler::onHttpResult(int code, const HttpResult& result) {
  preload_->OnStored(code, result.downFileLocation);
}

void SimpleHandler::onHttpFailure(const HttpResult& result) {
  preload_->OnFailed(result.downFileLocation);
}

void SimpleHandler::RunPreloadPageCall(const std::string& code, std::function<void()> done) {
  const BrowserHandle page = OldestPage();
  if (!page) {
    PostToMainThread(std::move(done));
    return;
  }
  page->RunScript(code, std::move(done));
}
