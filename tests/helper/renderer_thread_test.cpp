/*
 * Checks that the thread that made the QuorRender counts as the renderer thread, and that
 * initialising it from another thread ends the process.
 */
#include <gtest/gtest.h>

#include <thread>

#include "helper/QuorRender.h"
#include "helper/renderer_thread.h"

TEST(RendererThreadDeathTest, TheBridgeRunsOnlyOnTheThreadThatStartedIt) {
  // This style runs the test binary afresh for the death check, because forking a process with
  // threads is unreliable.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QuorRender render;
  EXPECT_TRUE(CurrentlyOnRendererThread());
  bool elsewhere = true;
  std::thread([&] { elsewhere = CurrentlyOnRendererThread(); }).join();
  EXPECT_FALSE(elsewhere);

  EXPECT_DEATH(std::thread([&] { render.OnWebKitInitialized(); }).join(),
               "Check failed: CurrentlyOn\\(RENDERER\\)\\. ");
}
