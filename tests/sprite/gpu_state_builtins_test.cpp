// gpu_get_state / gpu_set_state: the state copied into a ds_map of 98 keys
// and back; the matrix built-ins' array checks.
#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/gl/gpu_state.h"
#include "graphics/texture_test_fixture.h"
#include "sprite/builtins/d3d_functions.h"
#include "sprite/shapes/result_arrays.h"
#include "value/abi/runtime_error.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_native.h"
#include "value/ds/ds_pool.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"
#include "vm/registered_call.h"

namespace {

using registered_call::Call;

// Runs the built-ins on the device of the base fixture and against the global g_GPUState. The
// tests set states there directly, let a script call copy them to or from a ds_map, then read the
// other side.
class GpuStateBuiltinsTest : public TextureDeviceTest {
protected:
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        static bool registered = false;
        // The static flag makes registration happen once per process; the reset below still runs
        // before each test.
        if (!registered) InitD3DFunctions(true);
        registered = true;
        D3DFunctions_ResetForTests();
    }

    // A missing key gives -12345.0, a value none of the tests store, so absence can't be mistaken
    // for a state of 0.
    static double Real(const CDS_Map* map, const char* key)
    {
        RValue k = RValue_String(key);
        MapEntry* e = map->Find(&k);
        RValue_Free(&k);
        return e != nullptr ? RValue_ToReal(&e->value) : -12345.0;
    }
};

TEST_F(GpuStateBuiltinsTest, StateRoundTripsThroughAMapOf98Keys)
{
    GPUSetState(&g_GPUState, 12, 1);
    GPUSetState(&g_GPUState, 15, 0xFF102030u);
    // State 17 holds a float as its raw bits: 2.5f goes in as 0x40200000. The map must show the
    // number 2.5, and setting it back must give the same bits.
    float start = 2.5f;
    uint32_t bits;
    std::memcpy(&bits, &start, 4);
    GPUSetState(&g_GPUState, 17, bits);
    GPUSetSamplerState(&g_GPUState, 5, 2, 1);

    RValue r = Call("gpu_get_state", {});
    const int map = static_cast<int>(r.val);
    CDS_Map* m = DsMapGet(map);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Size(), 98);
    // Each of the eight stages needs its own key; this checks presence only, as the values were
    // not set here.
    for (int s = 0; s < 8; ++s) {
        char key[16];
        std::snprintf(key, sizeof key, "magfilter%d", s);
        EXPECT_NE(Real(m, key), -12345.0) << key;
    }
    EXPECT_EQ(Real(m, "blendenable"), 1.0);
    EXPECT_EQ(Real(m, "fogcolor"), static_cast<double>(0xFF102030u));
    EXPECT_EQ(Real(m, "fogstart"), 2.5);
    EXPECT_EQ(Real(m, "addressu5"), 1.0);

    // Change everything the map names, then put it back.
    GPUSetState(&g_GPUState, 12, 0);
    GPUSetState(&g_GPUState, 15, 0);
    GPUSetState(&g_GPUState, 17, 0);
    GPUSetSamplerState(&g_GPUState, 5, 2, 0);
    Call("gpu_set_state", {RValue_Real(map)});
    EXPECT_EQ(GPUGetState(&g_GPUState, 12), 1u);
    EXPECT_EQ(GPUGetState(&g_GPUState, 15), 0xFF102030u);
    EXPECT_EQ(GPUGetState(&g_GPUState, 17), bits);
    EXPECT_EQ(GPUGetSamplerState(&g_GPUState, 5, 2), 1u);
}

TEST_F(GpuStateBuiltinsTest, SetStateSkipsNonStringKeysAndStagesOutsideTheEight)
{
    const int map = NativeDsMapCreate();
    // Only this key names a valid stage. Stages run from 0 to 7, so 8 is one past the end and -1
    // is below the start.
    NativeDsMapAddReal(map, "addressu3", 1);
    NativeDsMapAddReal(map, "addressv8", 1);
    NativeDsMapAddReal(map, "addressv-1", 1);
    NativeDsMapAddReal(map, "nothing", 1);
    {
        // A real key: never read as text.
        RValue k = RValue_Real(12), v = RValue_Real(1);
        // 12 is also the number of the state cleared below, so a key wrongly taken as a state
        // number would turn it to 1.
        DsMapGet(map)->Add(&k, &v);
    }
    // Everything starts at 0, so a 1 found after the call can only have come from the map.
    for (int s = 0; s < 8; ++s) GPUSetSamplerState(&g_GPUState, s, 2, 0);
    for (int s = 0; s < 8; ++s) GPUSetSamplerState(&g_GPUState, s, 3, 0);
    GPUSetState(&g_GPUState, 12, 0);
    Call("gpu_set_state", {RValue_Real(map)});
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(GPUGetSamplerState(&g_GPUState, s, 2), s == 3 ? 1u : 0u) << s;
        EXPECT_EQ(GPUGetSamplerState(&g_GPUState, s, 3), 0u) << s;
    }
    EXPECT_EQ(GPUGetState(&g_GPUState, 12), 0u);
}

TEST_F(GpuStateBuiltinsTest, MatrixArraysUnder16ElementsAreRefused)
{
    const bool saved = g_SwitchNoErrors;
    g_SwitchNoErrors = true;
    RValue top = Call("matrix_stack_top", {});
    ASSERT_EQ(RValue_Kind(top), KIND_ARRAY);
    // Element 12 is kept as a plain double because top is freed next; it is compared again after
    // the refused calls.
    const double before = RValue_ToReal(&top.pArray->rows[0].values[12]);
    RValue_Free(&top);
    // Neither a number nor a short array changes the stack or reads past it.
    RValue shortArray = RValue_Real(0);
    double eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CreateRealArray(&shortArray, 8, eight);
    Call("matrix_stack_push", {RValue_Real(3)});
    RValue copy;
    // Passing a copy leaves shortArray for the calls that follow.
    ValueCopy(&copy, &shortArray);
    Call("matrix_stack_push", {copy});
    ValueCopy(&copy, &shortArray);
    Call("matrix_stack_set", {copy});
    RValue v = Call("matrix_transform_vertex", {shortArray, RValue_Real(1), RValue_Real(1), RValue_Real(1)});
    EXPECT_NE(RValue_Kind(v), KIND_ARRAY);
    RValue_Free(&v);
    // Still empty means neither refused push added an entry.
    RValue empty = Call("matrix_stack_is_empty", {});
    EXPECT_EQ(empty.val, 1.0);
    top = Call("matrix_stack_top", {});
    EXPECT_EQ(RValue_ToReal(&top.pArray->rows[0].values[12]), before);
    RValue_Free(&top);
    // Both flags are global, so they are put back for the tests that follow.
    g_ErrorAborted = false;
    g_SwitchNoErrors = saved;
}

}  // namespace
