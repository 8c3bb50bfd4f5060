// The published properties the library's edits and combos share, for the
// .cpp files that register each published class (the grid writes DataSource
// and DataField by name on the controls it embeds).
#pragma once

#include <initializer_list>
#include <vector>

#include "controls/base/vcdatsrc.h"
#include "controls/base/vcdbedit.h"
#include "platform/classes/typinfo.h"

namespace vcprops {

inline std::vector<TPropInfo> Join(std::initializer_list<std::vector<TPropInfo>> groups) {
  std::vector<TPropInfo> all;
  for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
  return all;
}

// Picture, UsePictureMask, OnCheckValue.
template <class C>
std::vector<TPropInfo> Picture() {
  return {PublishedObject<C, TvcDBPicture>(
              "Picture", [](C* e) { return e->Picture(); }, [](C* e, TvcDBPicture* p) { e->SetPicture(p); }),
          PublishedBoolean<C>("UsePictureMask", &C::UsePictureMask, &C::SetUsePictureMask),
          PublishedEvent<C, TvcValidateEvent>(
              "OnCheckValue", [](C* e) { return e->OnCheckValue; },
              [](C* e, const TvcValidateEvent& f) { e->OnCheckValue = f; })};
}

// WordWrap, WantReturns, ShowVertScrollBar: the edits' (not the combos').
template <class C>
std::vector<TPropInfo> Lines() {
  return {PublishedBoolean<C>("WordWrap", &C::WordWrap, &C::SetWordWrap),
          PublishedBoolean<C>("WantReturns", &C::WantReturns, &C::SetWantReturns),
          PublishedBoolean<C>("ShowVertScrollBar", &C::ShowVertScrollBar, &C::SetShowVertScrollBar)};
}

// DataSource, DataField, ReadOnly, AutoFillDate, UnboundDataType.
template <class C>
std::vector<TPropInfo> Data() {
  return {PublishedObject<C, TvcDataSource>(
              "DataSource", [](C* e) { return e->DataSource(); }, [](C* e, TvcDataSource* s) { e->SetDataSource(s); }),
          PublishedString<C>("DataField", &C::DataField, &C::SetDataField),
          PublishedBoolean<C>(
              "ReadOnly", [](C* e) { return e->ReadOnly(); }, [](C* e, bool v) { e->SetReadOnly(v); }),
          PublishedBoolean<C>("AutoFillDate", &C::AutoFillDate, &C::SetAutoFillDate),
          PublishedEnum<C>("UnboundDataType", &C::UnboundDataType, &C::SetUnboundDataType)};
}

}  // namespace vcprops
