// Small shared types: the remembered position of a dialog's form, and the
// memo size local filtering reads.
#pragma once

#include "platform/classes/classes.h"
#include "platform/rtl/types.h"

// The last position and size of a dialog's form; dialog components keep one
// to put their form back where the user left it.
class TvcFormPosition : public TPersistent {
  VELMORA_CLASS(TvcFormPosition, TPersistent)
 public:
  Integer Left() const { return left_; }
  void SetLeft(Integer Value) { left_ = Value; }
  Integer Top() const { return top_; }
  void SetTop(Integer Value) { top_ = Value; }
  Integer Width() const { return width_; }
  void SetWidth(Integer Value) { width_ = Value; }
  Integer Height() const { return height_; }
  void SetHeight(Integer Value) { height_ = Value; }
  void Assign(TPersistent* Source) override;

 private:
  Integer left_ = 0;
  Integer top_ = 0;
  Integer width_ = 0;
  Integer height_ = 0;
};

// How many characters of a memo field local filtering reads: the global
// international object's FilterMemoSize.
Integer vcFilterMemoSize();
