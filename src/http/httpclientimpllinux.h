#pragma once

#include <memory>
#include <string>

#include "http/httpclient.h"

class HttpClientTaskSink;

// The download client on libcurl. Each engine has a task sink of its own,
// and with it its own receiver and its own line of transfers: at most four
// run at once, each on one of the engine's worker threads, and later ones
// wait and start in the order they were asked for. Callbacks of an engine's
// transfers reach its receiver one at a time, on a worker, never on the
// thread that asked for the transfer; those of two engines may come at the
// same time.
class HttpClientLinux : public HttpClient {
 public:
  HttpClientLinux();
  // Detaches the receiver and forgets this engine's transfers: waiting ones
  // never start, running ones are stopped; none reports or stores anything
  // any more. Once it returns, no callback of this engine is running or
  // will come. Other engines and their transfers go on.
  ~HttpClientLinux() override;
  HttpClientLinux(const HttpClientLinux&) = delete;
  HttpClientLinux& operator=(const HttpClientLinux&) = delete;
  // Once it returns, the previous receiver is not called any more.
  void registerHandler(HttpClientHandle* handler) override;
  // Queues the transfer and returns at once, never waiting for a running
  // callback or transfer. An address that is not http or https fails the
  // transfer without a connection.
  int downloadFile(int requestId, const std::string& url,
                   const std::string& downFileLocation) override;
  // Stops the oldest waiting or running transfer of this engine carrying
  // `requestId` that is not stopping already; it ends silently.
  int cancel(int requestId) override;
  // Does nothing: transfers go on and report as usual.
  int clear() override;

  // Whether a waiting or running transfer of this engine carries
  // `requestId`. A transfer runs until its last callback has returned.
  bool hasTask(int requestId) const;

 private:
  // Shared with the engine's workers, which may outlive the engine.
  const std::shared_ptr<HttpClientTaskSink> task_sink_;
};
