/*
 * Checks when a window reloads after its render process ends and when it shows the recovery page
 * instead. ShouldReload gets the browser and the time of the end, and remembers that time per
 * browser until Forget. The tests pass in made-up times, so they need no waiting.
 */
#include "client/render_process_recovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using std::chrono::seconds;
using Clock = RenderProcessRecovery::Clock;

struct End {
  int browser;  // which of two browsers
  Clock::duration at;
  bool reload;  // what the window does: reload, or show the recovery page
};

TEST(RenderProcessRecovery, ReloadsOnceThenShowsThePageWhileEndsComeWithin30Seconds) {
  // The gap is measured from the previous end, not from the last reload. In the fourth case 45
  // comes 25 seconds after 20 and shows the page, while 80 comes 35 seconds after 45 and reloads.
  // A gap of exactly 30 seconds already reloads.
  const struct {
    const char* name;
    std::vector<End> ends;
  } cases[] = {
      {"a first end reloads", {{0, seconds(0), true}}},
      {"a second end soon after shows the page", {{0, seconds(0), true}, {0, seconds(29), false}}},
      {"one just outside the window reloads", {{0, seconds(0), true}, {0, seconds(30), true}}},
      {"ends keep counting from the one before",
       {{0, seconds(0), true}, {0, seconds(20), false}, {0, seconds(45), false}, {0, seconds(80), true}}},
      {"each browser has its own",
       {{0, seconds(0), true}, {1, seconds(1), true}, {1, seconds(2), false}, {0, seconds(40), true}}},
  };
  const Clock::time_point start{seconds(1000)};
  for (const auto& c : cases) {
    RenderProcessRecovery recovery;
    // Two addresses that stand for two browsers: the policy only compares them.
    const int browsers[2] = {0, 0};
    for (const auto& end : c.ends) {
      const auto* browser = reinterpret_cast<const Browser*>(&browsers[end.browser]);
      EXPECT_EQ(recovery.ShouldReload(browser, start + end.at), end.reload)
          << c.name << " at " << std::chrono::duration_cast<seconds>(end.at).count() << " s";
    }
  }
}

TEST(RenderProcessRecovery, AForgottenBrowserStartsAfresh) {
  RenderProcessRecovery recovery;
  const int address = 0;
  const auto* browser = reinterpret_cast<const Browser*>(&address);
  const Clock::time_point start{seconds(1000)};
  EXPECT_TRUE(recovery.ShouldReload(browser, start));
  recovery.Forget(browser);
  // One second after the first end this would be refused, had Forget not dropped the record. The
  // call records a new end, so the next one is refused again.
  EXPECT_TRUE(recovery.ShouldReload(browser, start + seconds(1)));
  EXPECT_FALSE(recovery.ShouldReload(browser, start + seconds(2)));
}

}  // namespace
