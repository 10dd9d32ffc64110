// Growth the allocator cannot give is refused with a message that says so
// (not the bad-index error: the index is fine), and the structure stays as it
// was and usable. No count below what memory holds is refused up front.
#include <functional>

#include "ds_builtin_support.h"
#include "foundation/memory_manager.h"
#include "value/ds/ds_common.h"

namespace {

class DsGrowthRefused : public ::testing::Test {
protected:
    void TearDown() override { MemoryManagerSetBlockLimit(0); }
};

constexpr const char* kOutOfMemory = "Out of memory: a data structure could not grow to ";

// The report of a refused growth to `values` values.
std::string OutOfMemory(int64_t values) { return kOutOfMemory + std::to_string(values) + " values."; }

bool IsOutOfMemory(const std::string& message) { return message.rfind(kOutOfMemory, 0) == 0; }

double Real(RValue v)
{
    EXPECT_EQ(v.kind, uint32_t(KIND_REAL));
    const double d = v.val;
    Release(v);
    return d;
}

// A position far out asks the allocator for that many values (2^26 and more
// too); what it cannot give is reported as such.
TEST_F(DsGrowthRefused, AListSetFarOutIsRefusedAndTheListKept)
{
    const int32_t l = CallDsIndex("ds_list_create");
    CallDsVoid("ds_list_add", {R(l), R(1), R(2), R(3)});
    MemoryManagerSetBlockLimit(1 << 20);
    for (const char* name : {"ds_list_set", "ds_list_set_pre", "ds_list_set_post"}) {
        EXPECT_EQ(DsReport(name, {R(l), R(1000000000), R(7)}), OutOfMemory(1000000000 + 1 + 16)) << name;
        EXPECT_EQ(DsReport(name, {R(l), R(double(1 << 26)), R(7)}), OutOfMemory((1 << 26) + 1 + 16)) << name;
        ASSERT_EQ(CallDsReal("ds_list_size", {R(l)}), 3.0) << name;
    }
    MemoryManagerSetBlockLimit(0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Real(CallDs("ds_list_find_value", {R(l), R(i)})), i + 1.0);
    CallDsVoid("ds_list_set", {R(l), R(3), R(4)});
    EXPECT_EQ(CallDsReal("ds_list_size", {R(l)}), 4.0);
    CallDsVoid("ds_list_destroy", {R(l)});
}

// Each kind, filled until the allocator gives no more: the refused value is
// reported and not stored, the values before it stay, and once memory is
// there again the structure grows on.
TEST_F(DsGrowthRefused, GrowthTheAllocatorRefusesKeepsEveryKindIntact)
{
    struct Case {
        const char* kind;
        const char* create;
        std::function<void(int32_t, double)> add;
        const char* size;
        std::function<double(int32_t)> last;  // the value added last that is kept
        const char* destroy;
    };
    const Case cases[] = {
        {"stack", "ds_stack_create", [](int32_t s, double v) { CallDsVoid("ds_stack_push", {R(s), R(v)}); },
         "ds_stack_size", [](int32_t s) { return Real(CallDs("ds_stack_top", {R(s)})); }, "ds_stack_destroy"},
        {"queue", "ds_queue_create", [](int32_t q, double v) { CallDsVoid("ds_queue_enqueue", {R(q), R(v)}); },
         "ds_queue_size", [](int32_t q) { return Real(CallDs("ds_queue_tail", {R(q)})); }, "ds_queue_destroy"},
        {"list add", "ds_list_create", [](int32_t l, double v) { CallDsVoid("ds_list_add", {R(l), R(v)}); },
         "ds_list_size",
         [](int32_t l) { return Real(CallDs("ds_list_find_value", {R(l), R(CallDsReal("ds_list_size", {R(l)}) - 1)})); },
         "ds_list_destroy"},
        {"list insert", "ds_list_create",
         [](int32_t l, double v) { CallDsVoid("ds_list_insert", {R(l), R(0), R(v)}); }, "ds_list_size",
         [](int32_t l) { return Real(CallDs("ds_list_find_value", {R(l), R(0)})); }, "ds_list_destroy"},
        {"list set", "ds_list_create",
         [](int32_t l, double v) { CallDsVoid("ds_list_set", {R(l), R(CallDsReal("ds_list_size", {R(l)})), R(v)}); },
         "ds_list_size",
         [](int32_t l) { return Real(CallDs("ds_list_find_value", {R(l), R(CallDsReal("ds_list_size", {R(l)}) - 1)})); },
         "ds_list_destroy"},
        {"priority", "ds_priority_create",
         [](int32_t p, double v) { CallDsVoid("ds_priority_add", {R(p), R(v), R(v)}); }, "ds_priority_size",
         [](int32_t p) { return Real(CallDs("ds_priority_find_max", {R(p)})); }, "ds_priority_destroy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const int32_t index = CallDsIndex(c.create);
        // 16 KiB of values, 1024: the structure grows until its next step
        // would pass them.
        MemoryManagerSetBlockLimit(16 * 1024);
        ErrorCapture errors;
        std::string report;
        int kept = 0;
        for (int v = 1; v <= 2000 && report.empty(); ++v) {
            report = errors.Run([&] { c.add(index, v); });
            if (report.empty()) kept = v;
        }
        ASSERT_GT(kept, 500);
        EXPECT_TRUE(IsOutOfMemory(ReportMessage(report))) << ReportMessage(report);
        EXPECT_EQ(CallDsReal(c.size, {R(index)}), double(kept));
        EXPECT_EQ(c.last(index), double(kept));
        MemoryManagerSetBlockLimit(0);
        c.add(index, 5000);
        EXPECT_EQ(CallDsReal(c.size, {R(index)}), double(kept + 1));
        EXPECT_EQ(c.last(index), 5000.0);
        CallDsVoid(c.destroy, {R(index)});
    }
}

// Copies and reads that would need more storage than there is leave the
// destination as it was.
TEST_F(DsGrowthRefused, ACopyOrReadThatCannotGrowLeavesTheDestination)
{
    const int32_t big = CallDsIndex("ds_list_create");
    for (int i = 0; i < 200; ++i) CallDsVoid("ds_list_add", {R(big), R(i)});
    RValue text = CallDs("ds_list_write", {R(big)});
    ASSERT_EQ(text.kind, uint32_t(KIND_STRING));
    const int32_t small = CallDsIndex("ds_list_create");
    CallDsVoid("ds_list_add", {R(small), R(42)});

    // Room for the text's bytes (12 a value) but not for the 200 values.
    MemoryManagerSetBlockLimit(3000);
    const std::string copied = DsReport("ds_list_copy", {R(small), R(big)});
    EXPECT_TRUE(IsOutOfMemory(copied)) << copied;
    ErrorCapture errors;
    EXPECT_EQ(ReportMessage(errors.Run([&] { CallDsVoid("ds_list_read", {R(small), text}); })), OutOfMemory(200));
    MemoryManagerSetBlockLimit(0);
    ASSERT_EQ(CallDsReal("ds_list_size", {R(small)}), 1.0);
    EXPECT_EQ(Real(CallDs("ds_list_find_value", {R(small), R(0)})), 42.0);

    CallDsVoid("ds_list_read", {R(small), text});
    EXPECT_EQ(CallDsReal("ds_list_size", {R(small)}), 200.0);
    Release(text);
    CallDsVoid("ds_list_destroy", {R(big)});
    CallDsVoid("ds_list_destroy", {R(small)});
}

// A grid whose cells the allocator cannot give is made empty, and one resized
// so keeps its cells. A 10000 x 10000 grid is asked of the allocator like any
// other; sides whose cells no address space holds are refused unasked.
TEST_F(DsGrowthRefused, AGridPastTheLimitIsEmptyAndAResizeKeepsIt)
{
    ErrorCapture errors;
    int32_t wide = -1;
    EXPECT_EQ(ReportMessage(errors.Run([&] { wide = CallDsIndex("ds_grid_create", {R(2147483647), R(2147483647)}); })),
              OutOfMemory(int64_t(2147483647) * 2147483647));
    EXPECT_EQ(CallDsReal("ds_grid_width", {R(wide)}), 0.0);
    CallDsVoid("ds_grid_destroy", {R(wide)});
    MemoryManagerSetBlockLimit(1 << 20);
    int32_t huge = -1;
    EXPECT_EQ(ReportMessage(errors.Run([&] { huge = CallDsIndex("ds_grid_create", {R(10000), R(10000)}); })),
              OutOfMemory(100000000));
    EXPECT_EQ(CallDsReal("ds_grid_width", {R(huge)}), 0.0);
    EXPECT_EQ(CallDsReal("ds_grid_height", {R(huge)}), 0.0);

    const int32_t g = CallDsIndex("ds_grid_create", {R(2), R(2)});
    CallDsVoid("ds_grid_set", {R(g), R(1), R(1), R(5)});
    EXPECT_EQ(DsReport("ds_grid_resize", {R(g), R(100000), R(100000)}), OutOfMemory(10000000000));
    MemoryManagerSetBlockLimit(0);
    EXPECT_EQ(CallDsReal("ds_grid_width", {R(g)}), 2.0);
    EXPECT_EQ(CallDsReal("ds_grid_height", {R(g)}), 2.0);
    EXPECT_EQ(Real(CallDs("ds_grid_get", {R(g), R(1), R(1)})), 5.0);
    for (int32_t i : {huge, g}) CallDsVoid("ds_grid_destroy", {R(i)});
}

}  // namespace
