// libFuzzer target for the readers of texts that games hand to built-ins:
// ds_list/map/grid/queue/stack/priority_read (and writing back what they
// read), json_decode (and json_encode of the result), ini_open_from_string
// with reads and writes of one key, base64_decode and buffer_base64_decode,
// the CSV reader and ds_map_secure_load_buffer. The first byte picks the
// reader, the second is a small number (the legacy flag, a grid size), the
// rest is the text; for the ini reader a zero byte ends the text and the
// section and key names follow, split by another.
//   text_readers_fuzz CORPUS_DIR   (seeds: tests/data/fuzz/text_readers, written by make_fuzz_seeds)
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "builtins/file/csv_reader.h"
#include "builtins/file/encoding_builtins.h"
#include "builtins/file/file_functions.h"
#include "value/abi/builtin.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "value/ds/builtins/ds_builtins.h"
#include "value/ds/ds_entry.h"
#include "value/rvalue.h"
#include "silent_consoles.h"

namespace {

void Start()
{
    SilenceConsoles();
    g_SwitchHeadless = true;
    g_LaunchedByGame = true;  // an error ends the game, not the process
    Error_SetCaughtMode(true);
    InitDataStructureFunctions();
    InitFileFunctions();
    InitEncodingFunctions();
    InitBufferFunctions();
}

// Calls the built-in by name with the arguments (kept by the caller); the
// result is the caller's to release.
RValue Call(const char* name, std::initializer_list<RValue> args)
{
    RValue result = RValue_Real(0);
    int id = -1;
    if (!Function_Find(name, &id)) return result;
    std::vector<RValue> argv(args);
    const char* registered = nullptr;
    BuiltinRoutine routine = nullptr;
    int argc = 0;
    uint8_t flag = 0;
    Function_GetInfo(id, &registered, &routine, &argc, &flag);
    CurrentBuiltinName = registered;
    routine(result, nullptr, nullptr, static_cast<int>(argv.size()), argv.data());
    CurrentBuiltinName = nullptr;
    g_ErrorAborted = false;
    return result;
}

void Drop(RValue& v)
{
    if (RValue_NeedsFree(v)) RValue_Free(&v);
    RValue_SetUndefined(&v);
}

double CallReal(const char* name, std::initializer_list<RValue> args)
{
    RValue r = Call(name, args);
    const double d = (r.kind & KIND_MASK) == KIND_REAL ? r.val : -1;
    Drop(r);
    return d;
}

// Reads the text into a new structure of the kind, writes it out and reads
// that into a second one: what a save and a load do.
void DsRoundTrip(const char* kind, RValue text, bool legacy, uint8_t small)
{
    const std::string create = std::string("ds_") + kind + "_create";
    const std::string read = std::string("ds_") + kind + "_read";
    const std::string write = std::string("ds_") + kind + "_write";
    const bool grid = std::strcmp(kind, "grid") == 0;
    auto make = [&]() {
        return grid ? CallReal(create.c_str(), {RValue_Real(small % 4), RValue_Real(small / 4 % 4)})
                    : CallReal(create.c_str(), {});
    };
    const RValue first = RValue_Real(make());
    RValue none = Call(read.c_str(), {first, text, RValue_Real(legacy)});
    Drop(none);
    RValue written = Call(write.c_str(), {first});
    if ((written.kind & KIND_MASK) == KIND_STRING) {
        const RValue second = RValue_Real(make());
        RValue again = Call(read.c_str(), {second, written, RValue_Real(legacy)});
        Drop(again);
    }
    Drop(written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    if (size < 2 || size > (1u << 20)) return 0;
    const uint8_t op = data[0];
    const uint8_t small = data[1];
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    // Built-ins see texts up to their first zero byte.
    const std::string text = rest.c_str();
    RValue value = RValue_String(text.c_str());
    const bool legacy = (small & 0x80) != 0;

    switch (op % 11) {
    case 0: DsRoundTrip("list", value, legacy, small); break;
    case 1: DsRoundTrip("map", value, legacy, small); break;
    case 2: DsRoundTrip("grid", value, legacy, small); break;
    case 3: DsRoundTrip("queue", value, legacy, small); break;
    case 4: DsRoundTrip("stack", value, legacy, small); break;
    case 5: DsRoundTrip("priority", value, legacy, small); break;
    case 6: {
        RValue map = Call("json_decode", {value});
        RValue encoded = Call("json_encode", {map});
        Drop(encoded);
        Drop(map);
        break;
    }
    case 7: {
        // The names follow the text: "text\0section\0key".
        const size_t cut = text.size() + 1;
        const std::string names = cut < rest.size() ? rest.substr(cut) : std::string();
        const std::string section = names.c_str();
        const std::string key = section.size() + 1 < names.size() ? names.substr(section.size() + 1).c_str() : "";
        RValue s = RValue_String(section.c_str());
        RValue k = RValue_String(key.c_str());
        RValue fallback = RValue_String("none");
        RValue opened = Call("ini_open_from_string", {value});
        Drop(opened);
        for (const char* reader : {"ini_read_string", "ini_read_real"}) {
            RValue r = Call(reader, {s, k, reader[9] == 's' ? fallback : RValue_Real(small)});
            Drop(r);
        }
        RValue exists = Call("ini_key_exists", {s, k});
        Drop(exists);
        RValue wrote = Call("ini_write_string", {s, k, value});
        Drop(wrote);
        RValue closed = Call("ini_close", {});
        Drop(closed);
        Drop(s);
        Drop(k);
        Drop(fallback);
        break;
    }
    case 8: {
        RValue decoded = Call("base64_decode", {value});
        Drop(decoded);
        const double buffer = CallReal("buffer_base64_decode", {value});
        if (buffer >= 0) CallReal("buffer_delete", {RValue_Real(buffer)});
        break;
    }
    case 9:
        LoadCSVTextToGrid(rest.data(), static_cast<int32_t>(rest.size()));
        break;
    default: {
        // A buffer of the bytes as they are, read as a stored secure map.
        const double buffer = CallReal("buffer_create", {RValue_Real(static_cast<double>(rest.size() + 1)),
                                                         RValue_Real(1), RValue_Real(1)});
        if (IBuffer* b = Buffer_Get(static_cast<int32_t>(buffer))) {
            if (!rest.empty()) std::memcpy(b->m_pData, rest.data(), rest.size());
            CallReal("ds_map_secure_load_buffer", {RValue_Real(buffer)});
        }
        break;
    }
    }
    Drop(value);
    DsFreeAll();
    Buffer_DeleteAll();
    g_ErrorOccurred = false;
    g_CodeErrorFlag = false;
    return 0;
}
