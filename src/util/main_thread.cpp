/*
 * Hands tasks from any thread to GLib's default main context and remembers which thread counts as
 * the main one. Each task is moved to the heap, run once by RunTask and freed by DeleteTask when
 * its source is destroyed.
 */
#include "util/main_thread.h"

#include <glib.h>

#include <thread>

namespace {
std::thread::id g_main_thread_id = std::this_thread::get_id();

gboolean RunTask(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void DeleteTask(gpointer data) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

void MarkMainThread() { g_main_thread_id = std::this_thread::get_id(); }

bool CurrentlyOnMainThread() { return std::this_thread::get_id() == g_main_thread_id; }

void PostToMainThread(std::function<void()> task) {
  // Idle sources of one priority are dispatched in the order they were added.
  GSource* source = g_idle_source_new();
  // Idle sources start at a lower priority, where busier sources could hold tasks back.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, RunTask, new std::function<void()>(std::move(task)), DeleteTask);
  g_source_attach(source, g_main_context_default());
  // The context keeps its own reference after the attach.
  g_source_unref(source);
}
