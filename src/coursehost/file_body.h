#pragma once

#include <microhttpd.h>

#include <cstdint>

#include "coursehost/unique_fd.h"

namespace coursehost {

// A response whose body is `length` bytes of `file` from `offset`, read
// with pread() as the connection takes them. A file that ends early (cut
// short while it is sent) ends the response at once: libmicrohttpd closes
// the connection, and the client sees a body shorter than announced.
// (libmicrohttpd's own file responses use sendfile(), which reports such an
// end as "nothing sent yet", so the connection would wait for data that
// never comes until its idle timeout.) Null when out of memory.
MHD_Response* CreateFileResponse(UniqueFd file, uint64_t offset, uint64_t length);

}  // namespace coursehost
