#include "client/simple_handler.h"

#include "util/main_thread.h"

namespace {

void OnPageCallDone(GObject* view, GAsyncResult* result, gpointer data) {
  // Whether the page had the function is the page's business.
  g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  const std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
  (*done)();
}

}  // namespace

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
  if (browsers_.empty()) {
    PostToMainThread(std::move(done));
    return;
  }
  webkit_web_view_evaluate_javascript(browsers_.front().get(), code.c_str(), -1, nullptr, nullptr,
                                      nullptr, OnPageCallDone,
                                      new std::function<void()>(std::move(done)));
}
