/*
 * Pins the order and the contents of the two tooth number tables, and checks that
 * isValidToothNumber accepts exactly the numbers listed in the longer one.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Capsa/ToothNumbers.h"

using namespace wold::capsa;

TEST(ToothNumbers, TablesRunAlongTheArches) {
  ASSERT_EQ(PermanentTeeth.size(), 32u);
  EXPECT_EQ(PermanentTeeth.front(), 18);
  EXPECT_EQ(PermanentTeeth[7], 11);
  EXPECT_EQ(PermanentTeeth[8], 21);
  EXPECT_EQ(PermanentTeeth.back(), 48);
  ASSERT_EQ(AllTeeth.size(), 52u);
  EXPECT_TRUE(std::equal(PermanentTeeth.begin(), PermanentTeeth.end(), AllTeeth.begin()));
  EXPECT_EQ(AllTeeth[32], 55);
  EXPECT_EQ(AllTeeth.back(), 85);
}

TEST(ToothNumbers, ValidityIsMembershipOfTheFullTable) {
  for (int n : {0, 10, 19, 56, 66, 76, 86, 99, -1, 100, 1000}) EXPECT_FALSE(isValidToothNumber(n)) << n;
  for (int n : {11, 48, 51, 85}) EXPECT_TRUE(isValidToothNumber(n)) << n;
  int valid = 0;
  for (int n = 0; n < 100; ++n) {
    const bool listed = std::find(AllTeeth.begin(), AllTeeth.end(), n) != AllTeeth.end();
    EXPECT_EQ(isValidToothNumber(n), listed) << n;
    valid += listed;
  }
  // Counts distinct numbers, so 52 here together with a table size of 52 rules out duplicates in
  // AllTeeth.
  EXPECT_EQ(valid, 52);
}
