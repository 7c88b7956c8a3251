#pragma once

#include <microhttpd.h>

#include <string_view>

#include "coursehost/confined_root.h"

namespace coursehost {

// Answers GET and HEAD with the files below the root, read from their
// descriptors as the connections take them.
class RequestHandler {
 public:
  explicit RequestHandler(ConfinedRoot root);
  ~RequestHandler();
  RequestHandler(const RequestHandler&) = delete;
  RequestHandler& operator=(const RequestHandler&) = delete;

  // libmicrohttpd's access handler; `cls` is the RequestHandler.
  static MHD_Result Dispatch(void* cls, MHD_Connection* connection, const char* url,
                             const char* method, const char* version, const char* upload_data,
                             size_t* upload_data_size, void** request_state);

 private:
  MHD_Result Handle(MHD_Connection* connection, const char* url) const;
  MHD_Result ServeFile(MHD_Connection* connection, OpenedFile file, std::string_view name) const;

  ConfinedRoot root_;
  // Shared by every request that gets them: built once, never copied.
  MHD_Response* not_found_;
  MHD_Response* method_not_allowed_;
};

}  // namespace coursehost
