#pragma once

// Owners of GLib references, so that every one is released exactly once, on every path.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace ostrel::shell {

// One reference to a GObject; a copy takes a reference of its own.
template <class T>
class GRef {
 public:
  GRef() = default;
  // Takes over a reference the caller holds (what a _new function returns).
  static GRef adopt(T* object) {
    GRef ref;
    ref.object_ = object;
    return ref;
  }
  // Takes a reference of its own to an object held elsewhere.
  static GRef retain(T* object) {
    if (object) g_object_ref(object);
    return adopt(object);
  }
  GRef(const GRef& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GRef& operator=(GRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GRef() {
    if (object_) g_object_unref(object_);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// A GLib value with a release function of its own (GBytes, WebKit's boxed types, strings).
template <auto Release>
struct GRelease {
  template <class T>
  void operator()(T* value) const {
    Release(value);
  }
};
template <class T, auto Release>
using GOwned = std::unique_ptr<T, GRelease<Release>>;

using GText = GOwned<gchar, g_free>;
using GTextList = GOwned<gchar*, g_strfreev>;

}  // namespace ostrel::shell
