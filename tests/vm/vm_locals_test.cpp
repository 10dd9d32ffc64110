/*
 * Checks that a fresh Locals object records its slot count without a slot array, and hands out
 * unset variables.
 */
#include <gtest/gtest.h>

#include "vm/interpreter/vm_locals.h"
#include "value/script_object.h"

namespace {

TEST(VMLocals, NewLocalsObjectStartsUnsetWithoutSlots) {
    ZRObjectBase* locals = VM_CreateLocals(6);
    ASSERT_NE(locals, nullptr);
    EXPECT_STREQ(locals->m_pClassName, "Locals");
    EXPECT_EQ(locals->m_pPrototype, nullptr);
    EXPECT_EQ(locals->m_slots, nullptr);
    EXPECT_EQ(locals->m_slotCount, 6u);
    EXPECT_EQ(locals->m_defaultKind, static_cast<uint32_t>(KIND_UNSET));
    // Nothing was stored under 3 before, so the variable made here must show the default kind.
    RValue* v = locals->FindOrCreateVar(3);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(RValue_Kind(*v), static_cast<uint32_t>(KIND_UNSET));
    FreeObject(locals);
}

}  // namespace
