/*
 * Drives SimpleHandler, which keeps the list of open browsers, with fakes in place of engine
 * windows. Open() makes a fake, gives it a weak handle to itself and passes it to OnAfterCreated;
 * the tests then close browsers or send keys and read the outcome from the handler and from what
 * the fakes recorded. A forced close calls back into the handler from inside Close, so the list
 * shrinks while the handler is still at work. The last test runs a real GApplication to see its
 * loop end with the last browser.
 */
#include "client/simple_handler.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "util/main_thread.h"

namespace {

// A browser of no engine: it records what the client asked of it. Closing
// it with force reports it gone at once, as a window that is destroyed does.
class FakeBrowser : public Browser {
 public:
  // Holds the client by reference, so the handler must outlive any fake that can still be
  // force-closed.
  FakeBrowser(SimpleHandler& client, bool page) : client_(client), page_(page) {}

  bool IsPage() const override { return page_; }
  void Close(bool force_close) override {
    closes.push_back(force_close);
    if (force_close) client_.OnBeforeClose(self.lock());
  }
  void RunScript(const std::string&, std::function<void()> done) override { PostToMainThread(std::move(done)); }
  bool IsVisible() const override { return true; }
  void Minimize() override {}
  void Show() override {}
  void Maximize() override { maximized = true; }
  void SetTitle(const std::string&) override {}
  void ShowErrorPage(const std::string&, const std::string&) override {}
  void ShowDevTools() override { ++devtools_shown; }

  // Weak, since a shared handle to itself would keep the fake alive for good. It can be set only
  // after make_shared returns, and only a forced close reads it, so the quit test can leave it
  // empty.
  std::weak_ptr<Browser> self;
  std::vector<bool> closes;
  bool maximized = false;
  int devtools_shown = 0;

 private:
  SimpleHandler& client_;
  bool page_;
};

class SimpleHandlerTest : public testing::Test {
 protected:
  void SetUp() override { MarkMainThread(); }

  // A new browser, handed to the client as the engine does once its window
  // is on screen.
  std::shared_ptr<FakeBrowser> Open(bool page = true) {
    auto browser = std::make_shared<FakeBrowser>(*handler_, page);
    browser->self = browser;
    handler_->OnAfterCreated(browser);
    return browser;
  }

  std::shared_ptr<SimpleHandler> handler_ = std::make_shared<SimpleHandler>();
};

// The tools window comes first on purpose: OldestPage must pass over it, while NewestBrowser
// counts it and returns it once both pages have gone.
TEST_F(SimpleHandlerTest, WindowListKeepsTheOrderOfCreationAndPageCallsSkipTheTools) {
  EXPECT_EQ(handler_->OldestPage(), nullptr);
  EXPECT_EQ(handler_->NewestBrowser(), nullptr);

  const auto tools = Open(false);
  const auto first = Open();
  const auto second = Open();
  EXPECT_TRUE(tools->maximized && first->maximized && second->maximized);
  EXPECT_EQ(handler_->OldestPage(), first);
  EXPECT_EQ(handler_->NewestBrowser(), second);

  handler_->OnBeforeClose(first);
  EXPECT_EQ(handler_->OldestPage(), second);
  handler_->OnBeforeClose(second);
  EXPECT_EQ(handler_->OldestPage(), nullptr);
  EXPECT_EQ(handler_->NewestBrowser(), tools);
}

// DoClose alone takes nothing off the list. The second browser must be reported gone through
// OnBeforeClose before the same call on the first finds it the last one.
TEST_F(SimpleHandlerTest, OnlyTheLastBrowserAgreeingToCloseMarksTheClientClosing) {
  const auto first = Open();
  const auto second = Open();
  EXPECT_FALSE(handler_->DoClose(second));
  EXPECT_FALSE(handler_->IsClosing());

  handler_->OnBeforeClose(second);
  EXPECT_FALSE(handler_->DoClose(first));
  EXPECT_TRUE(handler_->IsClosing());
}

TEST_F(SimpleHandlerTest, ClosingAllReachesEveryBrowserEvenAsTheyLeaveTheList) {
  const auto first = Open();
  const auto tools = Open(false);
  const auto second = Open();

  handler_->CloseAllBrowsers(false);
  for (const auto& browser : {first, tools, second}) EXPECT_EQ(browser->closes, std::vector<bool>{false});

  // The unforced round left all three in the list. Now each Close removes its browser during the
  // call, so walking the live list could skip one.
  handler_->CloseAllBrowsers(true);
  for (const auto& browser : {first, tools, second}) EXPECT_EQ(browser->closes, (std::vector<bool>{false, true}));
  EXPECT_EQ(handler_->NewestBrowser(), nullptr);
}

TEST_F(SimpleHandlerTest, ClosingAllBeforeAnyWindowClosesThoseStillOnTheirWay) {
  handler_->CloseAllBrowsers(false);
  const auto late = Open();
  EXPECT_EQ(late->closes, std::vector<bool>{false});

  // The early request still stands for a second arrival: it records the unforced close on opening,
  // then the forced one.
  const auto first = Open();
  handler_->CloseAllBrowsers(true);
  EXPECT_EQ(first->closes, (std::vector<bool>{false, true}));
}

TEST_F(SimpleHandlerTest, TheKeySequenceOpensTheToolsOfPagesOnly) {
  const auto tools = Open(false);
  const auto page = Open();
  const auto type = [this](const BrowserHandle& browser, std::u32string_view text) {
    for (const char32_t c : text) {
      handler_->OnKeyEvent(browser, {true, c});
      handler_->OnKeyEvent(browser, {false, c});
    }
  };
  type(tools, U"qzj");
  type(page, U"qzj");
  // Counted across windows.
  type(tools, U"qz");
  // The window that gets the last key decides: q and z in the tools and j in the page give the
  // page its second opening, after the full sequence typed there.
  type(page, U"j");
  EXPECT_EQ(tools->devtools_shown, 0);
  EXPECT_EQ(page->devtools_shown, 2);
}

// The process ends when the last browser has gone, not before.
TEST(SimpleHandlerQuit, TheApplicationQuitsWhenTheLastBrowserHasClosed) {
  MarkMainThread();
  struct Run {
    GApplication* application = g_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    std::shared_ptr<SimpleHandler> handler = std::make_shared<SimpleHandler>();
    std::shared_ptr<FakeBrowser> first = std::make_shared<FakeBrowser>(*handler, true);
    std::shared_ptr<FakeBrowser> second = std::make_shared<FakeBrowser>(*handler, true);
    bool ran_after_first_close = false;
    bool ran_after_last_close = false;
  } run;
  ASSERT_EQ(g_application_get_default(), run.application);

  g_signal_connect(run.application, "activate", G_CALLBACK(+[](GApplication* application, Run* run) {
                     // The hold keeps the loop alive after activation, so that only a quit can end
                     // it.
                     g_application_hold(application);
                     run->handler->OnAfterCreated(run->first);
                     run->handler->OnAfterCreated(run->second);
                     run->handler->OnBeforeClose(run->first);
                     PostToMainThread([run] {
                       run->ran_after_first_close = true;
                       run->handler->OnBeforeClose(run->second);
                       // Runs only if the loop goes on: it ends the loop itself.
                       PostToMainThread([run] {
                         run->ran_after_last_close = true;
                         g_application_quit(run->application);
                       });
                     });
                   }),
                   &run);
  char name[] = "simple_handler_test";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(g_application_run(run.application, 1, argv), 0);
  EXPECT_TRUE(run.ran_after_first_close);
  EXPECT_FALSE(run.ran_after_last_close);

  // Runs the task left in the queue while run and its application still exist. This must follow
  // the checks above, because that task sets ran_after_last_close.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_object_unref(run.application);
}

}  // namespace
