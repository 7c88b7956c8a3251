#pragma once

#include <microhttpd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "coursehost/request_handler.h"

namespace coursehost {

// libmicrohttpd on 127.0.0.1 only, with one epoll worker per core.
class HttpDaemon {
 public:
  // nullptr (and a reason) when the port cannot be bound.
  static std::unique_ptr<HttpDaemon> Start(uint16_t port, RequestHandler& handler,
                                           std::string* error);
  ~HttpDaemon();  // closes every connection and joins the workers
  HttpDaemon(const HttpDaemon&) = delete;
  HttpDaemon& operator=(const HttpDaemon&) = delete;

 private:
  explicit HttpDaemon(MHD_Daemon* daemon) : daemon_(daemon) {}

  MHD_Daemon* daemon_;
};

}  // namespace coursehost
