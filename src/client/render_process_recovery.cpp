#include "client/render_process_recovery.h"

bool RenderProcessRecovery::ShouldReload(const Browser* browser, Clock::time_point now) {
  // try_emplace stores `now` only for a new browser. Later ends compare with the previous one and
  // then replace it, so ends at 0, 20 and 45 seconds give reload, recovery page, recovery page.
  const auto [last, first] = last_end_.try_emplace(browser, now);
  if (first) return true;
  const bool repeated = now - last->second < kRepeatWindow;
  last->second = now;
  return !repeated;
}

void RenderProcessRecovery::Forget(const Browser* browser) { last_end_.erase(browser); }
