// Guards that undo something when a scope is left, by return or by exception:
// the clean-up is written once, where the change is made.
//
// TScopeExit and TRestore are for an undo that cannot fail. TCleanup is for one
// that can (it fires events, writes, unlocks): the normal way out calls Close(),
// where a failure reaches the caller; an exception leaving the scope runs it from
// the destructor instead, and then the first failure is the one that arrives.
// TUpdating brackets anything with BeginUpdate/EndUpdate in that way; the
// guards for the other common pairs live beside their types (db.h: controls
// disabled, a bookmark kept; the GUI layer: the cursor, an attached painter).
#pragma once

#include <utility>

// Runs `undo` when the scope ends. The undo must not throw (it runs while an
// exception may be leaving the scope); a failure it may meet is its own to
// swallow, with the reason said where it does.
template <class F>
class TScopeExit {
 public:
  explicit TScopeExit(F undo) : undo_(std::move(undo)) {}
  ~TScopeExit() {
    if (armed_) undo_();
  }
  // The scope's work is done and needs no undoing.
  void Dismiss() { armed_ = false; }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

 private:
  F undo_;
  bool armed_ = true;
};

// Gives `variable` the value `value` for the scope and its previous value back
// at the end, so that nested scopes leave it as they found it.
template <class T>
class TRestore {
 public:
  TRestore(T& variable, T value) : variable_(variable), old_(variable) { variable_ = std::move(value); }
  ~TRestore() { variable_ = std::move(old_); }
  TRestore(const TRestore&) = delete;
  TRestore& operator=(const TRestore&) = delete;

 private:
  T& variable_;
  T old_;
};

// Clean-up that can fail. Close() runs it once and lets its failure through, as
// code written after the work would; the owner calls it on the normal way out.
// If the scope is left before Close() (an exception, or a return that skips
// it), the destructor runs it once and drops a failure of its own: the
// exception already leaving the scope is the one the caller gets, not the
// clean-up's report of the state that exception left behind.
template <class F>
class TCleanup {
 public:
  explicit TCleanup(F cleanup) : cleanup_(std::move(cleanup)) {}
  ~TCleanup() {
    if (!armed_) return;
    armed_ = false;
    try {
      cleanup_();
    } catch (...) {
      // The failure that left the scope, or the quiet return, stands; this
      // one only describes what that left behind.
    }
  }
  // Runs the clean-up now, once; a failure propagates. Later calls do nothing.
  void Close() {
    if (!armed_) return;
    armed_ = false;
    cleanup_();
  }
  // The clean-up is no longer due (someone else took it over).
  void Dismiss() noexcept { armed_ = false; }
  bool Closed() const noexcept { return !armed_; }
  TCleanup(const TCleanup&) = delete;
  TCleanup& operator=(const TCleanup&) = delete;

 protected:
  F& Action() noexcept { return cleanup_; }
  const F& Action() const noexcept { return cleanup_; }

 private:
  F cleanup_;
  bool armed_ = true;
};

template <class T>
struct TEndUpdate {
  T* target;
  void operator()() const { target->EndUpdate(); }
};

// BeginUpdate on `target` now, its EndUpdate on Close() or when the scope is
// left (a string list, a tree's nodes, anything with the pair).
template <class T>
class TUpdating : public TCleanup<TEndUpdate<T>> {
 public:
  explicit TUpdating(T* target) : TCleanup<TEndUpdate<T>>(Begin(target)) {}

 private:
  static TEndUpdate<T> Begin(T* target) {
    target->BeginUpdate();
    return {target};
  }
};
