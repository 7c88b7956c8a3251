#include "coursehost/file_body.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>

namespace coursehost {

namespace {

// What one call reads: large enough for few system calls per megabyte,
// small enough that thousands of downloads at once stay within memory.
constexpr size_t kBlockSize = 64 * 1024;

struct FileBody {
  UniqueFd file;
  uint64_t offset;
};

ssize_t ReadFileBody(void* cls, uint64_t position, char* buffer, size_t max) {
  const auto* body = static_cast<const FileBody*>(cls);
  for (;;) {
    const ssize_t got = pread(body->file.Get(), buffer, max, static_cast<off_t>(body->offset + position));
    if (got > 0) return got;
    if (got < 0 && errno == EINTR) continue;
    // A read error, or the end of a file cut short.
    return MHD_CONTENT_READER_END_WITH_ERROR;
  }
}

void FreeFileBody(void* cls) { delete static_cast<FileBody*>(cls); }

}  // namespace

MHD_Response* CreateFileResponse(UniqueFd file, uint64_t offset, uint64_t length) {
  auto* body = new (std::nothrow) FileBody{std::move(file), offset};
  if (!body) return nullptr;
  MHD_Response* response =
      MHD_create_response_from_callback(length, kBlockSize, &ReadFileBody, body, &FreeFileBody);
  if (!response) delete body;
  return response;
}

}  // namespace coursehost
