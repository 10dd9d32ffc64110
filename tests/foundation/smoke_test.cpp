/*
 * Pins the size of an RValue at exactly sixteen bytes.
 */
#include <gtest/gtest.h>
#include "value/rvalue.h"

TEST(Value, IsSixteenBytes) { EXPECT_EQ(sizeof(RValue), 16u); }
