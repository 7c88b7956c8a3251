#pragma once

#include <string>

#include "http/httpclient.h"

// The download client on libcurl. All engines of a process share one task
// sink, and with it one receiver (the one registered last through any
// engine) and one line of transfers: at most four run at once, each on one
// of a few worker threads, and later ones wait and start in the order they
// were asked for. Callbacks of all transfers reach the receiver one at a
// time, on a worker, never on the thread that asked for the transfer.
class HttpClientLinux : public HttpClient {
 public:
  HttpClientLinux();
  // Detaches the receiver and forgets all transfers of the process: waiting
  // ones never start, running ones are stopped; none reports or stores
  // anything any more. Once it returns, no callback is running or will come.
  ~HttpClientLinux() override;
  // Once it returns, the previous receiver is not called any more.
  void registerHandler(HttpClientHandle* handler) override;
  // Queues the transfer and returns at once, never waiting for a running
  // callback or transfer. An address that is not http or https fails the
  // transfer without a connection.
  int downloadFile(int requestId, const std::string& url,
                   const std::string& downFileLocation) override;
  // Stops the oldest waiting or running transfer carrying `requestId` that
  // is not stopping already; it ends silently.
  int cancel(int requestId) override;
  // Does nothing: transfers go on and report as usual.
  int clear() override;

  // Whether a waiting or running transfer of the process carries
  // `requestId`. A transfer runs until its last callback has returned.
  bool hasTask(int requestId) const;
};
