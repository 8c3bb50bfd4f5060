/*
 * Makes a form's remembered bounds readable and writable by property name and copyable from one
 * object to another, and passes on the memo limit of the global international object.
 */
#include "controls/base/vctypes.h"

#include "controls/base/vcintl.h"
#include "platform/classes/typinfo.h"

VELMORA_PUBLISH(TvcFormPosition,
                PublishedInteger<TvcFormPosition>("Left", &TvcFormPosition::Left, &TvcFormPosition::SetLeft),
                PublishedInteger<TvcFormPosition>("Top", &TvcFormPosition::Top, &TvcFormPosition::SetTop),
                PublishedInteger<TvcFormPosition>("Width", &TvcFormPosition::Width, &TvcFormPosition::SetWidth),
                PublishedInteger<TvcFormPosition>("Height", &TvcFormPosition::Height, &TvcFormPosition::SetHeight));

void TvcFormPosition::Assign(TPersistent* Source) {
  if (auto* other = dynamic_cast<TvcFormPosition*>(Source)) {
    left_ = other->left_;
    top_ = other->top_;
    width_ = other->width_;
    height_ = other->height_;
    return;
  }
  // Null or an object of another class ends up here, with the four bounds untouched.
  TPersistent::Assign(Source);
}

Integer vcFilterMemoSize() { return vcIntl()->FilterMemoSize(); }
