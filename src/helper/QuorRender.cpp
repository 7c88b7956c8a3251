/*
 * Defines the page object in each new JavaScript context of the default script world. The
 * constructor records its thread as the renderer thread, which the later steps check; Start builds
 * the extension before it connects the signal, so the handler finds it ready.
 */
#include "helper/QuorRender.h"

#include <iostream>

#include "common/quor_window_source.h"
#include "helper/renderer_thread.h"

namespace {

constexpr char kExtensionName[] = "v8/quor_window";

// A frame's window object of the default world was replaced: a new
// JavaScript context, at every navigation of every frame.
void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer render) {
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
  static_cast<QuorRender*>(render)->OnContextCreated(page, frame, context);
}

}  // namespace

QuorRender::QuorRender() : custom_category_("0") { MarkRendererThread(); }

void QuorRender::Start() {
  OnWebKitInitialized();
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(OnWindowObjectCleared),
                   this);
}

void QuorRender::OnWebKitInitialized() {
  CheckRendererThread();
  std::cout << "OnWebKitInitialized" << std::endl;
  // The extension keeps a reference to v8_handler_, which is declared before extension_ and
  // therefore destroyed after it.
  extension_ = std::make_unique<PageExtension>(kExtensionName, BuildQuorWindowSource(custom_category_), v8_handler_);
}

void QuorRender::OnContextCreated(WebKitWebPage* browser, WebKitFrame* /*frame*/, JSCContext* context) {
  CheckRendererThread();
  std::cout << "OnContextCreated. pointer:" << static_cast<const void*>(browser) << std::endl;
  if (extension_) extension_->InstallIn(context, browser);
}
