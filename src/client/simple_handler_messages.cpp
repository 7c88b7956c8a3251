#include "client/simple_handler.h"
#include "client/update_address.h"
#include "common/messages.h"
#include "util/quor_util.h"

namespace messages = veltrane::messages;

namespace {

// Opens the setup program's address and ends the client at once, without
// closing anything.
[[noreturn]] void UpdateClient(const messages::UpdateClient& request) {
  if (IsOpenableUpdateAddress(request.setupAddress)) OpenUrl(request.setupAddress);
  ExitImmediately(0);
}

}  // namespace

// A preload's answers go to the page of the browser that sent it.
bool SimpleHandler::OnProcessMessageReceived(const BrowserHandle& browser, const std::string& name,
                                             const std::vector<std::string>& arguments) {
  const auto message = messages::Decode(name, arguments);
  if (!message) return false;
  if (const auto* update = std::get_if<messages::UpdateClient>(&*message)) UpdateClient(*update);
  if (const auto* preload = std::get_if<messages::PreloadFile>(&*message))
    return PreloadCourseware(browser, preload->url, preload->fileName, preload->folder);
  return false;
}
