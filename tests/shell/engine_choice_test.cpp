/*
 * Checks which browser engine is chosen for a requested name and how the request is taken from the
 * command line. Each table row hands ChooseEngine a function that answers the peer connection
 * question, so the table also fixes when that question may be asked at all.
 */
#include "shell/engine_choice.h"

#include <gtest/gtest.h>

namespace {

bool Has() { return true; }
bool Lacks() { return false; }
// Stands in the rows where the choice must be made without the question; being called fails the
// test. Only "auto" with Chromium installed needs an answer.
bool Unasked() {
  ADD_FAILURE() << "WebKitGTK was asked about RTCPeerConnection";
  return false;
}

struct Case {
  const char* requested;
  bool chromium_installed;
  bool (*peer_connection)();
  EngineKind kind;
  // Whether the choice must come with a reason, as it does when the request could not be followed
  // or was not recognised.
  bool explained;
};

TEST(EngineChoice, FollowsTheRequestWherePossible) {
  const Case cases[] = {
      {"", true, Unasked, EngineKind::kWebKit, false},
      {"webkit", true, Unasked, EngineKind::kWebKit, false},
      {"chromium", true, Unasked, EngineKind::kChromium, false},
      {"chromium", false, Unasked, EngineKind::kWebKit, true},
      {"auto", true, Lacks, EngineKind::kChromium, false},
      {"auto", true, Has, EngineKind::kWebKit, false},
      {"auto", false, Unasked, EngineKind::kWebKit, true},
      {"Chromium", true, Unasked, EngineKind::kWebKit, true},
      {"gecko", true, Unasked, EngineKind::kWebKit, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("requested \"") + c.requested + "\"");
    const EngineChoice choice =
        ChooseEngine(c.requested, {.chromium_installed = c.chromium_installed, .webkit_has_peer_connection = c.peer_connection});
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(!choice.why.empty(), c.explained) << choice.why;
  }
}

TEST(EngineChoice, TakesTheSwitchOutOfTheArguments) {
  // With two switches the first one is returned and removed, while the second stays among the
  // arguments.
  std::vector<std::string> arguments{"Veltrane", "enterroom://x", "--engine=chromium", "--engine=webkit"};
  EXPECT_EQ(TakeEngineSwitch(arguments), "chromium");
  EXPECT_EQ(arguments, (std::vector<std::string>{"Veltrane", "enterroom://x", "--engine=webkit"}));

  // Near misses, without a value or without the dashes, are not taken and leave the list alone.
  std::vector<std::string> none{"Veltrane", "--engine", "engine=chromium"};
  EXPECT_EQ(TakeEngineSwitch(none), std::nullopt);
  EXPECT_EQ(none.size(), 3u);
}

}  // namespace
