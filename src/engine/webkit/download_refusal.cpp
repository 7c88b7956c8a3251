/*
 * Hooks the context's download-started signal with a handler that cancels the download and logs
 * its shortened address.
 */
#include "engine/webkit/download_refusal.h"

#include <string>

#include "util/log.h"

namespace {

// A data: address can hold a whole file; the log keeps its beginning.
constexpr size_t kLoggedAddressLength = 1024;

std::string LoggedAddress(const char* uri) {
  std::string address = uri ? uri : "";
  // An address of 5000 bytes is logged as its first 1024 followed by three dots, 1027 in all.
  if (address.size() > kLoggedAddressLength) address = address.substr(0, kLoggedAddressLength) + "...";
  return address;
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  const std::string address = LoggedAddress(webkit_uri_request_get_uri(webkit_download_get_request(download)));
  webkit_download_cancel(download);
  LogLine("download cancelled: %s", address.c_str());
}

}  // namespace

void RefuseDownloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
}
