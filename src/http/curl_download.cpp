#include "http/curl_download.h"

#include <sys/socket.h>

#include <cstring>
#include <mutex>

#include "common/client_identity.h"
#include "http/transfer_deadlines.h"

namespace {

constexpr char kAllowedProtocols[] = "http,https";
constexpr char kProductName[] = "Veltrane";
constexpr long kMaxRedirects = 20;
// Slower than this for the stall deadline, and the transfer is given up.
constexpr long kLowSpeedBytesPerSecond = 1;
// Large reads keep big archives close to the speed of the network.
constexpr long kReceiveBufferBytes = 512 * 1024;

struct TransferState {
  CURL* curl;
  const std::atomic<bool>* cancelled;
  const DownloadDataHandler* onData;
  int64_t received = 0;
  int64_t expected = -1;
};

bool isSuccessStatus(long status) { return status >= 200 && status < 300; }

long responseStatus(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// The empty line that ends the header of each answer, redirects included.
bool endsHeader(const char* line, size_t bytes) {
  return (bytes == 2 && line[0] == '\r' && line[1] == '\n') ||
         (bytes == 1 && line[0] == '\n');
}

// An error status ends the transfer as soon as its header is in, before the
// body comes. Interim and redirect answers go on; the body of a redirect
// that is not followed is refused by receiveBody.
size_t receiveHeader(char* line, size_t size, size_t count, void* context) {
  auto* state = static_cast<TransferState*>(context);
  const size_t bytes = size * count;
  if (endsHeader(line, bytes) && responseStatus(state->curl) >= 400) return 0;
  return bytes;
}

size_t receiveBody(char* data, size_t size, size_t count, void* context) {
  auto* state = static_cast<TransferState*>(context);
  const size_t bytes = size * count;
  if (bytes == 0 || !isSuccessStatus(responseStatus(state->curl))) return 0;
  curl_off_t announced = -1;
  curl_easy_getinfo(state->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                    &announced);
  state->received += static_cast<int64_t>(bytes);
  state->expected = announced;
  if (!(*state->onData)(data, bytes, state->received, state->expected)) {
    return 0;
  }
  return bytes;
}

int checkCancelled(void* context, curl_off_t, curl_off_t, curl_off_t,
                   curl_off_t) {
  return static_cast<TransferState*>(context)->cancelled->load() ? 1 : 0;
}

// The client starts programs (unzip, xdg-open) while downloads run; they
// must not inherit, and hold open, a transfer's connection.
curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address) {
  return socket(address->family, address->socktype | SOCK_CLOEXEC,
                address->protocol);
}

bool configure(CURL* curl, const std::string& url, TransferState& state) {
  const TransferDeadlines& deadlines = transferDeadlines();
  const std::string userAgent =
      std::string(kProductName) + "/" + veltrane::kClientVersionText;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, openSocket);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, deadlines.connectSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, deadlines.stallSeconds);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, receiveHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receiveBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkCancelled);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
  // Without the scheme limits a redirect could read local files.
  return curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols) ==
             CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR,
                          kAllowedProtocols) == CURLE_OK;
}

}  // namespace

void prepareCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isHttpUrl(const std::string& url) {
  // A NUL would cut the address libcurl sees short.
  if (url.find('\0') != std::string::npos) return false;
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return false;
  char* scheme = nullptr;
  const bool http =
      curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0);
  curl_free(scheme);
  curl_url_cleanup(parsed);
  return http;
}

DownloadOutcome judgeDownload(CURLcode result, long status, int64_t received,
                              int64_t expected) {
  if (!isSuccessStatus(status)) return {};
  if (result == CURLE_OK) return {true, 0};
  // Stopped on our side (cancelled, or the content could not be stored).
  if (result == CURLE_ABORTED_BY_CALLBACK || result == CURLE_WRITE_ERROR) {
    return {false, 0};
  }
  if (received > 0 && received == expected) return {true, -1};
  return {false, 0};
}

DownloadOutcome runDownload(const std::string& url,
                            const std::atomic<bool>& cancelled,
                            const DownloadDataHandler& onData) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return {};
  TransferState state{curl, &cancelled, &onData};
  DownloadOutcome outcome;
  if (configure(curl, url, state)) {
    const CURLcode result = curl_easy_perform(curl);
    outcome = judgeDownload(result, responseStatus(curl), state.received,
                            state.expected);
  }
  curl_easy_cleanup(curl);
  return outcome;
}
