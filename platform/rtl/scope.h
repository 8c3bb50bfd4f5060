// Guards that undo something when a scope is left, by return or by exception:
// the clean-up is written once, where the change is made.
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
