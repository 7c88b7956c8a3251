/*
 * Stores one thread's id and compares callers with it; until MarkRendererThread has run, no thread
 * matches and CheckRendererThread ends the process.
 */
#include "helper/renderer_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace {

std::atomic<std::thread::id> renderer_thread;

}  // namespace

void MarkRendererThread() { renderer_thread = std::this_thread::get_id(); }

bool CurrentlyOnRendererThread() { return renderer_thread.load() == std::this_thread::get_id(); }

void CheckRendererThread() {
  if (!CurrentlyOnRendererThread()) g_error("Check failed: CurrentlyOn(RENDERER). ");
}
