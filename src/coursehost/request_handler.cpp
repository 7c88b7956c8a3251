/*
 * Answers each libmicrohttpd request in three stages: Dispatch filters the method and waits for
 * the request to be complete, Handle decodes the path and opens the target below the root, and
 * ServeFile weighs the conditional headers, then the range, and queues the body. The two error
 * responses held as members are queued again and again, while the other responses are created for
 * one request and released right after queueing. Handle and ServeFile are const, so requests leave
 * nothing behind in the handler.
 */
#include "coursehost/request_handler.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "coursehost/byte_range.h"
#include "coursehost/file_body.h"
#include "coursehost/mime_types.h"
#include "coursehost/request_path.h"
#include "coursehost/validators.h"

namespace coursehost {

namespace {

// MHD_RESPMEM_PERSISTENT makes libmicrohttpd use the text in place, without copying or freeing it,
// so `text` must outlive the response. The callers pass string literals.
MHD_Response* TextResponse(const char* text) {
  MHD_Response* response = MHD_create_response_from_buffer(
      std::strlen(text), const_cast<char*>(text), MHD_RESPMEM_PERSISTENT);
  if (response) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain");
  return response;
}

// Queueing takes a reference of its own, so the creator's is dropped here whether or not queueing
// worked. The shared member responses must not pass through here, as they would lose the handler's
// reference. A null response becomes MHD_NO, on which libmicrohttpd closes the connection.
MHD_Result QueueAndRelease(MHD_Connection* connection, unsigned status, MHD_Response* response) {
  if (!response) return MHD_NO;
  MHD_Result queued = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return queued;
}

// Gives nullptr for an absent header, which is how IsNotModified and RangeStillValid expect
// absence to be told.
const char* RequestHeader(MHD_Connection* connection, const char* name) {
  return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
}

void AddValidatorHeaders(MHD_Response* response, const Validators& validators) {
  MHD_add_response_header(response, MHD_HTTP_HEADER_ETAG, validators.etag.c_str());
  MHD_add_response_header(response, MHD_HTTP_HEADER_LAST_MODIFIED,
                          validators.last_modified.c_str());
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
}

std::string ContentRange(const ByteSpan& span, uint64_t size) {
  // Large enough for the worst case: 6 characters of "bytes ", three numbers of up to 20 digits,
  // two separators and the NUL make 69.
  char text[80];
  std::snprintf(text, sizeof text, "bytes %" PRIu64 "-%" PRIu64 "/%" PRIu64, span.first,
                span.last, size);
  return text;
}

}  // namespace

RequestHandler::RequestHandler(ConfinedRoot root)
    : root_(std::move(root)),
      not_found_(TextResponse("Not Found\n")),
      method_not_allowed_(TextResponse("Method Not Allowed\n")) {
  if (method_not_allowed_) {
    MHD_add_response_header(method_not_allowed_, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  }
}

RequestHandler::~RequestHandler() {
  // Drops only the handler's own reference; a connection still sending the response keeps it alive
  // until it is done.
  if (not_found_) MHD_destroy_response(not_found_);
  if (method_not_allowed_) MHD_destroy_response(method_not_allowed_);
}

MHD_Result RequestHandler::Dispatch(void* cls, MHD_Connection* connection, const char* url,
                                    const char* method, const char*, const char*,
                                    size_t* upload_data_size, void** request_state) {
  // Other methods are refused at once; libmicrohttpd then closes the
  // connection instead of reading a body nobody wants.
  if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
      std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
    auto* self = static_cast<const RequestHandler*>(cls);
    return MHD_queue_response(connection, MHD_HTTP_METHOD_NOT_ALLOWED, self->method_not_allowed_);
  }
  // Answering on the first call (headers only) would make libmicrohttpd
  // close the connection; answering once the request is complete keeps it
  // alive for the next one.
  static int headers_seen;
  // Only the address of `headers_seen` matters: it is a non-null mark that the first call has
  // happened, so all requests can share it.
  if (*request_state == nullptr) {
    *request_state = &headers_seen;
    return MHD_YES;
  }
  // Setting the size to zero reports the body bytes as consumed. libmicrohttpd calls again, and
  // the answer is given on the call that brings no more data.
  if (*upload_data_size != 0) {
    *upload_data_size = 0;
    return MHD_YES;
  }
  return static_cast<const RequestHandler*>(cls)->Handle(connection, url);
}

MHD_Result RequestHandler::Handle(MHD_Connection* connection, const char* url) const {
  std::optional<RequestPath> path = DecodeRequestPath(url);
  if (!path) return MHD_queue_response(connection, MHD_HTTP_NOT_FOUND, not_found_);
  std::optional<OpenedFile> file = root_.OpenBelow(path->relative);
  if (!file) return MHD_queue_response(connection, MHD_HTTP_NOT_FOUND, not_found_);

  // Only the string is moved out; `trailing_slash` is still read below.
  std::string name = std::move(path->relative);
  if (S_ISDIR(file->info.st_mode)) {
    // Relative links in the page resolve against the slash form.
    if (!path->trailing_slash) {
      MHD_Response* redirect = TextResponse("Moved Permanently\n");
      if (redirect) {
        // For "/a/b" the target is "./b/", which the browser resolves to "/a/b/".
        MHD_add_response_header(redirect, MHD_HTTP_HEADER_LOCATION,
                                DirectoryRedirectTarget(url).c_str());
      }
      return QueueAndRelease(connection, MHD_HTTP_MOVED_PERMANENTLY, redirect);
    }
    // The root has an empty name, so it gets "index.html" without a leading slash; "unit1" becomes
    // "unit1/index.html".
    name += name.empty() ? "index.html" : "/index.html";
    file = root_.OpenBelow(name);
    if (!file || !S_ISREG(file->info.st_mode)) {
      return MHD_queue_response(connection, MHD_HTTP_NOT_FOUND, not_found_);
    }
  } else if (path->trailing_slash) {
    // A file asked for as "/page.html/" is not found, since relative links in it would resolve as
    // if it were a directory.
    return MHD_queue_response(connection, MHD_HTTP_NOT_FOUND, not_found_);
  }
  return ServeFile(connection, std::move(*file), name);
}

MHD_Result RequestHandler::ServeFile(MHD_Connection* connection, OpenedFile file,
                                     std::string_view name) const {
  const Validators validators = ValidatorsFor(file.info);
  // Decided before any range, so a request carrying both gets 304 when its copy is current.
  if (IsNotModified(validators, RequestHeader(connection, MHD_HTTP_HEADER_IF_NONE_MATCH),
                    RequestHeader(connection, MHD_HTTP_HEADER_IF_MODIFIED_SINCE))) {
    MHD_Response* not_modified = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    if (not_modified) AddValidatorHeaders(not_modified, validators);
    return QueueAndRelease(connection, MHD_HTTP_NOT_MODIFIED, not_modified);
  }

  const uint64_t size = static_cast<uint64_t>(file.info.st_size);
  // Stays the plan when there is no Range header or If-Range names another version: the client
  // then gets the complete current file, not a piece that does not fit its copy.
  RangePlan plan = WholeFile{};
  const char* range = RequestHeader(connection, MHD_HTTP_HEADER_RANGE);
  if (range && RangeStillValid(validators, RequestHeader(connection, MHD_HTTP_HEADER_IF_RANGE))) {
    plan = PlanRange(range, size);
  }
  if (std::holds_alternative<Unsatisfiable>(plan)) {
    MHD_Response* refusal = TextResponse("Range Not Satisfiable\n");
    if (refusal) {
      const std::string unsatisfied = "bytes */" + std::to_string(size);
      MHD_add_response_header(refusal, MHD_HTTP_HEADER_CONTENT_RANGE, unsatisfied.c_str());
      MHD_add_response_header(refusal, MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
    }
    return QueueAndRelease(connection, MHD_HTTP_RANGE_NOT_SATISFIABLE, refusal);
  }

  const ByteSpan* span = std::get_if<ByteSpan>(&plan);
  const uint64_t offset = span ? span->first : 0;
  // `last` is inclusive: a span of 500 to 999 gives offset 500 and length 500. An empty file
  // served whole has length 0 and never reaches the subtraction.
  const uint64_t length = span ? span->last - span->first + 1 : size;
  MHD_Response* response = CreateFileResponse(std::move(file.fd), offset, length);
  if (!response) return MHD_NO;

  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, MimeTypeForPath(name));
  MHD_add_response_header(response, MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
  AddValidatorHeaders(response, validators);
  if (span) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE,
                            ContentRange(*span, size).c_str());
  }
  // HEAD takes this same path; libmicrohttpd sends the headers and leaves out the body.
  return QueueAndRelease(connection, span ? MHD_HTTP_PARTIAL_CONTENT : MHD_HTTP_OK, response);
}

}  // namespace coursehost
