/*
 * Builds a small class chain with VELMORA_CLASS and asks its objects, one of them through a base
 * reference, for their class name and ancestors.
 */
#include "platform/rtl/object.h"

#include <gtest/gtest.h>

namespace {
class TAnimal : public TObject {
  VELMORA_CLASS(TAnimal, TObject)
};
class TDog : public TAnimal {
  VELMORA_CLASS(TDog, TAnimal)
};
}  // namespace

TEST(RtlObject, ClassNameAndInheritanceByNameFollowTheChain) {
  TDog dog;
  const TObject& obj = dog;
  EXPECT_STREQ(obj.ClassName(), "TDog");
  // Matching by name ignores letter case.
  EXPECT_TRUE(obj.InheritsFrom("tanimal"));
  EXPECT_TRUE(obj.InheritsFrom("TObject"));
  EXPECT_FALSE(obj.InheritsFrom("TCat"));
  EXPECT_TRUE(obj.InheritsFrom(TAnimal::StaticClassInfo()));
  TAnimal animal;
  EXPECT_FALSE(animal.InheritsFrom(TDog::StaticClassInfo()));
}
