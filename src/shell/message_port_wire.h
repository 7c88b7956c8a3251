#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The message port's wire format, every number 4 bytes in native order:
//   request: signed message id, data length, the data;
//   reply:   length, the reply bytes (length 0: no reply data).
// Several requests may follow one another on a connection.
namespace veltrane::port {

// Replies are a few bytes: a client takes a longer claim for a malformed reply.
inline constexpr std::int32_t kMaxReplyData = 64 * 1024;
inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kReplyHeaderSize = 4;

struct Request {
  std::int32_t message_id;
  std::int32_t data_length;
  bool operator==(const Request&) const = default;
};

// Cuts a byte stream into requests, however it is chunked. It keeps at most
// one header: the port's callback never reads request data, so data of any
// length is counted off as it arrives, never stored.
class RequestParser {
 public:
  // Appends each request that `bytes` completes. False once the stream is
  // malformed (a negative data length); from then on it takes nothing more.
  bool Feed(const char* bytes, std::size_t size, std::vector<Request>& requests);
  bool malformed() const { return malformed_; }
  // A request has begun and is not complete yet.
  bool partial() const { return header_size_ > 0; }

 private:
  char header_[kHeaderSize] = {};
  std::size_t header_size_ = 0;
  std::int32_t data_left_ = 0;
  bool malformed_ = false;
};

std::string EncodeRequest(std::int32_t message_id, std::string_view data);
// No reply data gives a reply of length 0.
std::string EncodeReply(const std::optional<std::string>& reply);
// The reply's data length from its header, or nothing when it is negative or
// longer than kMaxReplyData.
std::optional<std::int32_t> DecodeReplyLength(const char (&header)[kReplyHeaderSize]);

}  // namespace veltrane::port
