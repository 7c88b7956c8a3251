#include "http/curl_download.h"

#include <sys/socket.h>

#include <cstring>
#include <mutex>

namespace {

constexpr char kAllowedProtocols[] = "http,https";
constexpr long kMaxRedirects = 20;
constexpr long kConnectTimeoutSeconds = 30;
// A transfer that moves less than 1 byte/s for 60 s is given up.
constexpr long kLowSpeedBytesPerSecond = 1;
constexpr long kLowSpeedSeconds = 60;
// Large reads keep big archives close to the speed of the network.
constexpr long kReceiveBufferBytes = 512 * 1024;

struct TransferState {
  CURL* curl;
  const std::atomic<bool>* cancelled;
  const DownloadDataHandler* onData;
  int64_t received = 0;
  int64_t expected = -1;
};

size_t receiveBody(char* data, size_t size, size_t count, void* context) {
  auto* state = static_cast<TransferState*>(context);
  const size_t bytes = size * count;
  if (bytes == 0) return 0;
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
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, openSocket);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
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

DownloadOutcome judgeDownload(CURLcode result, int64_t received,
                              int64_t expected) {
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
    outcome = judgeDownload(curl_easy_perform(curl), state.received,
                            state.expected);
  }
  curl_easy_cleanup(curl);
  return outcome;
}
