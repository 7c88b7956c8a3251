#pragma once

#include <chrono>
#include <map>

class Browser;

// What a window does when its page's web process ended unexpectedly: the
// first end reloads the page; an end within kRepeatWindow of the one before
// shows the recovery page instead, so that a page that keeps failing does
// not reload for ever.
class RenderProcessRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kRepeatWindow = std::chrono::seconds(30);

  // Records that the page of `browser` ended at `now`: true when it is to
  // be reloaded, false when the recovery page is to be shown.
  bool ShouldReload(const Browser* browser, Clock::time_point now);

  // Forgets a browser that has gone.
  void Forget(const Browser* browser);

 private:
  std::map<const Browser*, Clock::time_point> last_end_;
};
