#include "platform/double_array.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/exceptions.h"

namespace {

using testing::ThrowsMessage;

TEST(DoubleArrayTest, GrowsAndShrinksFromTheEnd) {
  TDoubleArray values{1.5, 2.5};
  values.Append(3.5);
  EXPECT_EQ(values.Values(), (std::vector<double>{1.5, 2.5, 3.5}));
  values.SetCount(5);
  EXPECT_EQ(values.Values(), (std::vector<double>{1.5, 2.5, 3.5, 0.0, 0.0}));
  values.SetCount(1);
  EXPECT_EQ(values.Values(), (std::vector<double>{1.5}));
  values[0] = -4;
  EXPECT_EQ(values[0], -4);
  values.Clear();
  EXPECT_EQ(values.Count(), 0);
}

TEST(DoubleArrayTest, AccessOutsideTheArrayRaisesWithIndexAndCount) {
  TDoubleArray values{1, 2, 3};
  const TDoubleArray& constant = values;
  EXPECT_THAT([&] { values[3] = 0; },
              ThrowsMessage<EListError>("List index out of bounds (3); the list holds 3 items."));
  EXPECT_THAT([&] { static_cast<void>(constant[-1]); },
              ThrowsMessage<EListError>("List index out of bounds (-1); the list holds 3 items."));
  TDoubleArray empty;
  EXPECT_THAT([&] { static_cast<void>(empty[0]); },
              ThrowsMessage<EListError>("List index out of bounds (0); the list holds 0 items."));
  EXPECT_THAT([&] { values.SetCount(-2); }, ThrowsMessage<EListError>("List count out of bounds (-2)."));
  EXPECT_EQ(values.Values(), (std::vector<double>{1, 2, 3}));
}

}  // namespace
