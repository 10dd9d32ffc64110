// Extension packages from the EXTN chunk of files the writer makes: binding
// to the tests' native library, the engine's own package, empty slots, ids
// with gaps, negative and huge ids, more than 16 argument types,
// initialisation and finalisation, calls from bytecode (extension id 0 is
// the function id 500000), and damaged chunks.
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/random.h"
#include "support/extension_test_support.h"
#include "support/save_area_sandbox.h"
#include "vm/extension/extension_package.h"
#include "vm/extension/external_call.h"
#include "vm/interpreter/vm_call.h"
#include "vm_test_util.h"

using datafile::ExtensionFile;
using datafile::ExtensionFunction;
using datafile::GameExtension;
using vm_test::Real;
using vm_test::Release;
using extension_test::Fn;
using extension_test::Package;

namespace {

// The payload of a chunk of a built file, and the file.
struct Chunk {
    const uint8_t* payload = nullptr;
    uint32_t size = 0;
};
Chunk FindChunk(const std::vector<uint8_t>& file, const char* id)
{
    for (size_t at = 8; at + 8 <= file.size();) {
        uint32_t size;
        std::memcpy(&size, &file[at + 4], 4);
        if (std::memcmp(&file[at], id, 4) == 0) return {&file[at + 8], size};
        at += 8 + size;
    }
    return {};
}

class ExtensionPackages : public vm_test::VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        std::filesystem::copy_file(TEST_NATIVE_LIBRARY, sandbox.save() + "libtestnative.so");
        Extension_Install();
    }
    void TearDown() override
    {
        Extension_Free();
        Function_SetExtensionLookups(nullptr, nullptr);
        g_VMExtensionCall = nullptr;
        VMTest::TearDown();
    }
    // Reads the EXTN chunk of the writer's file and prepares it.
    void Prepare(datafile::GameDataWriter& w)
    {
        bytes = w.build();
        const Chunk c = FindChunk(bytes, "EXTN");
        ASSERT_NE(c.payload, nullptr);
        ASSERT_TRUE(Extension_Load(c.payload, c.size, bytes.data(), bytes.size()));
        ASSERT_TRUE(Extension_Prepare());
    }
    RValue CallId(int32_t id, std::vector<RValue> args, bool* called = nullptr)
    {
        RValue r = Real(-7);
        const bool ok = Extension_FunctionCall(id, int32_t(args.size()), args.data(), &r);
        if (called != nullptr) *called = ok;
        for (RValue& a : args) Release(a);
        return r;
    }
    SaveAreaSandbox sandbox;
};

TEST_F(ExtensionPackages, FunctionsBindToTheirLibraryAndAnswerByIdAndName)
{
    datafile::GameDataWriter w;
    w.addExtension(Package("Tests", {Fn("ext_add", 0, "tn_add", {2, 2}), Fn("ext_greet", 1, "tn_greet", {1}, 1),
                                     Fn("ext_sum5", 3, "tn_sum5", {2, 2, 2, 2, 2})}));
    Prepare(w);
    EXPECT_EQ(Extension_HighestId(), 3);
    EXPECT_EQ(Extension_FindFunction("ext_greet"), 1);
    EXPECT_EQ(Extension_GetFunctionArgCount(3), 5);
    EXPECT_EQ(Extension_GetFunctionArgCount(2), -100);
    EXPECT_EQ(CallId(0, {Real(2), Real(3)}).val, 5.0);
    RValue greeting = CallId(1, {RValue_String("ext")});
    EXPECT_EQ(vm_test::Text(greeting), "hello ext");
    Release(greeting);
    EXPECT_EQ(CallId(3, {Real(1), Real(1), Real(1), Real(1), Real(1)}).val, 15.0);
    // An id between the declared ones has no function.
    bool called = true;
    RValue untouched = CallId(2, {}, &called);
    EXPECT_FALSE(called);
    EXPECT_EQ(untouched.val, -7.0);
    CallId(4, {}, &called);
    EXPECT_FALSE(called);
    CallId(-1, {}, &called);
    EXPECT_FALSE(called);
}

// Extension id 0 is the function id 500000: bytecode calls it as an
// extension function, not as a script.
TEST_F(ExtensionPackages, BytecodeCallsReachExtensionIdZero)
{
    datafile::GameDataWriter w;
    w.addExtension(Package("Tests", {Fn("ext_add", 0, "tn_add", {2, 2}), Fn("ext_pi", 1, "tn_pi", {})}));
    const int code = w.addCode("calls", "push.i 2\nconv.i.v\npush.i 40\nconv.i.v\ncall.i ext_add(argc=2)\n"
                                        "call.i ext_pi(argc=0)\nadd.v.v\nret.v");
    LoadGame(w);
    ASSERT_TRUE(Extension_Prepare());
    int id = -1;
    ASSERT_TRUE(Function_Find("ext_add", &id));
    EXPECT_EQ(id, 500000);
    RValue r = Run(code);
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(r.val, 42 + 3.25);
}

TEST_F(ExtensionPackages, TheEnginesPackageEmptySlotsAndUnnamedPackages)
{
    datafile::GameDataWriter w;
    w.addExtension(Package("Tests", {Fn("ext_add", 0, "tn_add", {2, 2})}));
    w.addEmptySlot(datafile::Table::Extension);
    w.addExtension(Package("ZarnWorks", {Fn("ext_engine", 1, "tn_pi", {})}));
    w.addExtension(Package("", {Fn("ext_unnamed", 2, "tn_pi", {}), Fn("ext_add", 5, "tn_pi", {})}));
    Prepare(w);
    ASSERT_EQ(Extension_PackageCount(), 4);
    EXPECT_NE(Extension_Package(0), nullptr);
    EXPECT_EQ(Extension_Package(1), nullptr);
    EXPECT_EQ(Extension_Package(2), nullptr);
    ASSERT_NE(Extension_Package(3), nullptr);
    EXPECT_EQ(Extension_Package(3)->m_pName, nullptr);
    EXPECT_LT(Extension_FindFunction("ext_engine"), 0);
    bool called = true;
    CallId(1, {}, &called);
    EXPECT_FALSE(called);
    EXPECT_EQ(CallId(2, {}).val, 3.25);
    // A name two packages declare answers from the earlier one.
    EXPECT_EQ(Extension_FindFunction("ext_add"), 0);
}

TEST_F(ExtensionPackages, EachPackageRecordDrawsOneRandomNumber)
{
    datafile::GameDataWriter w;
    w.addExtension(Package("A", {}));
    w.addEmptySlot(datafile::Table::Extension);
    w.addExtension(Package("B", {}));
    bytes = w.build();
    const Chunk c = FindChunk(bytes, "EXTN");
    Random_SetSeed(1234);
    Random_Next();
    Random_Next();
    const uint32_t third = Random_Next();
    Random_SetSeed(1234);
    Extension_Load(c.payload, c.size, bytes.data(), bytes.size());
    EXPECT_EQ(Random_Next(), third);
}

TEST_F(ExtensionPackages, UnusualFunctionRecords)
{
    std::vector<int32_t> seventeen(17, 2);
    ExtensionFile file;
    file.fileName = "libtestnative.so";
    file.functions = {Fn("ext_many", 0, "tn_sum16", seventeen), Fn("ext_negative", -5, "tn_pi", {}),
                      Fn("ext_skipped", 9, "tn_pi", {}), Fn("ext_huge", 2147483647, "tn_pi", {})};
    file.zeroFunctionOffsets = {2};
    GameExtension p;
    p.name = "Odd";
    p.files = {file, std::nullopt};
    datafile::GameDataWriter w;
    w.addExtension(p);
    w.addExtension(Package("Nowhere", {Fn("ext_lost", 1, "tn_pi", {})}, "no_such_library.so"));
    Prepare(w);
    // More than 16 types: the first 16 are kept, the definition fails, the
    // call is made and gives 0.
    const CExtensionFunction* many = Extension_Package(0)->m_files[0]->m_functions[0];
    EXPECT_EQ(many->m_argCount, 17);
    EXPECT_EQ(many->GetArgType(16), 2);
    bool called = false;
    std::vector<RValue> args(17, Real(1));
    EXPECT_EQ(CallId(0, args, &called).val, 0.0);
    EXPECT_TRUE(called);
    // A negative id is never bound and does not resolve; a function slot of
    // offset 0 keeps its defaults; an empty file slot has none.
    EXPECT_LT(Extension_FindFunction("ext_negative"), 0);
    EXPECT_EQ(Extension_Package(0)->m_files[0]->m_functions[2]->m_pName, nullptr);
    EXPECT_EQ(Extension_Package(0)->m_files[1]->m_functions.size(), 0u);
    // A huge id answers without a table of its size.
    EXPECT_EQ(Extension_HighestId(), 2147483647);
    EXPECT_EQ(CallId(2147483647, {}).val, 3.25);
    CallId(2147483646, {}, &called);
    EXPECT_FALSE(called);
    // A library that does not load: calls give 0 and still count as made.
    EXPECT_EQ(CallId(1, {}, &called).val, 0.0);
    EXPECT_TRUE(called);
}

TEST_F(ExtensionPackages, InitialisationAndFinalisation)
{
    const std::string marker = sandbox.save() + "final.txt";
    setenv("TN_MARKER", marker.c_str(), 1);
    datafile::GameDataWriter w;
    GameExtension p = Package("Tests", {Fn("ext_init", 0, "tn_init", {}), Fn("ext_final", 1, "tn_final", {}),
                                        Fn("ext_inits", 2, "tn_inits", {})});
    p.files[0]->initName = "ext_init";
    p.files[0]->finalName = "ext_final";
    w.addExtension(p);
    Prepare(w);
    const double before = CallId(2, {}).val;
    EXPECT_TRUE(Extension_CallInit());
    EXPECT_EQ(CallId(2, {}).val, before + 1);
    EXPECT_TRUE(Extension_CallFinal());
    EXPECT_TRUE(std::filesystem::exists(marker));
    unsetenv("TN_MARKER");
}

TEST_F(ExtensionPackages, AnInitialisationFunctionOfAnotherPackageIsNotFound)
{
    datafile::GameDataWriter w;
    GameExtension first = Package("First", {Fn("ext_a", 0, "tn_pi", {})});
    first.files[0]->initName = "ext_b";
    w.addExtension(first);
    w.addExtension(Package("Second", {Fn("ext_b", 1, "tn_init", {})}));
    Prepare(w);
    g_LaunchedByGame = true;
    g_ErrorOccurred = false;
    EXPECT_FALSE(Extension_CallInit());
    EXPECT_TRUE(ErrorHas("Could not locate initialization function ext_b")) << LastError();
}

TEST_F(ExtensionPackages, DamagedChunksKeepWhatFits)
{
    datafile::GameDataWriter w;
    w.addExtension(Package("Tests", {Fn("ext_add", 0, "tn_add", {2, 2})}));
    w.addExtension(Package("Other", {Fn("ext_pi", 1, "tn_pi", {})}));
    const std::vector<uint8_t> good = w.build();
    const Chunk c = FindChunk(good, "EXTN");
    const size_t payload = size_t(c.payload - good.data());
    // The second package's offset past the end, a count larger than the
    // chunk, a text offset past the end, and every truncation of the file.
    struct Damage {
        size_t at;
        uint32_t value;
    };
    for (const Damage& d : {Damage{payload + 8, 0xFFFFFFF0u}, Damage{payload, 1000000}, Damage{payload + 4, 0}}) {
        std::vector<uint8_t> bad = good;
        loader_test::PutU32(bad, d.at, d.value);
        Extension_Load(bad.data() + payload, c.size, bad.data(), bad.size());
        Extension_Prepare();
    }
    std::vector<uint8_t> bad = good;
    const uint32_t second = loader_test::GetU32(good, payload + 8);
    loader_test::PutU32(bad, second, uint32_t(bad.size() + 10));  // its name
    Extension_Load(bad.data() + payload, c.size, bad.data(), bad.size());
    Extension_Prepare();
    EXPECT_NE(Extension_Package(0), nullptr);
    EXPECT_EQ(Extension_Package(1), nullptr);
    EXPECT_EQ(CallId(0, {Real(1), Real(2)}).val, 3.0);
    for (size_t cut = payload; cut < good.size(); cut += 3) {
        std::vector<uint8_t> shorter(good.begin(), good.begin() + long(cut));
        const uint32_t size = uint32_t(std::min<size_t>(c.size, cut - payload));
        Extension_Load(shorter.data() + payload, size, shorter.data(), shorter.size());
        Extension_Prepare();
    }
}

}  // namespace
