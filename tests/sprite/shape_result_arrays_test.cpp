#include <gtest/gtest.h>

#include "sprite/shapes/result_arrays.h"
#include "value/rvalue.h"
#include "value/rvalue_array.h"

TEST(ShapeResultArrays, RealAndValueArraysAreOneFreshRow)
{
    // The result is released first: a string there loses its reference.
    RValue result{};
    result.kind = KIND_UNDEFINED;
    RValue_SetString(&result, "old");
    const double values[3] = {1.5, -2, 1e9};
    CreateRealArray(&result, 3, values);
    ASSERT_EQ(RValue_Kind(result), static_cast<uint32_t>(KIND_ARRAY));
    ASSERT_NE(result.pArray, nullptr);
    EXPECT_EQ(result.pArray->owner, &result);
    ASSERT_EQ(result.pArray->rowCount, 1);
    ASSERT_EQ(result.pArray->rows[0].length, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(RValue_Kind(result.pArray->rows[0].values[i]), static_cast<uint32_t>(KIND_REAL));
        EXPECT_EQ(result.pArray->rows[0].values[i].flags, 0u);
        EXPECT_EQ(result.pArray->rows[0].values[i].val, values[i]);
    }

    // Reals and strings; each text is a copy.
    char name[] = "bounds";
    const ResultArrayItem items[3] = {{4, nullptr}, {0, name}, {-1, nullptr}};
    CreateValueArray(&result, 3, items);
    name[0] = 'X';
    ASSERT_EQ(result.pArray->rows[0].length, 3);
    const RValue* row = result.pArray->rows[0].values;
    EXPECT_EQ(row[0].val, 4.0);
    ASSERT_EQ(RValue_Kind(row[1]), static_cast<uint32_t>(KIND_STRING));
    EXPECT_STREQ(RValue_StringText(row[1]), "bounds");
    EXPECT_EQ(row[2].val, -1.0);

    // An element read through the array code sees the same values.
    RValue element{};
    element.kind = KIND_UNDEFINED;
    ASSERT_TRUE(RValue_GetIndexed(&element, &result, 2));
    EXPECT_EQ(element.val, -1.0);

    // No values: an array with one empty row.
    CreateRealArray(&result, 0, nullptr);
    ASSERT_EQ(result.pArray->rowCount, 1);
    EXPECT_EQ(result.pArray->rows[0].length, 0);
    RValue_Free(&result);
}
