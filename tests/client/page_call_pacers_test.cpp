#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/page_call_pacer.h"

namespace {

// A browser that is only somewhere for calls to go.
class NoBrowser : public Browser {
 public:
  bool IsPage() const override { return true; }
  void Close(bool) override {}
  void RunScript(const std::string&, std::function<void()>) override {}
  bool IsVisible() const override { return true; }
  void Minimize() override {}
  void Show() override {}
  void Maximize() override {}
  void SetTitle(const std::string&) override {}
  void ShowErrorPage(const std::string&, const std::string&) override {}
  void ShowDevTools() override {}
};

// Pages that run calls only when the test lets them; each call is recorded
// with the page it was meant for.
struct SlowPages {
  struct Call {
    BrowserRef page;
    std::string code;
    std::function<void()> done;
  };
  std::vector<Call> calls;

  PageCallPacers::Runner runner() {
    return [this](const BrowserRef& page, const std::string& code, std::function<void()> done) {
      calls.push_back({page, code, std::move(done)});
    };
  }
  // The codes of the calls meant for `page`, in order.
  std::vector<std::string> codesFor(const BrowserRef& page) const {
    std::vector<std::string> codes;
    for (const Call& call : calls) {
      if (!call.page.owner_before(page) && !page.owner_before(call.page)) codes.push_back(call.code);
    }
    return codes;
  }
  void finish(size_t index) { std::exchange(calls[index].done, nullptr)(); }
};

}  // namespace

TEST(PageCallPacers, EachPageHasOneCallInFlightAndNeverWaitsForAnother) {
  SlowPages pages;
  PageCallPacers pacers(pages.runner());
  const auto first = std::make_shared<NoBrowser>();
  const auto second = std::make_shared<NoBrowser>();
  pacers.Progress(first, "p1");
  pacers.Progress(first, "p2");
  pacers.Result(first, "r1");
  // The first page has not finished its call: the second's go at once.
  pacers.Progress(second, "q1");
  pacers.Result(second, "s1");
  EXPECT_EQ(pages.codesFor(first), std::vector<std::string>{"p1"});
  EXPECT_EQ(pages.codesFor(second), std::vector<std::string>{"q1"});
  pages.finish(1);
  EXPECT_EQ(pages.codesFor(second), (std::vector<std::string>{"q1", "s1"}));
  EXPECT_EQ(pages.codesFor(first), std::vector<std::string>{"p1"});
  pages.finish(0);
  pages.finish(3);
  EXPECT_EQ(pages.codesFor(first), (std::vector<std::string>{"p1", "p2", "r1"}));
}

TEST(PageCallPacers, WhatAClosedPageWasStillOwedIsRunInOrder) {
  SlowPages pages;
  PageCallPacers pacers(pages.runner());
  auto closing = std::make_shared<NoBrowser>();
  const BrowserRef closed = closing;
  pacers.Progress(closed, "p1");
  pacers.Progress(closed, "p2");
  pacers.Result(closed, "r1");
  closing.reset();
  // Calls still come for it: the runner decides where they go.
  pacers.Result(closed, "r2");
  for (size_t next = 0; next < pages.calls.size(); ++next) pages.finish(next);
  EXPECT_EQ(pages.codesFor(closed), (std::vector<std::string>{"p1", "p2", "r1", "r2"}));
}
