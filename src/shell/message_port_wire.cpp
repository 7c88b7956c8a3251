/*
 * Turns requests and replies into bytes and back. Feed keeps its place between calls: it fills the
 * 8-byte header first, then counts off the data, so a request may arrive in pieces of any size.
 * The encoders and decoders share the same native-order integer helpers.
 */
#include "shell/message_port_wire.h"

#include <algorithm>
#include <cstring>

namespace veltrane::port {

namespace {

std::int32_t ReadInt32(const char* bytes) {
  std::int32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

void AppendInt32(std::string& out, std::int32_t value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof bytes);
}

}  // namespace

bool RequestParser::Feed(const char* bytes, std::size_t size, std::vector<Request>& requests) {
  if (malformed_) return false;
  while (size > 0) {
    if (header_size_ < kHeaderSize) {
      const std::size_t take = std::min(size, kHeaderSize - header_size_);
      std::memcpy(header_ + header_size_, bytes, take);
      header_size_ += take;
      bytes += take;
      size -= take;
      if (header_size_ < kHeaderSize) break;
      data_left_ = ReadInt32(header_ + 4);
      if (data_left_ < 0) {
        malformed_ = true;
        return false;
      }
    } else {
      const std::size_t skip = std::min(size, static_cast<std::size_t>(data_left_));
      data_left_ -= static_cast<std::int32_t>(skip);
      bytes += skip;
      size -= skip;
    }
    // Tested after either branch, so a request with data length 0 completes with its header. With
    // length 5 and only 2 data bytes at hand, data_left_ stays at 3 and the next 3 bytes complete
    // the request.
    if (data_left_ == 0) {
      requests.push_back({ReadInt32(header_), ReadInt32(header_ + 4)});
      header_size_ = 0;
    }
  }
  return true;
}

std::string EncodeRequest(std::int32_t message_id, std::string_view data) {
  std::string out;
  AppendInt32(out, message_id);
  AppendInt32(out, static_cast<std::int32_t>(data.size()));
  out.append(data);
  return out;
}

std::string EncodeReply(const std::optional<std::string>& reply) {
  std::string out;
  AppendInt32(out, reply ? static_cast<std::int32_t>(reply->size()) : 0);
  if (reply) out += *reply;
  return out;
}

std::optional<std::int32_t> DecodeReplyLength(const char (&header)[kReplyHeaderSize]) {
  const std::int32_t length = ReadInt32(header);
  // The client sizes its reply buffer by this number, so the bound comes first: 65536 passes,
  // 65537 does not.
  if (length < 0 || length > kMaxReplyData) return std::nullopt;
  return length;
}

}  // namespace veltrane::port
