#pragma once

#include <string>

#include "http/httpclient.h"

// The download client on libcurl. All engines of a process share one task
// sink, and with it one receiver: the one registered last through any engine.
// Each transfer runs on a thread of its own; callbacks of all transfers reach
// the receiver one at a time, never on the thread that started them.
class HttpClientLinux : public HttpClient {
 public:
  HttpClientLinux();
  // Detaches the receiver and forgets all running transfers of the process:
  // they go on but report nothing and store nothing. Once it returns, no
  // callback is running or will come.
  ~HttpClientLinux() override;
  // Once it returns, the previous receiver is not called any more.
  void registerHandler(HttpClientHandle* handler) override;
  // Only http and https addresses start a transfer; anything else is
  // ignored without a callback. Never waits for a running callback.
  int downloadFile(int requestId, const std::string& url,
                   const std::string& downFileLocation) override;
  int cancel(int requestId) override;
  // Does nothing: running transfers go on and report as usual.
  int clear() override;

  // Whether a running transfer of the process carries `requestId`.
  bool hasTask(int requestId) const;
};
