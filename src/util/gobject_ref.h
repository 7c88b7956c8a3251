#pragma once

#include <glib-object.h>

#include <utility>

// One counted reference to a GObject, dropped when the holder goes.
template <typename T>
class GObjectRef {
 public:
  GObjectRef() = default;
  explicit GObjectRef(T* object) : object_(object) {
    if (object_) g_object_ref(object_);
  }
  // Takes over a reference the caller owns, such as a new object's.
  static GObjectRef Adopt(T* object) {
    GObjectRef ref;
    ref.object_ = object;
    return ref;
  }
  GObjectRef(const GObjectRef& other) : GObjectRef(other.object_) {}
  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectRef() {
    if (object_) g_object_unref(object_);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};
