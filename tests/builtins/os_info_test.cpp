// The system variables: os_type answers this platform's code (os_macosx),
// os_device and os_browser their "none" values, os_version the packed release.
#include <gtest/gtest.h>

#include "builtins/misc/os_info.h"
#include "vm/builtin_variables.h"
#include "vm/constants.h"
#include "value/rvalue.h"

namespace {

// Calls the registered getter straight from the table, with no instance and array index 0. A
// failed lookup leaves early, because a negative id must not index the table; -12345.0 matches no
// value expected here.
double Read(const char* name) {
    const int id = Variable_BuiltIn_Find(name);
    EXPECT_GE(id, 0) << name;
    if (id < 0) return -12345.0;
    EXPECT_EQ(g_BuiltinVariables[id].setter, nullptr) << name << " is read-only";
    RValue v{};
    // Starts as undefined so that a getter which returns true without writing a value fails the
    // kind check below.
    v.kind = KIND_UNDEFINED;
    EXPECT_TRUE(g_BuiltinVariables[id].getter(nullptr, 0, &v)) << name;
    EXPECT_EQ(RValue_Kind(v), static_cast<uint32_t>(KIND_REAL)) << name;
    return v.val;
}

double Constant(const char* name) {
    const RValue* v = Code_Constant_Lookup(name);
    EXPECT_NE(v, nullptr) << name;
    return v != nullptr ? v->val : -12345.0;
}

// One variable ahead of the platform group, so that the group's first id is 1 and not 0.
void OneGlobal() { Variable_BuiltIn_Add("score_like", nullptr, nullptr); }

TEST(OsInfo, PlatformVariablesInTheirOrder) {
    // The platform group has to be set after the other groups, since setting those drops it, and
    // both must be in place before the init call builds the table.
    Variable_BuiltIn_SetGroups(nullptr, OneGlobal);
    Variable_BuiltIn_SetPlatformGroup(AddPlatformVariables);
    Variable_BuiltIn_Init();
    Code_Constant_Init();
    const char* order[] = {"os_type", "os_device", "os_version", "os_browser", "browser_width", "browser_height"};
    // After the global group.
    EXPECT_EQ(Variable_BuiltIn_Find("score_like"), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Variable_BuiltIn_Find(order[i]), i + 1) << order[i];
    EXPECT_EQ(Read("os_type"), Constant("os_macosx"));
    EXPECT_EQ(Read("os_type"), OS_GetType());
    EXPECT_EQ(Read("os_device"), -1.0);
    EXPECT_EQ(Read("os_browser"), -1.0);
    EXPECT_EQ(Read("os_version"), static_cast<double>(OS_GetVersion()));
    // Setting the groups again forgets the platform group.
    Variable_BuiltIn_SetGroups(nullptr, OneGlobal);
    Variable_BuiltIn_Init();
    EXPECT_EQ(Variable_BuiltIn_Find("os_type"), -1);
    // Leaves neither the table nor the OneGlobal callback behind for later tests in the same
    // process.
    Variable_BuiltIn_Free();
    Variable_BuiltIn_SetGroups(nullptr, nullptr);
}

TEST(OsInfo, PackedVersions) {
    struct {
        const char* release;
        int32_t packed;
    } cases[] = {
        {"10.14.6", (10 << 24) + (14 << 12) + 6},
        {"6.1.0-18-amd64", 6 << 24 | 1 << 12},
        {"5.10", 5 << 24 | 10 << 12},
        {"7", 7 << 24},
        {"", 0},
        {nullptr, 0},
        {"1.4096.4097", 1 << 24 | 1},  // parts wider than 12 bits are cut to their field
    };
    // The first part goes to bit 24, the second to bit 12, the third to the low 12 bits; missing
    // parts count as 0 and a suffix such as "-18-amd64" is ignored. In the last case 4096 has no
    // bits in its low 12 and gives 0, while 4097 gives 1.
    for (const auto& c : cases) EXPECT_EQ(OS_PackVersion(c.release), c.packed) << (c.release ? c.release : "null");
}

}  // namespace
