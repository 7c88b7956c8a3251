// The port's incremental parser against a whole-buffer reading of the same
// bytes: however the stream is cut into reads, it must find the same
// requests and fail at the same point.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/message_port_wire.h"

namespace port = veltrane::port;

namespace {

struct Reading {
  bool ok = true;
  std::vector<port::Request> requests;
};

Reading ReadWhole(const char* bytes, size_t size) {
  Reading reading;
  size_t at = 0;
  while (size - at >= port::kHeaderSize) {
    std::int32_t id;
    std::int32_t length;
    std::memcpy(&id, bytes + at, 4);
    std::memcpy(&length, bytes + at + 4, 4);
    if (length < 0) {
      reading.ok = false;
      break;
    }
    if (size - at - port::kHeaderSize < static_cast<size_t>(length)) break;
    reading.requests.push_back({id, length});
    at += port::kHeaderSize + static_cast<size_t>(length);
  }
  return reading;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes seed the lengths of the reads.
  std::uint32_t seed = static_cast<std::uint32_t>(data[0]) << 8 | data[1];
  const char* bytes = reinterpret_cast<const char*>(data + 2);
  size -= 2;

  port::RequestParser parser;
  Reading pieces;
  for (size_t at = 0; at < size;) {
    seed = seed * 1103515245u + 12345u;
    const size_t chunk = std::min<size_t>(size - at, 1 + (seed >> 16) % 64);
    pieces.ok = parser.Feed(bytes + at, chunk, pieces.requests) && pieces.ok;
    at += chunk;
  }
  const Reading whole = ReadWhole(bytes, size);
  Check(pieces.ok == whole.ok);
  Check(pieces.requests == whole.requests);
  Check(parser.malformed() == !whole.ok);
  for (const auto& request : pieces.requests)
    Check(port::EncodeRequest(request.message_id, std::string(request.data_length, 'd')).size() ==
          port::kHeaderSize + static_cast<size_t>(request.data_length));
  return 0;
}
