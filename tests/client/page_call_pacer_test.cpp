/*
 * Checks how PageCallPacer spaces out script calls to a page. The pacer hands one call at a time
 * to its runner and sends the next when that call's done callback runs. SlowPage is a runner that
 * keeps those callbacks, so a test decides when a call ends and can see what was held back
 * meanwhile.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/page_call_pacer.h"

namespace {

// A page that runs calls only when the test lets it.
struct SlowPage {
  std::vector<std::string> received;
  std::vector<std::function<void()>> unfinished;

  PageCallPacer::Runner runner() {
    return [this](const std::string& code, std::function<void()> done) {
      received.push_back(code);
      unfinished.push_back(std::move(done));
    };
  }
  // Finishes the oldest call still running.
  void finishOne() {
    ASSERT_FALSE(unfinished.empty());
    // The callback is moved out and erased before it runs, because done() can make the pacer send
    // its next call at once, and that adds to this same vector.
    auto done = std::move(unfinished.front());
    unfinished.erase(unfinished.begin());
    done();
  }
};

}  // namespace

TEST(PageCallPacer, ANewerProgressReplacesOneStillWaiting) {
  SlowPage page;
  PageCallPacer pacer(page.runner());
  // p1 goes out at once because nothing is running. p2 then waits, and p3 to p100 each replace the
  // one waiting, so only p100 is left to send.
  for (int i = 1; i <= 100; ++i) pacer.Progress("p" + std::to_string(i));
  EXPECT_EQ(page.received, std::vector<std::string>{"p1"});
  page.finishOne();
  EXPECT_EQ(page.received, (std::vector<std::string>{"p1", "p100"}));
  page.finishOne();
  // Both calls have finished and nothing waits, so p101 goes out without another finishOne.
  pacer.Progress("p101");
  EXPECT_EQ(page.received.back(), "p101");
}

TEST(PageCallPacer, OneCallInFlightAndResultsInOrderAfterTheirProgress) {
  SlowPage page;
  PageCallPacer pacer(page.runner());
  pacer.Progress("p1");
  pacer.Progress("p2");
  pacer.Result("r1");
  pacer.Progress("p3");  // after a result: does not replace the progress before it
  pacer.Progress("p4");
  pacer.Result("r2");
  // Each turn finishes one call, which releases the next: p1 is out at the start, then p2, r1, p4
  // and r2 follow. p4 replaced p3 because no result stood between them.
  for (size_t sent = 1; !page.unfinished.empty(); ++sent) {
    EXPECT_EQ(page.unfinished.size(), 1u);
    EXPECT_EQ(page.received.size(), sent);
    page.finishOne();
  }
  EXPECT_EQ(page.received, (std::vector<std::string>{"p1", "p2", "r1", "p4", "r2"}));
}

TEST(PageCallPacer, APageThatKeepsUpGetsEveryCall) {
  std::vector<std::string> received;
  std::vector<std::function<void()>> finish;
  PageCallPacer pacer([&](const std::string& code, std::function<void()> done) {
    received.push_back(code);
    finish.push_back(std::move(done));
  });
  for (const char* code : {"p1", "p2", "r"}) {
    if (code[0] == 'p') {
      pacer.Progress(code);
    } else {
      pacer.Result(code);
    }
    finish.back()();
  }
  EXPECT_EQ(received, (std::vector<std::string>{"p1", "p2", "r"}));
}

TEST(PageCallPacer, ACallFinishingAfterThePacerIsGoneIsHarmless) {
  SlowPage page;
  {
    PageCallPacer pacer(page.runner());
    pacer.Progress("p1");
    pacer.Result("r");
  }
  // The callback outlives the pacer here. Running it must neither touch the destroyed pacer nor
  // send the waiting "r".
  page.finishOne();
  EXPECT_EQ(page.received, std::vector<std::string>{"p1"});
}
