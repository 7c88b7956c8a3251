#pragma once

#include <string>

// What a finished download hands to the receiver; valid only during the call.
struct HttpResult {
  int requestId = 0;
  std::string type;   // "download"
  std::string downFileLocation;
};

// Receiver of a download client's callbacks. The client holds it by plain
// pointer and never deletes it.
class HttpClientHandle {
 public:
  // code 0: the answer arrived in full and was stored; -1: the transfer
  // reported an error after the content had arrived.
  virtual void onHttpResult(int code, const HttpResult& result) = 0;
  // total is -1 when the server announced no size.
  virtual void onHttpProgress(int requestId, double current, double total) = 0;
  // The transfer ended and nothing was stored at `downFileLocation`: it
  // could not start, was refused, cut or stalled, the server's final answer
  // was not a 2xx status, or the content could not be written or moved into
  // place. Each transfer ends in exactly one onHttpResult or onHttpFailure,
  // except one stopped by cancel() or forgotten by the engine's destruction,
  // which ends silently.
  virtual void onHttpFailure(const HttpResult& result) = 0;
  virtual ~HttpClientHandle() = default;
};

// Starts file downloads tagged with caller-chosen request ids and reports
// them to one receiver. Callbacks arrive on an engine thread, one at a time;
// a receiver must not call the client from inside a callback.
class HttpClient {
 public:
  virtual ~HttpClient();
  // Replaces the receiver of all later callbacks; null detaches it.
  virtual void registerHandler(HttpClientHandle* handler);
  // Asks for one asynchronous GET of `url` into `downFileLocation` (whose
  // directory must exist) and returns 0 at once.
  virtual int downloadFile(int requestId, const std::string& url,
                           const std::string& downFileLocation) = 0;
  // Stops one waiting or running transfer carrying `requestId`, without a
  // result or failure.
  virtual int cancel(int requestId) = 0;
  virtual int clear() = 0;

 protected:
  HttpClientHandle* receiver_ = nullptr;
};

// A new engine of this platform; the caller owns it. Never null.
HttpClient* HttpCreateInstance();
