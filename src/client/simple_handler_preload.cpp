/*
 * Passes page requests and HTTP callbacks on to the preload, and runs the script calls it sends
 * back.
 */
#include "client/simple_handler.h"

#include "util/main_thread.h"

bool SimpleHandler::PreloadCourseware(const BrowserHandle& browser, const std::string& url,
                                      const std::string& fileName, const std::string& folder) {
  return preload_->Request(browser, url, fileName, folder);
}

void SimpleHandler::onHttpProgress(int requestId, double current, double total) {
  preload_->OnProgress(requestId, current, total);
}

// The request id travels inside the result, while the code comes as an argument of its own.
void SimpleHandler::onHttpResult(int code, const HttpResult& result) { preload_->OnStored(result.requestId, code); }

void SimpleHandler::onHttpFailure(const HttpResult& result) { preload_->OnFailed(result.requestId); }

void SimpleHandler::RunPreloadPageCall(const BrowserRef& asker, const std::string& code,
                                       std::function<void()> done) {
  BrowserHandle page = StillOpen(asker);
  if (!page) page = OldestPage();
  if (!page) {
    // With no page left the callback must still run, or a pacer waiting on it would stay in
    // flight. It is posted because a runner may not call it from inside the call.
    PostToMainThread(std::move(done));
    return;
  }
  page->RunScript(code, std::move(done));
}
