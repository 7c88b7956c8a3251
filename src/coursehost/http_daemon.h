#pragma once

#include <microhttpd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "coursehost/daemon_log.h"
#include "coursehost/header_deadlines.h"
#include "coursehost/request_handler.h"

namespace coursehost {

// libmicrohttpd on 127.0.0.1 only, with one epoll worker per core, taking
// up to `connection_cap` connections. A request's headers are due within
// 10 s, and a connection that goes quiet for 30 s is closed.
class HttpDaemon {
 public:
  // nullptr (and a reason) when the port cannot be bound.
  static std::unique_ptr<HttpDaemon> Start(uint16_t port, unsigned connection_cap,
                                           RequestHandler& handler, std::string* error);
  ~HttpDaemon();  // closes every connection and joins the workers
  HttpDaemon(const HttpDaemon&) = delete;
  HttpDaemon& operator=(const HttpDaemon&) = delete;

 private:
  explicit HttpDaemon(RequestHandler& handler);
  static MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url,
                           const char* method, const char* version, const char* upload_data,
                           size_t* upload_data_size, void** request_state);
  static void OnConnection(void* cls, MHD_Connection* connection, void** socket_context,
                           MHD_ConnectionNotificationCode event);
  static void OnRequestEnded(void* cls, MHD_Connection* connection, void** request_state,
                             MHD_RequestTerminationCode how);

  RequestHandler& handler_;
  DaemonLog log_;
  HeaderDeadlines deadlines_;
  MHD_Daemon* daemon_ = nullptr;
};

}  // namespace coursehost
