#include "http/httpclientimpllinux.h"

#include "http/task_sink.h"

HttpClientLinux::HttpClientLinux() : task_sink_(HttpClientTaskSink::create()) {}

HttpClientLinux::~HttpClientLinux() {
  // Forget first, then wait for a running callback: after that nothing of
  // an old transfer can be moved or reported.
  task_sink_->forgetAll();
  task_sink_->setDelegate(nullptr);
}

void HttpClientLinux::registerHandler(HttpClientHandle* handler) {
  task_sink_->setDelegate(handler);
  HttpClient::registerHandler(handler);
}

int HttpClientLinux::downloadFile(int requestId, const std::string& url,
                                  const std::string& downFileLocation) {
  task_sink_->addTask(requestId, url, downFileLocation);
  return 0;
}

int HttpClientLinux::cancel(int requestId) { return task_sink_->cancel(requestId); }

int HttpClientLinux::clear() { return 0; }

bool HttpClientLinux::hasTask(int requestId) const { return task_sink_->hasTask(requestId); }
