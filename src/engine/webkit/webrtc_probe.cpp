/*
 * Answers from the cache file when its record matches the running WebKitGTK version, and otherwise
 * asks a throwaway page inside a private main loop. The finished load starts a script evaluation,
 * whose callback stores the answer in the Probe and quits the loop; a timeout quits it too and
 * leaves the answer empty. An empty answer is returned as false but not recorded, so the next call
 * asks again.
 */
#include "engine/webkit/webrtc_probe.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>

#include "util/log.h"

namespace {

std::string WebKitVersion() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

struct Probe {
  GMainLoop* loop;
  std::optional<bool> answer;
};

void OnEvaluated(GObject* view, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  // A failed evaluation gives a null value and leaves the answer empty; the loop is quit either
  // way, without waiting for the timeout.
  if (value && jsc_value_is_boolean(value)) probe->answer = jsc_value_to_boolean(value);
  g_main_loop_quit(probe->loop);
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  constexpr char kAsk[] = "typeof RTCPeerConnection === 'function'";
  webkit_web_view_evaluate_javascript(view, kAsk, -1, nullptr, nullptr, nullptr, OnEvaluated, data);
}

gboolean OnTimeout(gpointer data) {
  g_main_loop_quit(static_cast<Probe*>(data)->loop);
  return G_SOURCE_REMOVE;
}

// Loads a blank page with WebRTC asked for and looks.
std::optional<bool> AskAPage() {
  if (!gtk_init_check(nullptr, nullptr)) return std::nullopt;
  g_autoptr(GMainContext) context = g_main_context_new();
  // Pushed before the WebKit objects are made, so that asynchronous work started here reports to
  // the loop run below.
  g_main_context_push_thread_default(context);
  Probe probe{g_main_loop_new(context, FALSE), std::nullopt};
  g_autoptr(WebKitWebContext) web_context = webkit_web_context_new_ephemeral();
  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  g_object_set(settings, "enable-webrtc", TRUE, "enable-media-stream", TRUE, nullptr);
  // A new widget's reference is floating; sinking it makes this function the owner, as no
  // container takes the view.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings", settings, nullptr)));
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), &probe);
  // Built by hand because g_timeout_add would use the default context, which this loop does not
  // run.
  GSource* timeout = g_timeout_source_new_seconds(10);
  g_source_set_callback(timeout, OnTimeout, &probe, nullptr);
  g_source_attach(timeout, context);
  webkit_web_view_load_html(view, "<!doctype html>", "about:blank");
  g_main_loop_run(probe.loop);
  g_source_destroy(timeout);
  g_source_unref(timeout);
  g_signal_handlers_disconnect_by_data(view, &probe);
  webkit_web_view_terminate_web_process(view);
  g_object_unref(view);
  g_main_loop_unref(probe.loop);
  g_main_context_pop_thread_default(context);
  return probe.answer;
}

}  // namespace

bool WebKitHasPeerConnection(const std::string& cache_file) {
  const std::string version = WebKitVersion();
  g_autofree char* cached = nullptr;
  if (g_file_get_contents(cache_file.c_str(), &cached, nullptr, nullptr)) {
    const std::string text = cached;
    // The whole text must match, so another version's record or a damaged one leads to a new
    // question.
    if (text == version + " yes\n") return true;
    if (text == version + " no\n") return false;
  }
  const auto answer = AskAPage();
  if (!answer) {
    LogLine("engine: could not ask WebKitGTK %s for RTCPeerConnection", version.c_str());
    return false;
  }
  const std::string record = version + (*answer ? " yes\n" : " no\n");
  g_file_set_contents(cache_file.c_str(), record.data(), static_cast<gssize>(record.size()), nullptr);
  return *answer;
}
