/*
 * Turns load errors into the error page and watches key presses for the sequence that opens the
 * developer tools.
 */
#include <string>

#include "client/error_page.h"
#include "client/key_sequence.h"
#include "client/net_error.h"
#include "client/simple_handler.h"

void SimpleHandler::OnLoadError(const BrowserHandle& browser, int errorCode, const std::string& errorText,
                                const std::string& failedUrl) {
  // An aborted load leaves what the browser shows in place.
  if (errorCode == net_error::kAborted) return;
  browser->ShowErrorPage(ComposeErrorPage(failedUrl, errorText, errorCode), failedUrl);
}

// Suppressed everywhere, text fields included.
bool SimpleHandler::OnBeforeContextMenu(const BrowserHandle& /*browser*/) { return true; }

bool SimpleHandler::OnKeyEvent(const BrowserHandle& browser, const KeyEvent& event) {
  // Shared by every window, the developer tools' included.
  static KeySequence sequence(u"qzj");
  // Releases are dropped, or the release of q would count as a second character and break the run.
  if (!event.pressed) return false;
  const auto character = static_cast<char16_t>(event.character);
  if (sequence.OnKeyDown(character)) ShowDevTools(browser);
  return false;
}

void SimpleHandler::ShowDevTools(const BrowserHandle& browser) {
  // The key sequence also counts in developer tools windows, where this test makes completing it
  // do nothing.
  if (browser->IsPage()) browser->ShowDevTools();
}
