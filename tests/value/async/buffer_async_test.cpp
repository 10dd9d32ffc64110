// Asynchronous buffer saves and loads, alone and in groups, carried out by the
// asynchronous-event phase and reported as event 72.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "value/buffer/buffer_test_support.h"
#include "value/async/buffer_async.h"
#include "foundation/console.h"
#include "foundation/io/file_paths.h"
#include "foundation/io/io_test_env.h"

namespace {

// Finds the message by the first run of three line ends and returns the text after it up to the
// next line end. For "head\n\n\nIllegal Buffer Index 12\nmore" the run is at 4, the message starts
// at 7 and "Illegal Buffer Index 12" comes back. An empty report has no such run and stays empty.
std::string MessageOf(const std::string& report)
{
    size_t at = report.find("\n\n\n");
    if (at == std::string::npos) return report;
    at += 3;
    // When no line end follows, find gives npos and the count becomes huge; substr then stops at
    // the end of the report, so a message on the last line is returned whole.
    return report.substr(at, report.find('\n', at) - at);
}

// Takes the place of the engine console during a test. Text piles up over calls until a test
// clears it, so comparing it whole also checks the order of the lines and that nothing else was
// printed.
struct CaptureConsole : tagIConsole {
    std::string text;
    bool Init() override { return true; }
    void Output(const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        // One call can add at most 1023 characters: vsnprintf cuts longer output and still ends it
        // with a zero.
        char buf[1024];
        vsnprintf(buf, sizeof(buf), fmt, args);
        va_end(args);
        text += buf;
    }
};

// Each test leaves three kinds of global state behind: queued requests, an open group with its
// options, and the buffer table. TearDown clears them all, so a test that stops at a failed ASSERT
// does not disturb the next one.
class BufferAsync : public IoTestEnv {
protected:
    void SetUp() override
    {
        IoTestEnv::SetUp();
        // The global console pointer is aimed at a member of this fixture, so the old pointer has
        // to be kept and put back before the fixture is destroyed.
        saved = DebugConsole.obj;
        DebugConsole.obj = &console;
    }
    void TearDown() override
    {
        // Put back first, so that whatever the clean-up below prints goes to the old console.
        DebugConsole.obj = saved;
        ClearRequestList();
        // A group left open would make the next buffer_async_group_begin fail with "only one
        // buffer group at a time".
        Buffer_AsyncReset();
        Buffer_DeleteAll();
        IoTestEnv::TearDown();
    }

    // Makes a buffer exactly as long as the bytes, with alignment 1, so offsets in the tests are
    // plain indices into the string. The new buffer is used at once, so the size must be one that
    // Buffer_Create accepts.
    int32_t BufferWith(const std::string& bytes, int32_t type = eBuffer_Fixed)
    {
        int32_t index = Buffer_Create(static_cast<int32_t>(bytes.size()), type, 1);
        memcpy(Buffer_Get(index)->m_pData, bytes.data(), bytes.size());
        return index;
    }

    // Calls a built-in and keeps the message line of the error it reported.
    double Call(const char* name, std::vector<RValue> args, std::string* message = nullptr)
    {
        ErrorCapture capture;
        RValue result = MakeKind(KIND_UNDEFINED);
        std::string report = capture.Run([&] { result = CallBuiltin(name, args); });
        // There are two modes. A caller that passes a message string looks at the error itself;
        // without one, any report fails the test, so a plain Call also asserts that the built-in
        // stayed silent.
        if (message) *message = MessageOf(report);
        else EXPECT_EQ(report, "") << name;
        // -999 stands for a result that is not a real number. It differs from the -1 of a refused
        // call and is below 0, so checks such as EXPECT_GE(id, 0) fail on it too.
        double value = RValue_Kind(result) == KIND_REAL ? result.val : -999;
        Release(result);
        return value;
    }

    CaptureConsole console;
    tagIConsole* saved = nullptr;
};

RValue S(const char* text) { return MakeString(text); }

}  // namespace

TEST_F(BufferAsync, SavesOutsideAGroupAreRequestsOfTheirOwn)
{
    int32_t b = BufferWith("0123456789");
    double first = Call("buffer_save_async", {R(b), S("one.bin"), R(0), R(4)});
    // A size of -1 means up to the end of the buffer: from offset 6 of ten bytes that is "6789".
    double second = Call("buffer_save_async", {R(b), S("two.bin"), R(6), R(-1)});
    EXPECT_GE(first, 0);
    EXPECT_EQ(second, first + 1);
    // The bytes were copied when asked for: later changes are not saved.
    memset(Buffer_Get(b)->m_pData, 'x', 10);
    // The call only queues the request; no file appears until the asynchronous phase runs.
    EXPECT_FALSE(Exists(save + "default/one.bin"));

    std::vector<DeliveredEvent> events = RunAsyncPhase();
    ASSERT_EQ(events.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(events[i].subtype, 72);
        EXPECT_EQ(events[i].map["status"], "1");
        EXPECT_EQ(events[i].map["error"], "0");
    }
    // Both are at the head of the list: the newer one is delivered first.
    EXPECT_EQ(events[0].map["id"], std::to_string(static_cast<int>(second)));
    // The ids come back as doubles while the map holds integer text, so they are cast first:
    // to_string on a double would add "." and six decimals.
    EXPECT_EQ(events[1].map["id"], std::to_string(static_cast<int>(first)));
    EXPECT_EQ(Get(save + "default/one.bin"), "0123");
    EXPECT_EQ(Get(save + "default/two.bin"), "6789");
    // Delivered requests are taken off the list, so nothing is left for a second phase.
    EXPECT_EQ(g_pHttpHead, nullptr);
}

// A save whose copy of the bytes the allocator refuses fails (status 0) and
// leaves the file on disk as it was, rather than writing it empty.
TEST_F(BufferAsync, ASaveWhoseCopyIsRefusedFailsAndKeepsTheFile)
{
    Put(save + "default/kept.bin", "old contents");
    // The buffer is made before the limit is set. Its 8000 bytes are more than the 4096 allowed
    // later, so only the copy made by the save is refused.
    const int32_t b = BufferWith(std::string(8000, 'n'));
    EnsureBufferFunctions();  // before the limit: the table's growth is not the subject
    MemoryManagerSetBlockLimit(4096);
    const double id = Call("buffer_save_async", {R(b), S("kept.bin"), R(0), R(-1)});
    // Lifting the limit before the phase runs makes sure that the failure comes from the copy and
    // not from an allocation during delivery.
    MemoryManagerSetBlockLimit(0);
    // The refused copy does not show in the return value: the call still gives an id, and the
    // failure arrives with the event as status 0.
    EXPECT_GE(id, 0);
    std::vector<DeliveredEvent> events = RunAsyncPhase();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].map["status"], "0");
    EXPECT_EQ(Get(save + "default/kept.bin"), "old contents");
}

// The buffer and the region are checked: a bad index is an error, and only
// bytes inside the buffer are copied.
TEST_F(BufferAsync, SaveChecksBufferAndRange)
{
    std::string message;
    EXPECT_EQ(Call("buffer_save_async", {R(12), S("x.bin"), R(0), R(4)}, &message), -1.0);
    EXPECT_EQ(message, "Illegal Buffer Index 12");
    EXPECT_EQ(g_pHttpHead, nullptr);

    int32_t b = BufferWith("abcdef");
    // Only 2 of the 6 bytes lie after offset 4, so the size is cut from 1000000 to 2 and "ef" is
    // saved.
    EXPECT_GE(Call("buffer_save_async", {R(b), S("over.bin"), R(4), R(1000000)}), 0);
    // A negative offset counts as 0, so two bytes from -100 give "ab".
    EXPECT_GE(Call("buffer_save_async", {R(b), S("before.bin"), R(-100), R(2)}), 0);
    // An offset past the end is moved to the last byte, which gives "f". Offset plus size is 2^31
    // here, one more than an int32_t holds, so the range check must not depend on that sum in 32
    // bits.
    EXPECT_GE(Call("buffer_save_async", {R(b), S("past.bin"), R(1 << 30), R(1 << 30)}), 0);
    std::vector<DeliveredEvent> events = RunAsyncPhase();
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(Get(save + "default/over.bin"), "ef");
    EXPECT_EQ(Get(save + "default/before.bin"), "ab");
    EXPECT_EQ(Get(save + "default/past.bin"), "f");
}

TEST_F(BufferAsync, GroupsSaveUnderTheirName)
{
    int32_t b = BufferWith("abcdef");
    Call("buffer_async_group_begin", {S("slot1")});
    EXPECT_STREQ(Buffer_AsyncGroupName(), "slot1");
    // Inside a group -1 is the normal answer, not an error: the file is only collected, and the
    // one id for all of them comes from buffer_async_group_end.
    EXPECT_EQ(Call("buffer_save_async", {R(b), S("a.bin"), R(0), R(3)}), -1.0);
    EXPECT_EQ(Call("buffer_save_async", {R(b), S("b.bin"), R(3), R(3)}), -1.0);
    EXPECT_EQ(g_pHttpHead, nullptr);
    // Changed by hand so that the check after the end of the group can show that the options go
    // back to their defaults, -1 for this one.
    g_AsyncGroupOptions.accountIndex = 4;
    double id = Call("buffer_async_group_end", {});
    EXPECT_GE(id, 0);
    EXPECT_EQ(Buffer_AsyncGroupName(), nullptr);
    EXPECT_EQ(g_AsyncGroupOptions.accountIndex, -1);

    std::vector<DeliveredEvent> events = RunAsyncPhase();
    // Two files but one event: a group is a single request with a single status.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].map["id"], std::to_string(static_cast<int>(id)));
    EXPECT_EQ(events[0].map["status"], "1");
    EXPECT_EQ(Get(save + "slot1/a.bin"), "abc");
    EXPECT_EQ(Get(save + "slot1/b.bin"), "def");
}

// A game that saves and ends in the same step never reaches another
// asynchronous phase: the game end writes the saves asked for, once, and
// leaves loads alone.
TEST_F(BufferAsync, GameEndWritesTheSavesNotYetCarriedOut)
{
    Put(save + "in.bin", "LOADED");
    // The load target has the same six bytes of room as "LOADED", so the untouched dots show that
    // the game end did not carry out the load.
    const int32_t b = BufferWith("0123456789");
    const int32_t target = BufferWith("......");
    Call("buffer_save_async", {R(b), S("quit.bin"), R(0), R(4)});
    Call("buffer_async_group_begin", {S("slot")});
    Call("buffer_save_async", {R(b), S("g.bin"), R(5), R(3)});
    Call("buffer_async_group_end", {});
    Call("buffer_load_async", {R(target), S("in.bin"), R(0), R(-1)});

    Buffer_AsyncFinishSaves();
    EXPECT_EQ(Get(save + "default/quit.bin"), "0123");
    EXPECT_EQ(Get(save + "slot/g.bin"), "567");
    EXPECT_EQ(BytesOf(Buffer_Get(target), 0, 6), "......");

    // A next game's phase (a chained game) reports them without writing again.
    Put(save + "default/quit.bin", "newer");
    // The file was replaced with "newer" just before, so a second write of the same save would
    // show in its contents. The load is carried out only now.
    std::vector<DeliveredEvent> events = RunAsyncPhase();
    ASSERT_EQ(events.size(), 3u);
    for (const DeliveredEvent& e : events) EXPECT_EQ(e.map.at("status"), "1");
    EXPECT_EQ(Get(save + "default/quit.bin"), "newer");
    EXPECT_EQ(BytesOf(Buffer_Get(target), 0, 6), "LOADED");
}

TEST_F(BufferAsync, GroupErrors)
{
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* message;
        double result;
    };
    std::vector<Case> cases;
    cases.push_back({"buffer_async_group_end", {}, "no matching buffer_group_begin", -1});
    cases.push_back({"buffer_async_group_begin", {S("has space")}, "Group name should not contain whitespace or slash characters.", 0});
    cases.push_back({"buffer_async_group_begin", {S("a/b")}, "Group name should not contain whitespace or slash characters.", 0});
    cases.push_back({"buffer_async_group_begin", {S("a\\b")}, "Group name should not contain whitespace or slash characters.", 0});
    cases.push_back({"buffer_async_group_begin", {S("tab\there")}, "Group name should not contain whitespace or slash characters.", 0});
    for (Case& c : cases) {
        std::string message;
        Call(c.name, c.args, &message);
        EXPECT_EQ(message, c.message) << c.name;
        // A refused name must not leave a group open; otherwise the next begin in this table would
        // report a second group instead of a bad name.
        EXPECT_EQ(Buffer_AsyncGroupName(), nullptr);
    }

    Call("buffer_async_group_begin", {S("g")});
    std::string message;
    Call("buffer_async_group_begin", {S("h")}, &message);
    EXPECT_EQ(message, "only one buffer group at a time");
    // The refused second begin leaves the first group open under its own name.
    EXPECT_STREQ(Buffer_AsyncGroupName(), "g");
    EXPECT_EQ(Call("buffer_async_group_end", {}, &message), -1.0);
    EXPECT_EQ(message, "no content in group to save");
    // Ending an empty group is an error, but it closes the group all the same, so the begin
    // further down is accepted.
    EXPECT_EQ(Buffer_AsyncGroupName(), nullptr);

    // Saves and loads do not mix in one group.
    int32_t b = BufferWith("abc");
    Call("buffer_async_group_begin", {S("mix")});
    Call("buffer_save_async", {R(b), S("s.bin"), R(0), R(-1)});
    EXPECT_EQ(Call("buffer_load_async", {R(b), S("l.bin"), R(0), R(-1)}, &message), -1.0);
    EXPECT_EQ(message, "mixing async save and loads in the same group");
    // The refused load does not spoil the group: the save collected before it is still submitted,
    // as one request.
    EXPECT_GE(Call("buffer_async_group_end", {}), 0);
    EXPECT_EQ(RunAsyncPhase().size(), 1u);
    EXPECT_EQ(Get(save + "mix/s.bin"), "abc");

    Call("buffer_async_group_begin", {S("mix2")});
    Call("buffer_load_async", {R(b), S("l.bin"), R(0), R(-1)});
    Call("buffer_save_async", {R(b), S("s.bin"), R(0), R(-1)}, &message);
    EXPECT_EQ(message, "mixing async save and loads in the same group");
    Call("buffer_async_group_end", {});
    // The group's loads were submitted; its save was dropped with them.
    RunAsyncPhase();
    EXPECT_FALSE(Exists(save + "mix2/s.bin"));

    EXPECT_EQ(Call("buffer_load_async", {R(33), S("l.bin"), R(0), R(-1)}, &message), -1.0);
    EXPECT_EQ(message, "Illegal Buffer Index 33");
}

TEST_F(BufferAsync, LoadsFindTheirFiles)
{
    Put(save + "grp/in_group.bin", "GROUP");
    Put(save + "alone.bin", "ALONE");
    int32_t a = BufferWith("..........");
    // One byte of room and a fixed type, while the file has five bytes: the load can only succeed
    // by growing the buffer.
    int32_t b = Buffer_Create(1, eBuffer_Fixed, 1);
    Call("buffer_async_group_begin", {S("grp")});
    // Three bytes of the file go to offset 2, which turns ten dots into "..GRO.....".
    Call("buffer_load_async", {R(a), S("in_group.bin"), R(2), R(3)});
    Call("buffer_load_async", {R(b), S("alone.bin"), R(0), R(-1)});
    double id = Call("buffer_async_group_end", {});
    // Files are checked from the last one added to the first. "in_group.bin" is found in the
    // group's directory, and "alone.bin" in the save area above it.
    EXPECT_EQ(console.text,
              "LOAD: checking file alone.bin\nLOAD: checking file in_group.bin\nLOAD: numFiles 2, numBundleFiles 0\n");
    std::vector<DeliveredEvent> events = RunAsyncPhase();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].map["id"], std::to_string(static_cast<int>(id)));
    EXPECT_EQ(events[0].map["status"], "1");
    // Loads grow their buffers whatever their type.
    EXPECT_EQ(BytesOf(Buffer_Get(a), 0, 10), "..GRO.....");
    EXPECT_EQ(BytesOf(Buffer_Get(b), 0, Buffer_Get(b)->m_Size), "ALONE");

    // A missing file fails the request, as does a buffer deleted before the
    // phase ran (its index is checked again then).
    int32_t c = BufferWith("cc");
    Call("buffer_load_async", {R(c), S("missing.bin"), R(0), R(-1)});
    int32_t d = BufferWith("dd");
    Call("buffer_load_async", {R(d), S("alone.bin"), R(0), R(-1)});
    Buffer_Destroy(d);
    events = RunAsyncPhase();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].map["status"], "0");
    EXPECT_EQ(events[1].map["status"], "0");
}

TEST_F(BufferAsync, ALoadIntoADeletedBufferLeavesTheBufferMadeInItsPlace)
{
    // The buffer made next takes the deleted one's index and, with the
    // allocator's reuse, usually its address too: the load must not fill it.
    Put(save + "alone.bin", "ALONE");
    int32_t d = BufferWith("dd", eBuffer_Grow);
    Call("buffer_load_async", {R(d), S("alone.bin"), R(0), R(-1)});
    Buffer_Destroy(d);
    int32_t e = BufferWith("ee", eBuffer_Grow);
    // The rest of the test proves nothing unless the new buffer really took the old index, so this
    // is an ASSERT.
    ASSERT_EQ(e, d);
    std::vector<DeliveredEvent> events = RunAsyncPhase();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].map["status"], "0");
    EXPECT_EQ(BytesOf(Buffer_Get(e), 0, Buffer_Get(e)->m_Size), "ee");
}

TEST_F(BufferAsync, BundleLoadsMustComeFirst)
{
    Put(game + "from_bundle.bin", "BUNDLE");
    Put(save + "grp/saved.bin", "SAVED");
    int32_t a = Buffer_Create(1, eBuffer_Grow, 1);
    int32_t b = Buffer_Create(1, eBuffer_Grow, 1);

    // The last one added is listed first: the bundle file there is accepted.
    Call("buffer_async_group_begin", {S("grp")});
    Call("buffer_load_async", {R(a), S("saved.bin"), R(0), R(-1)});
    Call("buffer_load_async", {R(b), S("from_bundle.bin"), R(0), R(-1)});
    // The bundle file, added last, is checked first and ends the check, which is why the console
    // counts one file although the group holds two. Both are still loaded.
    EXPECT_GE(Call("buffer_async_group_end", {}), 0);
    EXPECT_EQ(console.text, "LOAD: checking file from_bundle.bin\nLOAD: numFiles 1, numBundleFiles 1\n");
    std::vector<DeliveredEvent> events = RunAsyncPhase();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].map["status"], "1");
    EXPECT_EQ(BytesOf(Buffer_Get(a), 0, 5), "SAVED");
    EXPECT_EQ(BytesOf(Buffer_Get(b), 0, 6), "BUNDLE");

    // A bundle file behind a save-area file is refused.
    console.text.clear();
    Call("buffer_async_group_begin", {S("grp")});
    Call("buffer_load_async", {R(b), S("from_bundle.bin"), R(0), R(-1)});
    Call("buffer_load_async", {R(a), S("saved.bin"), R(0), R(-1)});
    std::string message;
    // With the order reversed the save-area file is checked first, and the bundle file found
    // behind it makes the whole group fail. Nothing is queued, and the group is closed.
    EXPECT_EQ(Call("buffer_async_group_end", {}, &message), -1.0);
    EXPECT_EQ(message, "Do not mix buffer loads from bundle and savedata in one group.");
    EXPECT_EQ(console.text,
              "LOAD: checking file saved.bin\nLOAD: checking file from_bundle.bin\nLOAD: numFiles 2, numBundleFiles 1\n");
    EXPECT_EQ(g_pHttpHead, nullptr);
    EXPECT_EQ(Buffer_AsyncGroupName(), nullptr);
}

TEST_F(BufferAsync, GroupOptions)
{
    EXPECT_EQ(Call("buffer_async_group_option", {S("subtitle"), S("Sub")}), 1.0);
    EXPECT_STREQ(g_AsyncGroupOptions.subtitle, "Sub");
    EXPECT_EQ(Call("buffer_async_group_option", {S("slottitle"), S("Slot")}), 1.0);
    EXPECT_STREQ(g_AsyncGroupOptions.slotTitle, "Slot");
    EXPECT_EQ(Call("buffer_async_group_option", {S("showdialog"), R(1)}), 1.0);
    EXPECT_TRUE(g_AsyncGroupOptions.showDialog);
    // Each integer option is paired with the field it must set. These return 0 even when they
    // succeed, unlike the three options above, which return 1, so the field is the real check.
    const std::pair<const char*, int32_t*> integers[] = {
        {"savepadindex", &g_AsyncGroupOptions.savePadIndex},
        {"saveslotsize", &g_AsyncGroupOptions.saveSlotSize},
        {"vita_outofspace_msg", &g_AsyncGroupOptions.outOfSpaceMessage},
        {"accountindex", &g_AsyncGroupOptions.accountIndex},
    };
    for (auto [name, field] : integers) {
        EXPECT_EQ(Call("buffer_async_group_option", {S(name), R(17)}), 0.0) << name;
        EXPECT_EQ(*field, 17) << name;
    }
    // Option names are case-sensitive. An unknown one is no error report: it returns 0 and prints
    // a line to the console.
    EXPECT_EQ(Call("buffer_async_group_option", {S("Subtitle"), S("x")}), 0.0);
    EXPECT_EQ(console.text, "unknown option Subtitle passed to F_BUFFER_Async_Group_Option\n");
}

// "temprloc" opens a directory outside the save area to saves and loads.
TEST_F(BufferAsync, TemporaryLocationOption)
{
    std::string dir = root + "/temp_place";
    std::filesystem::create_directories(dir);
    int32_t b = BufferWith("TEMP");
    std::string target = dir + "/file.bin";
    // Checked first, so that the save below can only succeed because of the option.
    EXPECT_FALSE(FileWhitelist_ContainsDirectory(g_SaveWhitelist, dir.c_str()));
    EXPECT_EQ(Call("buffer_async_group_option", {S("temprloc"), S(dir.c_str())}), 0.0);
    // The option is set outside any group and also holds for the plain, synchronous save. The full
    // path is used as it is, without the save area in front.
    Call("buffer_save", {R(b), S(target.c_str())});
    EXPECT_EQ(Get(target), "TEMP");

    int32_t into = Buffer_Create(1, eBuffer_Grow, 1);
    Call("buffer_load_async", {R(into), S(target.c_str()), R(0), R(-1)});
    std::vector<DeliveredEvent> events = RunAsyncPhase();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].map["status"], "1");
    EXPECT_EQ(BytesOf(Buffer_Get(into), 0, 4), "TEMP");
}
