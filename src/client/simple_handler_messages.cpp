#include "client/simple_handler.h"
#include "client/update_address.h"
#include "common/messages.h"
#include "util/quor_util.h"

namespace messages = veltrane::messages;

namespace {

// Opens the setup program's address and ends the client at once, without
// closing anything.
[[noreturn]] void UpdateClient(const std::vector<std::string>& arguments) {
  const std::string setup_address = messages::ArgumentAt(arguments, 1);
  if (IsOpenableUpdateAddress(setup_address)) OpenUrl(setup_address);
  ExitImmediately(0);
}

}  // namespace

// Which window sent the message does not matter. Names match exactly.
bool SimpleHandler::OnProcessMessageReceived(const BrowserHandle& /*browser*/, const std::string& name,
                                             const std::vector<std::string>& arguments) {
  if (name == messages::kUpdateClient) UpdateClient(arguments);
  if (name == messages::kPreloadFile) {
    return PreloadCourseware(messages::ArgumentAt(arguments, 0), messages::ArgumentAt(arguments, 1),
                             messages::ArgumentAt(arguments, 2));
  }
  return false;
}
