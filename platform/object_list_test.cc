#include "platform/object_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/exceptions.h"

namespace {

TEST(ObjectListTest, KeepsReferencesInOrderWithoutOwningThem) {
  int first = 1;
  int second = 2;
  TObjectList list;
  list.Add(&first);
  list.Add(nullptr);
  list.Add(&second);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Item(0), &first);
  EXPECT_EQ(list.Item(1), nullptr);
  EXPECT_EQ(list.Item(2), &second);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_THAT([&] { static_cast<void>(list.Item(0)); },
              testing::ThrowsMessage<EListError>("List index out of bounds (0); the list holds 0 items."));
}

}  // namespace
