// Events and the lifetime of the objects that raise them.
//
// A handler may free the object whose event it runs in (a button's OnClick
// closing and freeing its form). So that the code going on after a handler
// always meets a whole object, every event is fired through TEvent, which
// runs the handler inside a dispatch; objects that ask for it (controls) are
// not freed while any dispatch runs, only marked, and are freed when the
// outermost dispatch ends, as a toolkit's deferred delete. Code that keeps a
// pointer across dispatches holds a TWeakRef, which knows by a token (never
// by the address, which a new object may take) whether its object still
// exists.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// The dispatch in progress: the event bridge, timers, messages and every
// TEvent open one. Freeing that a deferring object asked for happens when the
// outermost one ends: at once when it was delivered by the event loop (the
// loop is what runs next), else on the loop's next turn (the caller that fired
// the event may still be inside the object), through the poster the GUI layer
// installs.
class TDispatchScope {
 public:
  enum TKind { dkNested, dkLoop };
  explicit TDispatchScope(TKind kind = dkNested) {
    if (depth_++ == 0) from_loop_ = kind == dkLoop;
  }
  ~TDispatchScope() {
    if (--depth_ == 0) Ended();
  }
  TDispatchScope(const TDispatchScope&) = delete;
  TDispatchScope& operator=(const TDispatchScope&) = delete;

  static bool Active() { return depth_ > 0; }

  // Runs `free` (which frees what is waiting) when the outermost dispatch
  // ends, or now when none runs.
  static void Defer(std::function<void()> free);
  // What hands freeing to the event loop's next turn; without one the
  // outermost dispatch frees when it ends.
  static void SetPoster(std::function<void(std::function<void()>)> poster);
  // Runs whatever waits now (the event loop's turn, the program's end).
  static void RunDeferred();

 private:
  static void Ended();
  static inline int depth_ = 0;
  static inline bool from_loop_ = false;
};

class TObject;
// Whether an event's sender was freed and waits for the dispatch to end.
bool SenderFreed(const TObject* Sender);

// An event member: assigned like a std::function (a lambda, a function,
// nullptr, {}), tested with `if (OnX)`, and called like one. A call runs the
// handler in a dispatch; calling an unassigned event, or one whose sender
// (the first argument) was freed, does nothing.
template <typename Signature>
class TEvent;

template <typename R, typename... Args>
class TEvent<R(Args...)> {
 public:
  using Function = std::function<R(Args...)>;

  TEvent() = default;
  TEvent(std::nullptr_t) {}
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TEvent> &&
                                                    std::is_constructible_v<Function, F>>>
  TEvent(F&& f) : fn_(std::forward<F>(f)) {}

  TEvent& operator=(std::nullptr_t) {
    fn_ = nullptr;
    return *this;
  }
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TEvent> &&
                                                    std::is_constructible_v<Function, F>>>
  TEvent& operator=(F&& f) {
    fn_ = std::forward<F>(f);
    return *this;
  }

  explicit operator bool() const { return static_cast<bool>(fn_); }
  bool operator==(std::nullptr_t) const { return !fn_; }

  // The handler runs from a copy, so that it may assign its own event.
  R operator()(Args... args) const {
    if (!fn_ || Gone(args...)) {
      if constexpr (std::is_void_v<R>) return;
      else return R{};
    }
    Function handler = fn_;
    TDispatchScope scope;
    return handler(std::forward<Args>(args)...);
  }

  const Function& function() const { return fn_; }

 private:
  static bool Gone() { return false; }
  template <typename First, typename... Rest>
  static bool Gone(const First& first, const Rest&...) {
    if constexpr (std::is_pointer_v<First> && std::is_convertible_v<First, const TObject*>)
      return first && SenderFreed(first);
    else
      return false;
  }

  Function fn_;
};

// The token an object hands to its weak references. It expires the moment
// the object starts to go (for a component: at Free or delete, also when the
// freeing itself waits for a dispatch to end), and stays expired: references
// taken after that never see the object.
class TLifeToken {
 public:
  std::weak_ptr<void> Watch() {
    if (gone_) return {};
    if (!token_) token_ = std::make_shared<char>(0);
    return token_;
  }
  void Expire() {
    token_.reset();
    gone_ = true;
  }
  bool Expired() const { return gone_; }

 private:
  std::shared_ptr<void> token_;
  bool gone_ = false;
};

// A pointer that knows whether its object still exists: null from the moment
// the object was freed, even while a dispatch keeps its memory. T has a const
// LifeToken() giving its TLifeToken.
template <typename T>
class TWeakRef {
 public:
  TWeakRef() = default;
  TWeakRef(T* p) { Reset(p); }
  TWeakRef& operator=(T* p) {
    Reset(p);
    return *this;
  }
  void Reset(T* p) {
    ptr_ = p;
    token_ = p ? p->LifeToken().Watch() : std::weak_ptr<void>();
  }
  // The object, or null once it went (or was never there).
  T* get() const { return ptr_ && !token_.expired() ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  // Comparison by identity, without touching a gone object.
  bool Is(const T* p) const { return p && get() == p; }

 private:
  T* ptr_ = nullptr;
  std::weak_ptr<void> token_;
};
