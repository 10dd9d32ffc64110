// The gpu_* built-ins: numbered render and sampler states read and set
// directly, saved on the state stack, copied into a ds_map and back; and the
// read-back of the lights the light built-ins define.
#include "sprite/builtins/d3d_functions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/console.h"
#include "graphics/gl/gpu_state.h"
#include "sprite/shapes/result_arrays.h"
#include "value/abi/runtime_error.h"
#include "value/chash.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_native.h"
#include "value/ds/ds_pool.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// Writes a real into a result slot, first freeing whatever the slot holds that needs it, so a
// reused RValue doesn't leak a string or array. The setters below call it with -1 before they look
// at their arguments, so a rejected call and a successful one return the same number.
void SetReal(RValue& result, double v)
{
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.kind = KIND_REAL;
    result.flags = 0;
    result.val = v;
}

void Report(const char* message) { Error_Show_Action(message, false); }

// Render and sampler states are kept as 32-bit words, so a float state travels as its bit pattern:
// 1.0f becomes 0x3F800000. Copying with memcpy reinterprets the bits without breaking the aliasing
// rules. BitsFloat is the way back.
uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float BitsFloat(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Set and Get are the one route to the render states in g_GPUState. They move raw words, and the
// caller must know whether a given id holds an integer, a flag or float bits.
void Set(int id, uint32_t v) { GPUSetState(&g_GPUState, id, v); }
uint32_t Get(int id) { return GPUGetState(&g_GPUState, id); }

// ---------------------------------------------------------------------------
// Render-state setters

#define BOOL_MESSAGE(name) name "() - wrong number of parameters (takes a single true\false parameter)"

// Shared body of the one-argument setters. A wrong argument count is reported and leaves the state
// as it was.
void SetOne(int argc, RValue* args, int id, bool asBool, const char* message)
{
    if (argc != 1) {
        Report(message);
        return;
    }
    // With asBool any true value is stored as exactly 1. Without it the integer goes in unchanged,
    // so 2 is stored as 2 and -1 as 0xFFFFFFFF, which the getters turn back into -1 by casting to
    // int32_t.
    Set(id, asBool ? (ZRGetBool(args, 0) ? 1u : 0u) : static_cast<uint32_t>(ZRGetInt32(args, 0)));
}

// Stamps out a built-in with the signature the function table expects. The numeric id must match
// the one in the matching getter and in kRenderKeys, because nothing ties the three together.
#define ONE_SETTER(Fn, id, asBool, message)                                               \
    void Fn(RValue& r, CInstance*, CInstance*, int argc, RValue* args)                    \
    {                                                                                     \
        SetReal(r, -1.0);                                                                 \
        SetOne(argc, args, id, asBool, message);                                          \
    }

// blendenable and ztestenable store the raw integer, while zwriteenable and alphatestenable are
// reduced to 0 or 1. The getters for all four compare with zero, so a blendenable of 2 still reads
// back as 1.
ONE_SETTER(F_GpuSetBlendEnable, 12, false, BOOL_MESSAGE("gpu_set_blendenable"))
ONE_SETTER(F_GpuSetZTestEnable, 1, false, BOOL_MESSAGE("gpu_set_ztestenable"))
ONE_SETTER(F_GpuSetZFunc, 9, false, "gpu_set_zfunc() - should be passed a single parameter")
ONE_SETTER(F_GpuSetZWriteEnable, 4, true, BOOL_MESSAGE("gpu_set_zwriteenable"))
ONE_SETTER(F_GpuSetCullMode, 8, false, "gpu_set_cullmode() - should be passed a single parameter")
ONE_SETTER(F_GpuSetAlphaTestEnable, 5, true, BOOL_MESSAGE("gpu_set_alphatestenable"))
ONE_SETTER(F_GpuSetAlphaTestRef, 10, false, "gpu_set_alphatestref() - wrong number of arguments")
ONE_SETTER(F_GpuSetAlphaTestFunc, 11, false, "gpu_set_alphatestfunc() - should be passed a single parameter")

void F_GpuSetBlendMode(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(r, -1.0);
    if (argc != 1) {
        Report("gpu_set_blendmode() - should be passed a single parameter");
        return;
    }
    // Source 5 with destination 6 is the pair for mode 0, and any number without a case below
    // falls back to it too.
    uint32_t s = 5, d = 6;
    // Modes 1 and 2 change just the destination factor, giving 5/2 and 5/4; mode 3 changes both,
    // giving 1/4. F_GpuGetBlendMode recognises these same pairs, so a mode added here needs a
    // matching test there.
    switch (ZRGetInt32(args, 0)) {
    case 1: d = 2; break;
    case 2: d = 4; break;
    case 3: s = 1, d = 4; break;
    default: break;
    }
    Set(6, s);
    Set(7, d);
    // The alpha factors repeat the colour factors. F_GpuGetBlendMode names a mode only when the
    // two pairs agree, so leaving these out would make it return -1 after an earlier
    // separate-alpha call.
    Set(34, s);
    Set(35, d);
    // Clears the separate-alpha switch (sepalphaenable in kRenderKeys), which
    // gpu_set_blendmode_ext_sepalpha may have left on.
    Set(33, 0);
}

// The values of `want` integers: separate arguments, or one array holding at
// least (exact: exactly) that many. False after reporting.
bool IntArgs(int argc, RValue* args, int want, bool exact, const char* countMessage, const char* arrayMessage,
             RValue values[4])
{
    // Callers ask for 2 or 4 values, never 1, so a single argument can be read as the array form
    // without ambiguity. The request must not exceed 4, the size of the output array.
    if (argc == want) {
        // The values are handed over unconverted. Each caller picks the conversion, which lets
        // gpu_set_fog read its last two as reals and the others as integers.
        for (int i = 0; i < want; ++i) values[i] = args[i];
        return true;
    }
    if (argc != 1) {
        Report(countMessage);
        return false;
    }
    RValueArray* a = RValue_Kind(args[0]) == KIND_ARRAY ? args[0].pArray : nullptr;
    // Only the first row counts. A value that isn't an array, a null array pointer and an array
    // with no rows all give -1, which the next test refuses.
    const int n = a != nullptr && a->rowCount >= 1 ? a->rows[0].length : -1;
    // With three elements, the non-exact gpu_set_blendmode_ext accepts the array and uses the
    // first two, while the exact callers, which want four, report an error.
    if (n < 0 || (exact ? n != want : n < want)) {
        Report(arrayMessage);
        return false;
    }
    for (int i = 0; i < want; ++i) values[i] = a->rows[0].values[i];
    return true;
}

// Takes raw source and destination factors instead of a mode number, and like F_GpuSetBlendMode
// applies them to colour and alpha alike with separate alpha off.
void F_GpuSetBlendModeExt(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(r, -1.0);
    RValue v[4];
    if (!IntArgs(argc, args, 2, false, "gpu_set_blendmode_ext() - should be passed two parameters",
                 "gpu_set_blendmode_ext() - invalid array (must be 2 values)", v))
        return;
    const uint32_t s = static_cast<uint32_t>(RValue_ToInt32(&v[0])), d = static_cast<uint32_t>(RValue_ToInt32(&v[1]));
    Set(6, s);
    Set(7, d);
    Set(34, s);
    Set(35, d);
    Set(33, 0);
}

// Sets the colour and alpha factors independently, in the order source, destination, alpha source,
// alpha destination. F_GpuGetBlendModeExtSepAlpha returns them in the same order, so its array can
// be passed straight back in.
void F_GpuSetBlendModeExtSepAlpha(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(r, -1.0);
    RValue v[4];
    if (!IntArgs(argc, args, 4, true, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                 "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)", v))
        return;
    Set(6, static_cast<uint32_t>(RValue_ToInt32(&v[0])));
    Set(7, static_cast<uint32_t>(RValue_ToInt32(&v[1])));
    Set(34, static_cast<uint32_t>(RValue_ToInt32(&v[2])));
    Set(35, static_cast<uint32_t>(RValue_ToInt32(&v[3])));
    // Turns on the separate-alpha switch that the other two blend setters turn off.
    Set(33, 1);
}

void F_GpuSetColourWriteEnable(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(r, -1.0);
    RValue v[4];
    if (!IntArgs(argc, args, 4, true, "gpu_set_colourwriteenable() - should be passed four parameters",
                 "gpu_set_colourwriteenable() - invalid array (must be 4 values)", v))
        return;
    // Packs four flags into one word, the first argument in bit 0. For example (1, 1, 0, 1) gives
    // 1 + 2 + 8 = 11. Any non-zero integer counts as on.
    uint32_t mask = 0;
    for (int i = 0; i < 4; ++i)
        if (RValue_ToInt32(&v[i]) != 0) mask |= 1u << i;
    Set(24, mask);
}

void F_GpuSetFog(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(r, -1.0);
    RValue v[4];
    if (!IntArgs(argc, args, 4, true,
                 "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
                 "gpu_set_fog() - invalid array (must be 4 values)", v))
        return;
    const int32_t on = RValue_ToInt32(&v[0]);
    Set(13, static_cast<uint32_t>(on));
    // Switching fog off leaves the stored colour and range alone, so gpu_get_fog still reports the
    // last ones.
    if (on != 0) {
        // The top byte is forced to 0xFF whatever the script passed. Colour 0x0000FF is stored as
        // 0xFF0000FF and so reads back as 4278190335, not 255.
        Set(15, static_cast<uint32_t>(RValue_ToInt32(&v[1])) | 0xFF000000u);
        // Start and end are float states and must be stored as bits; a plain integer cast would be
        // misread by BitsFloat in the getter.
        Set(17, FloatBits(static_cast<float>(RValue_ToReal(&v[2]))));
        Set(18, FloatBits(static_cast<float>(RValue_ToReal(&v[3]))));
    }
}

// ---------------------------------------------------------------------------
// Sampler-state setters

enum SamplerValue { SV_LINEAR, SV_REPEAT, SV_INT, SV_FLOAT, SV_ANISO };

// Writes one sampler setting to one stage, or to all eight stages, 0 to 7, when the stage is
// negative. The plain built-ins pass -1 for that; the Ext ones refuse out-of-range stages
// beforehand, so a script's -1 never reaches this meaning.
void SetSampler(int stage, int id, SamplerValue kind, RValue* arg)
{
    auto put = [&](int s, int i, uint32_t v) { GPUSetSamplerState(&g_GPUState, s, i, v); };
    const int first = stage < 0 ? 0 : stage, last = stage < 0 ? 7 : stage;
    uint32_t value = 0;
    switch (kind) {
    case SV_LINEAR:
        value = RValue_ToBool(arg) ? 1u : 0u;
        // One linear flag drives both filter states, 0 and 1 (magfilter and minfilter in
        // kSamplerKeys), and the id parameter is ignored. The repeat case does the same with the
        // address states 2 and 3.
        for (int s = first; s <= last; ++s) put(s, 0, value), put(s, 1, value);
        return;
    case SV_REPEAT:
        // The sense is inverted: repeat on is stored as 0 and off as 1. ReadSampler undoes this
        // for SR_REPEAT.
        value = RValue_ToBool(arg) ? 0u : 1u;
        for (int s = first; s <= last; ++s) put(s, 2, value), put(s, 3, value);
        return;
    case SV_ANISO: {
        int32_t a = RValue_ToInt32(arg);
        // A value outside 1 to 16 only prints a console line and leaves every stage unchanged;
        // unlike a wrong argument count, it doesn't go through Report.
        if (a < 1 || a > 16) {
            DebugConsole->Output("gpu_set_tex_max_aniso() - value must be between 1 and 16");
            return;
        }
        value = static_cast<uint32_t>(a);
        break;
    }
    case SV_INT: value = static_cast<uint32_t>(RValue_ToInt32(arg)); break;
    case SV_FLOAT: value = FloatBits(static_cast<float>(RValue_ToReal(arg))); break;
    }
    // Reached by the integer, float and anisotropy kinds, which write a single state each; the
    // linear and repeat kinds have already returned.
    for (int s = first; s <= last; ++s) put(s, id, value);
}

// Defines a pair of built-ins: Fn for all stages and FnExt, whose first argument is the stage. The
// message must be passed as a macro name, not a string, because message##_EXT pastes the name
// itself to find the second text. A stage outside 0 to 7 is ignored without a message.
#define SAMPLER_SETTER(Fn, id, kind, message)                                        \
    void Fn(RValue& r, CInstance*, CInstance*, int argc, RValue* args)               \
    {                                                                                \
        SetReal(r, -1.0);                                                            \
        if (argc != 1) return Report(message);                                       \
        SetSampler(-1, id, kind, &args[0]);                                          \
    }                                                                                \
    void Fn##Ext(RValue& r, CInstance*, CInstance*, int argc, RValue* args)          \
    {                                                                                \
        SetReal(r, -1.0);                                                            \
        if (argc != 2) return Report(message##_EXT);                                 \
        const int32_t stage = ZRGetInt32(args, 0);                                   \
        if (stage < 0 || stage > 7) return;                                          \
        SetSampler(stage, id, kind, &args[1]);                                       \
    }

// Each M_ name needs a partner ending in _EXT, or SAMPLER_SETTER won't compile for it.
#define M_FILTER "gpu_set_texfilter() - should be passed a single parameter"
#define M_FILTER_EXT "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"
#define M_REPEAT "gpu_set_texrepeat() - should be passed a single parameter"
#define M_REPEAT_EXT "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)"
#define M_MIPFILTER "gpu_set_texmipfilter() - should be passed a single parameter"
#define M_MIPFILTER_EXT "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)"
#define M_MIPBIAS "gpu_set_texmipbias() - should be passed a single parameter"
#define M_MIPBIAS_EXT "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)"
#define M_MINMIP "gpu_set_texminmip() - should be passed a single parameter"
#define M_MINMIP_EXT "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)"
#define M_MAXMIP "gpu_set_texmaxmip() - should be passed a single parameter"
#define M_MAXMIP_EXT "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)"
#define M_ANISO "gpu_set_texmaxaniso() - should be passed a single parameter"
#define M_ANISO_EXT "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)"
#define M_MIPENABLE "gpu_set_texmipenable() - should be passed a single parameter"
#define M_MIPENABLE_EXT "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)"

// The ids here repeat those of the SAMPLER_GETTER rows and kSamplerKeys. The kind must also agree
// with how the getter decodes the word: SV_FLOAT with SR_FLOAT, SV_INT and SV_ANISO with SR_INT.
SAMPLER_SETTER(F_GpuSetTexFilter, 0, SV_LINEAR, M_FILTER)
SAMPLER_SETTER(F_GpuSetTexRepeat, 2, SV_REPEAT, M_REPEAT)
SAMPLER_SETTER(F_GpuSetTexMipFilter, 4, SV_INT, M_MIPFILTER)
SAMPLER_SETTER(F_GpuSetTexMipBias, 7, SV_FLOAT, M_MIPBIAS)
SAMPLER_SETTER(F_GpuSetTexMinMip, 5, SV_FLOAT, M_MINMIP)
SAMPLER_SETTER(F_GpuSetTexMaxMip, 6, SV_FLOAT, M_MAXMIP)
SAMPLER_SETTER(F_GpuSetTexMaxAniso, 8, SV_ANISO, M_ANISO)
SAMPLER_SETTER(F_GpuSetTexMipEnable, 9, SV_INT, M_MIPENABLE)

// ---------------------------------------------------------------------------
// Getters

#define NO_ARGS(message)          \
    if (argc != 0) {              \
        SetReal(r, 0.0);          \
        return Report(message);   \
    }

#define TRUTH_GETTER(Fn, id, message)                                    \
    void Fn(RValue& r, CInstance*, CInstance*, int argc, RValue*)        \
    {                                                                    \
        NO_ARGS(message)                                                 \
        SetReal(r, Get(id) != 0 ? 1.0 : 0.0);                            \
    }
#define VALUE_GETTER(Fn, id, message)                                    \
    void Fn(RValue& r, CInstance*, CInstance*, int argc, RValue*)        \
    {                                                                    \
        NO_ARGS(message)                                                 \
        SetReal(r, static_cast<int32_t>(Get(id)));                       \
    }

TRUTH_GETTER(F_GpuGetBlendEnable, 12, "gpu_get_blendenable() - shouldn't take any arguments")
TRUTH_GETTER(F_GpuGetZTestEnable, 1, "gpu_get_ztestenable() - shouldn't take any arguments")
VALUE_GETTER(F_GpuGetZFunc, 9, "gpu_get_zfunc() - shouldn't take any arguments")
TRUTH_GETTER(F_GpuGetZWriteEnable, 4, "gpu_get_zwriteenable() - shouldn't take any arguments")
VALUE_GETTER(F_GpuGetCullMode, 8, "gpu_get_cullmode() - shouldn't take any arguments")
VALUE_GETTER(F_GpuGetBlendModeSrc, 6, "gpu_get_blendmode_src() - shouldn't take any arguments")
VALUE_GETTER(F_GpuGetBlendModeDest, 7, "gpu_get_blendmode_dest() - shouldn't take any arguments")
VALUE_GETTER(F_GpuGetBlendModeSrcAlpha, 34, "gpu_get_blendmode_srcalpha() - shouldn't take any arguments")
VALUE_GETTER(F_GpuGetBlendModeDestAlpha, 35, "gpu_get_blendmode_destalpha() - shouldn't take any arguments")
TRUTH_GETTER(F_GpuGetAlphaTestEnable, 5, "gpu_get_alphatestenable() - shouldn't take any arguments")
VALUE_GETTER(F_GpuGetAlphaTestRef, 10, "gpu_get_alphatestref() - shouldn't take any arguments")
VALUE_GETTER(F_GpuGetAlphaTestFunc, 11, "gpu_get_alphatestfunc() - shouldn't take any arguments")

void F_GpuGetFog(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    // Returns enable, colour, start and end, the order gpu_set_fog takes. The colour is converted
    // as an unsigned word, so its 0xFF top byte doesn't make it negative.
    const double v[4] = {Get(13) != 0 ? 1.0 : 0.0, static_cast<double>(Get(15)), BitsFloat(Get(17)),
                         BitsFloat(Get(18))};
    CreateRealArray(&r, 4, v);
}

void F_GpuGetBlendMode(RValue& r, CInstance*, CInstance*, int argc, RValue*)
{
    // NO_ARGS uses the names r and argc from the enclosing function and returns from it with 0
    // when arguments were passed. It expands to a whole if block, so no semicolon follows.
    NO_ARGS("gpu_get_blendmode() - shouldn't take any arguments")
    const uint32_t s = Get(6), d = Get(7);
    // -1 means that the current factors match none of the numbered modes.
    double mode = -1;
    // Maps the factors back to the mode F_GpuSetBlendMode would have set: 5/4 in both pairs gives
    // 2. Differing colour and alpha pairs have no mode number. The separate-alpha switch itself
    // isn't consulted, so equal pairs set through the sepalpha call still get one.
    if (s == Get(34) && d == Get(35)) {
        if (s == 5 && d == 6) mode = 0;
        else if (s == 5 && d == 2) mode = 1;
        else if (s == 5 && d == 4) mode = 2;
        else if (s == 1 && d == 4) mode = 3;
    }
    SetReal(r, mode);
}

// Reads a list of integer states into a new script array. The buffer holds four values, so n must
// stay at 4 or below.
void StatesArray(RValue& r, const int* ids, int n)
{
    double v[4];
    for (int i = 0; i < n; ++i) v[i] = static_cast<int32_t>(Get(ids[i]));
    CreateRealArray(&r, n, v);
}

void F_GpuGetBlendModeExt(RValue& r, CInstance*, CInstance*, int argc, RValue*)
{
    NO_ARGS("gpu_get_blendmode_ext() - shouldn't take any arguments")
    const int ids[2] = {6, 7};
    StatesArray(r, ids, 2);
}

void F_GpuGetBlendModeExtSepAlpha(RValue& r, CInstance*, CInstance*, int argc, RValue*)
{
    NO_ARGS("gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments")
    const int ids[4] = {6, 7, 34, 35};
    StatesArray(r, ids, 4);
}

void F_GpuGetColourWriteEnable(RValue& r, CInstance*, CInstance*, int argc, RValue*)
{
    NO_ARGS("gpu_get_colorwriteenable_r() - shouldn't take any arguments")
    const uint32_t m = Get(24);
    // Unpacks the mask built by F_GpuSetColourWriteEnable: 11 comes back as [1, 1, 0, 1].
    const double v[4] = {(m & 1) ? 1.0 : 0.0, (m & 2) ? 1.0 : 0.0, (m & 4) ? 1.0 : 0.0, (m & 8) ? 1.0 : 0.0};
    CreateRealArray(&r, 4, v);
}

enum SamplerRead { SR_FILTER, SR_REPEAT, SR_INT, SR_FLOAT };

// Decodes a sampler word as the reverse of SetSampler. The filter kind is true only for exactly 1
// and the repeat kind only for 0, so another number stored through gpu_set_state reads as false
// for both.
double ReadSampler(int stage, int id, SamplerRead how)
{
    const uint32_t v = GPUGetSamplerState(&g_GPUState, stage, id);
    switch (how) {
    case SR_FILTER: return v == 1 ? 1.0 : 0.0;
    case SR_REPEAT: return v == 0 ? 1.0 : 0.0;
    case SR_INT: return static_cast<int32_t>(v);
    case SR_FLOAT: return BitsFloat(v);
    }
    // Needed for a value outside the enumerators, which C++ allows an enum variable to hold.
    return 0.0;
}

// The plain getter looks at stage 0 alone, although the plain setter writes all eight. After an
// Ext call on stage 3, only the Ext getter shows the change. In the Ext form the fallback is
// written first, so it's also the answer for a stage outside 0 to 7.
#define SAMPLER_GETTER(Fn, id, how, fallback, message, messageExt)                  \
    void Fn(RValue& r, CInstance*, CInstance*, int argc, RValue*)                   \
    {                                                                               \
        if (argc != 0) {                                                            \
            SetReal(r, fallback);                                                   \
            return Report(message);                                                 \
        }                                                                           \
        SetReal(r, ReadSampler(0, id, how));                                        \
    }                                                                               \
    void Fn##Ext(RValue& r, CInstance*, CInstance*, int argc, RValue* args)         \
    {                                                                               \
        SetReal(r, fallback);                                                       \
        if (argc != 1) return Report(messageExt);                                   \
        const int32_t stage = ZRGetInt32(args, 0);                                  \
        if (stage < 0 || stage > 7) return;                                         \
        SetReal(r, ReadSampler(stage, id, how));                                    \
    }

// Filter and repeat read just the first state of the pair their setter writes, ids 0 and 2. If
// gpu_set_state gave the two halves different values, the second half isn't visible here.
SAMPLER_GETTER(F_GpuGetTexFilter, 0, SR_FILTER, 0.0, "gpu_get_texfilter() - shouldn't take any arguments",
               "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index")
SAMPLER_GETTER(F_GpuGetTexRepeat, 2, SR_REPEAT, 0.0, "gpu_get_texrepeat() - shouldn't take any arguments",
               "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index")
SAMPLER_GETTER(F_GpuGetTexMipFilter, 4, SR_INT, -1.0, "gpu_get_texmipfilter() - shouldn't take any arguments",
               "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index")
SAMPLER_GETTER(F_GpuGetTexMipBias, 7, SR_FLOAT, -1.0, "gpu_get_texmipbias() - shouldn't take any parameters",
               "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index")
SAMPLER_GETTER(F_GpuGetTexMinMip, 5, SR_FLOAT, -1.0, "gpu_get_texminmip() - shouldn't take any parameters",
               "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index")
SAMPLER_GETTER(F_GpuGetTexMaxMip, 6, SR_FLOAT, -1.0, "gpu_get_texmaxmip() - shouldn't take any parameters",
               "gpu_get_texmaxmip_ext() - should take stage index")
SAMPLER_GETTER(F_GpuGetTexMaxAniso, 8, SR_INT, -1.0, "gpu_get_texmaxaniso() - shouldn't take any parameters",
               "gpu_get_texmaxaniso_ext() - should take stage index")
SAMPLER_GETTER(F_GpuGetTexMipEnable, 9, SR_INT, -1.0, "gpu_get_texmipenable() - shouldn't take any parameters",
               "gpu_get_texmipenable_ext() - should take stage index")

// ---------------------------------------------------------------------------
// Whole state

void F_GpuPushState(RValue&, CInstance*, CInstance*, int, RValue*) { GPUPushState(&g_GPUState); }
// Push and pop leave the result slot untouched and take no notice of arguments.
void F_GpuPopState(RValue&, CInstance*, CInstance*, int, RValue*) { GPUPopState(&g_GPUState); }

// Links a ds_map key to a state id. isFloat tells StateValue and ValueState to convert through
// float bits, and a wrong flag would put a bit pattern in the map as a huge integer.
struct StateKey {
    const char* name;
    int id;
    bool isFloat;
};

// These names are matched whole. They are the keys gpu_get_state writes and gpu_set_state looks
// up, so renaming one makes maps saved under the old name lose that entry silently.
const StateKey kRenderKeys[] = {
    {"blendenable", 12, false},    {"ztestenable", 1, false},     {"zfunc", 9, false},
    {"zwriteenable", 4, false},    {"fogenable", 13, false},      {"fogcolor", 15, false},
    {"fogstart", 17, true},        {"fogend", 18, true},          {"cullmode", 8, false},
    {"srcblend", 6, false},        {"destblend", 7, false},       {"srcblendalpha", 34, false},
    {"destblendalpha", 35, false}, {"sepalphaenable", 33, false}, {"colorwriteenable", 24, false},
    {"alphatestenable", 5, false}, {"alphatestref", 10, false},   {"alphatestfunc", 11, false},
};

// These names are prefixes, followed in the map by the stage number. ApplyStateEntry stops at the
// first prefix that fits, so no name here may be the beginning of another.
const StateKey kSamplerKeys[] = {
    {"magfilter", 0, false}, {"minfilter", 1, false}, {"mipfilter", 4, false}, {"addressu", 2, false},
    {"addressv", 3, false},  {"mipmip", 5, true},     {"maxmip", 6, true},     {"mipbias", 7, true},
    {"maxaniso", 8, false},  {"mipenable", 9, false},
};

// Integer states go into the map unsigned: a stored 0xFFFFFFFF becomes 4294967295 here, where the
// VALUE_GETTER built-ins would return -1.
double StateValue(uint32_t v, bool isFloat) { return isFloat ? BitsFloat(v) : static_cast<double>(v); }

// Turns a map value back into a state word, the reverse of StateValue, so a map from gpu_get_state
// restores the same integer words.
uint32_t ValueState(RValue* v, bool isFloat)
{
    if (isFloat) return FloatBits(static_cast<float>(RValue_ToReal(v)));
    const double d = RValue_ToReal(v);
    // Colours above 0x7FFFFFFF (fog colour with its alpha byte) are stored as
    // unsigned values.
    if (d >= 2147483648.0 && d < 4294967296.0) return static_cast<uint32_t>(d);
    // The rest, negatives included, goes through the ordinary integer conversion, so a script may
    // also write -1 for 0xFFFFFFFF.
    return static_cast<uint32_t>(RValue_ToInt32(v));
}

void F_GpuGetState(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    // Held until the function returns, so the new map is filled completely before other code that
    // takes this lock can touch it.
    DsMutexLockScoped lock;
    // Nothing here destroys the map; it lives on under the handle returned to the script. It
    // receives 98 entries: 18 render states plus 10 sampler states for each of 8 stages.
    const int32_t map = NativeDsMapCreate();
    for (const StateKey& k : kRenderKeys) NativeDsMapAddReal(map, k.name, StateValue(Get(k.id), k.isFloat));
    char key[32];
    for (const StateKey& k : kSamplerKeys)
        for (int s = 0; s < 8; ++s) {
            // Gives keys such as magfilter0 to magfilter7. The longest names have 9 characters, so
            // with the digit and the terminator 11 of the 32 bytes are used.
            std::snprintf(key, sizeof key, "%s%d", k.name, s);
            NativeDsMapAddReal(map, key, StateValue(GPUGetSamplerState(&g_GPUState, s, k.id), k.isFloat));
        }
    SetReal(r, map);
}

// Applies one map entry. Render names are tried first, then sampler prefixes, and a key that fits
// neither is skipped without a message, so a map may carry unrelated entries.
void ApplyStateEntry(const RValue& keyValue, RValue* value)
{
    // Keys that are not strings name no state.
    if (RValue_Kind(keyValue) != KIND_STRING) return;
    const char* key = RValue_StringText(keyValue);
    if (key == nullptr) return;
    for (const StateKey& k : kRenderKeys)
        if (std::strcmp(key, k.name) == 0) {
            Set(k.id, ValueState(value, k.isFloat));
            return;
        }
    for (const StateKey& k : kSamplerKeys) {
        const size_t n = std::strlen(k.name);
        if (std::strncmp(key, k.name, n) != 0) continue;
        // The text after the prefix is the stage: magfilter3 sets stage 3. strtol returns 0 when
        // no digits follow, so a bare magfilter sets stage 0.
        const long stage = std::strtol(key + n, nullptr, 10);
        // A number such as magfilter8 is dropped here, before it could index a stage beyond the
        // eight.
        if (stage < 0 || stage > 7) return;
        GPUSetSamplerState(&g_GPUState, static_cast<int>(stage), k.id, ValueState(value, k.isFloat));
        return;
    }
}

// Applies every entry of a ds_map, normally one made by F_GpuGetState. States the map doesn't
// mention keep their value, so a script can pass a map holding just the few it wants to change.
void F_GpuSetState(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(r, -1.0);
    if (argc != 1) return Report("gpu_set_state() - wrong number of arguments - should take ds_map");
    // Taken before the lookup and kept through the walk, so the map can't be altered or destroyed
    // under the iteration by code that honours the same lock.
    DsMutexLockScoped lock;
    CDS_Map* map = DsMapGet(ZRGetInt32(args, 0));
    if (map == nullptr) return Report("gpu_set_state() - ds_map index is invalid");
    for (CHashNode* node = map->m_pTable->First(); node != nullptr; node = map->m_pTable->Next(node)) {
        MapEntry* e = CHash<MapEntry>::ValueOf(node);
        if (e != nullptr) ApplyStateEntry(e->key, &e->value);
    }
}

// ---------------------------------------------------------------------------
// Light read-back

void F_DrawLightGetAmbient(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    SetReal(r, static_cast<double>(D3DLights_Ambient()));
}

// Returns one light as a seven-element array. Unlike the gpu_ setters it stores no default first,
// so on either error the result slot stays as the caller passed it.
void F_DrawLightGet(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) return Report("draw_light_get() - wrong number of arguments - should take light index");
    const int32_t slot = ZRGetInt32(args, 0);
    const D3DLightCopy* l = D3DLights_Get(slot);
    if (l == nullptr) return Report("draw_light_get() - light index out of range");
    uint32_t colour = 0;
    // Packs four float channels into bytes, channel 0 lowest. The product is truncated, so 0.5
    // gives 127, and (1, 0.5, 0, 1) packs to 0xFF007FFF. The mask keeps a channel above 1 from
    // spilling into its neighbour: 1.5 gives 382, of which 126 remains.
    for (int i = 0; i < 4; ++i) colour |= (static_cast<uint32_t>(static_cast<int>(l->colour[i] * 255.0f)) & 0xFFu) << (8 * i);
    // Order: enabled, type, the four vector components, colour. The enabled flag is held as a
    // float, hence the comparison with 0.0f.
    const double v[7] = {l->enabled != 0.0f ? 1.0 : 0.0, static_cast<double>(l->type), l->vector[0], l->vector[1],
                         l->vector[2], l->vector[3], static_cast<double>(colour)};
    CreateRealArray(&r, 7, v);
}

void F_DrawGetLighting(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    SetReal(r, D3DLights_LightingOn() ? 1.0 : 0.0);
}

}  // namespace

// Maps script names to handlers. The number after the handler is its argument count; -1 marks the
// handlers that use IntArgs, which accept separate values or one array and check the count
// themselves. Several handlers appear under two spellings, so a change to one affects both names.
const BuiltinEntry kGpuFunctions[] = {
    {"gpu_set_blendenable", F_GpuSetBlendEnable, 1, 1},
    {"gpu_set_ztestenable", F_GpuSetZTestEnable, 1, 1},
    {"gpu_set_zfunc", F_GpuSetZFunc, 1, 1},
    {"gpu_set_zwriteenable", F_GpuSetZWriteEnable, 1, 1},
    {"gpu_set_cullmode", F_GpuSetCullMode, 1, 1},
    {"gpu_set_alphatestenable", F_GpuSetAlphaTestEnable, 1, 1},
    {"gpu_set_alphatestref", F_GpuSetAlphaTestRef, 1, 1},
    {"gpu_set_alphatestfunc", F_GpuSetAlphaTestFunc, 1, 1},
    {"gpu_set_blendmode", F_GpuSetBlendMode, 1, 1},
    {"gpu_set_blendmode_ext", F_GpuSetBlendModeExt, -1, 1},
    {"gpu_set_blendmode_ext_sepalpha", F_GpuSetBlendModeExtSepAlpha, -1, 1},
    {"gpu_set_colorwriteenable", F_GpuSetColourWriteEnable, -1, 1},
    {"gpu_set_colourwriteenable", F_GpuSetColourWriteEnable, -1, 1},
    {"gpu_set_fog", F_GpuSetFog, -1, 1},
    {"gpu_set_tex_filter", F_GpuSetTexFilter, 1, 1},
    {"gpu_set_texfilter", F_GpuSetTexFilter, 1, 1},
    {"gpu_set_tex_filter_ext", F_GpuSetTexFilterExt, 2, 1},
    {"gpu_set_texfilter_ext", F_GpuSetTexFilterExt, 2, 1},
    {"gpu_set_tex_repeat", F_GpuSetTexRepeat, 1, 1},
    {"gpu_set_texrepeat", F_GpuSetTexRepeat, 1, 1},
    {"gpu_set_tex_repeat_ext", F_GpuSetTexRepeatExt, 2, 1},
    {"gpu_set_texrepeat_ext", F_GpuSetTexRepeatExt, 2, 1},
    {"gpu_set_tex_mip_filter", F_GpuSetTexMipFilter, 1, 1},
    {"gpu_set_tex_mip_filter_ext", F_GpuSetTexMipFilterExt, 2, 1},
    {"gpu_set_tex_mip_bias", F_GpuSetTexMipBias, 1, 1},
    {"gpu_set_tex_mip_bias_ext", F_GpuSetTexMipBiasExt, 2, 1},
    {"gpu_set_tex_min_mip", F_GpuSetTexMinMip, 1, 1},
    {"gpu_set_tex_min_mip_ext", F_GpuSetTexMinMipExt, 2, 1},
    {"gpu_set_tex_max_mip", F_GpuSetTexMaxMip, 1, 1},
    {"gpu_set_tex_max_mip_ext", F_GpuSetTexMaxMipExt, 2, 1},
    {"gpu_set_tex_max_aniso", F_GpuSetTexMaxAniso, 1, 1},
    {"gpu_set_tex_max_aniso_ext", F_GpuSetTexMaxAnisoExt, 2, 1},
    {"gpu_set_tex_mip_enable", F_GpuSetTexMipEnable, 1, 1},
    {"gpu_set_tex_mip_enable_ext", F_GpuSetTexMipEnableExt, 2, 1},
    {"gpu_get_blendenable", F_GpuGetBlendEnable, 0, 1},
    {"gpu_get_ztestenable", F_GpuGetZTestEnable, 0, 1},
    {"gpu_get_zfunc", F_GpuGetZFunc, 0, 1},
    {"gpu_get_zwriteenable", F_GpuGetZWriteEnable, 0, 1},
    {"gpu_get_cullmode", F_GpuGetCullMode, 0, 1},
    {"gpu_get_fog", F_GpuGetFog, 0, 1},
    {"gpu_get_blendmode", F_GpuGetBlendMode, 0, 1},
    {"gpu_get_blendmode_ext", F_GpuGetBlendModeExt, 0, 1},
    {"gpu_get_blendmode_ext_sepalpha", F_GpuGetBlendModeExtSepAlpha, 0, 1},
    {"gpu_get_blendmode_src", F_GpuGetBlendModeSrc, 0, 1},
    {"gpu_get_blendmode_dest", F_GpuGetBlendModeDest, 0, 1},
    {"gpu_get_blendmode_srcalpha", F_GpuGetBlendModeSrcAlpha, 0, 1},
    {"gpu_get_blendmode_destalpha", F_GpuGetBlendModeDestAlpha, 0, 1},
    {"gpu_get_colorwriteenable", F_GpuGetColourWriteEnable, 0, 1},
    {"gpu_get_colourwriteenable", F_GpuGetColourWriteEnable, 0, 1},
    {"gpu_get_alphatestenable", F_GpuGetAlphaTestEnable, 0, 1},
    {"gpu_get_alphatestref", F_GpuGetAlphaTestRef, 0, 1},
    {"gpu_get_alphatestfunc", F_GpuGetAlphaTestFunc, 0, 1},
    {"gpu_get_tex_filter", F_GpuGetTexFilter, 0, 1},
    {"gpu_get_texfilter", F_GpuGetTexFilter, 0, 1},
    {"gpu_get_tex_filter_ext", F_GpuGetTexFilterExt, 1, 1},
    {"gpu_get_texfilter_ext", F_GpuGetTexFilterExt, 1, 1},
    {"gpu_get_tex_repeat", F_GpuGetTexRepeat, 0, 1},
    {"gpu_get_texrepeat", F_GpuGetTexRepeat, 0, 1},
    {"gpu_get_tex_repeat_ext", F_GpuGetTexRepeatExt, 1, 1},
    {"gpu_get_texrepeat_ext", F_GpuGetTexRepeatExt, 1, 1},
    {"gpu_get_tex_mip_filter", F_GpuGetTexMipFilter, 0, 1},
    {"gpu_get_tex_mip_filter_ext", F_GpuGetTexMipFilterExt, 1, 1},
    {"gpu_get_tex_mip_bias", F_GpuGetTexMipBias, 0, 1},
    {"gpu_get_tex_mip_bias_ext", F_GpuGetTexMipBiasExt, 1, 1},
    {"gpu_get_tex_min_mip", F_GpuGetTexMinMip, 0, 1},
    {"gpu_get_tex_min_mip_ext", F_GpuGetTexMinMipExt, 1, 1},
    {"gpu_get_tex_max_mip", F_GpuGetTexMaxMip, 0, 1},
    {"gpu_get_tex_max_mip_ext", F_GpuGetTexMaxMipExt, 1, 1},
    {"gpu_get_tex_max_aniso", F_GpuGetTexMaxAniso, 0, 1},
    {"gpu_get_tex_max_aniso_ext", F_GpuGetTexMaxAnisoExt, 1, 1},
    {"gpu_get_tex_mip_enable", F_GpuGetTexMipEnable, 0, 1},
    {"gpu_get_tex_mip_enable_ext", F_GpuGetTexMipEnableExt, 1, 1},
    {"gpu_push_state", F_GpuPushState, 0, 1},
    {"gpu_pop_state", F_GpuPopState, 0, 1},
    {"gpu_get_state", F_GpuGetState, 0, 1},
    {"gpu_set_state", F_GpuSetState, 1, 1},
};
// Derived from the table, so adding a row needs no other edit here.
const int kGpuFunctionCount = static_cast<int>(sizeof(kGpuFunctions) / sizeof(kGpuFunctions[0]));

const BuiltinEntry kLightReadFunctions[] = {
    {"draw_light_get_ambient", F_DrawLightGetAmbient, 0, 1},
    {"draw_light_get", F_DrawLightGet, 1, 1},
    {"draw_get_lighting", F_DrawGetLighting, 0, 1},
};
// Written by hand, unlike kGpuFunctionCount, so it must be changed together with the rows above.
const int kLightReadFunctionCount = 3;
