// sprite_prefetch/_flush and background_prefetch/_flush with their _multi
// forms, on sprites and a background loaded from a written game file.
#include <string>

#include "builtins/resource/resource_functions.h"
#include "builtins/resource/texture_prefetch_builtins.h"
#include "value/abi/function_registry.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "sprite/shapes/result_arrays.h"
#include "sprite/sprite_test_fixture.h"

namespace {

using datafile::GameBackground;
using datafile::GameSprite;

using Routine = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);

// Each test starts from a freshly written game: sprites 0 to 2, each with two frames of its own,
// background 0 with an image and background 1 without one. The tests address all of these by
// index, so the order of the add calls in SetUp matters.
class TexturePrefetchTest : public SpriteDeviceTest {
protected:
    void SetUp() override
    {
        SpriteDeviceTest::SetUp();
        datafile::GameDataWriter w;
        for (const char* name : {"spr_a", "spr_b", "spr_c"}) {
            GameSprite s;
            s.name = name;
            s.width = 2;
            s.height = 2;
            // Frame 0 is red and frame 1 green, so a pixel read back after a draw tells which
            // frame was drawn.
            s.frames = {w.addImage(2, 2, Fill(2, 2, kRed)), w.addImage(2, 2, Fill(2, 2, kGreen))};
            w.addSprite(s);
        }
        GameBackground b;
        b.name = "bg";
        b.pageEntry = w.addImage(2, 2, Fill(2, 2, kBlue));
        w.addBackground(b);
        // No pageEntry is set here, which gives the flush test a background that has no texture to
        // drop.
        GameBackground none;
        none.name = "bg_none";
        w.addBackground(none);
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs on a game
        // that failed to load.
        ASSERT_TRUE(Load(w)) << log;
    }

    // The console text without the texture table's upload lines.
    static std::string Messages(const ConsoleCapture& out)
    {
        // Walks the text line by line. Each slice keeps its newline, and a last line without one
        // runs to the end of the text, so "Texture #1 x\nfoo\n" comes back as "foo\n".
        std::string kept, text = out.Text();
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end + 1;
            if (text.compare(at, 9, "Texture #") != 0) kept += text.substr(at, end - at);
            at = end;
        }
        return kept;
    }
    static GLTexture* Gl(int64_t handle) { return TextureGetGL(TextureHandleToId(handle)); }
    // A handle with no texture entry counts as not uploaded, the same as an entry whose glName is
    // -1.
    static bool Uploaded(int64_t handle) { return Gl(handle) != nullptr && Gl(handle)->glName != -1; }

    // Takes over arg and frees it after the call, so callers hand in an array and do not free it
    // themselves.
    double Run(Routine fn, RValue arg)
    {
        // 99 is an answer no test expects, so a routine that never writes its result fails the
        // comparison.
        RValue result = RValue_Real(99);
        fn(result, nullptr, nullptr, 1, &arg);
        RValue_Free(&arg);
        return result.val;
    }
    static RValue Reals(std::initializer_list<double> v)
    {
        RValue a = RValue_Real(0);
        CreateRealArray(&a, static_cast<int>(v.size()), v.begin());
        return a;
    }
};

TEST_F(TexturePrefetchTest, PrefetchUploadsAndFlushDropsUntilTheNextDraw)
{
    CSprite* s = Sprite_Data(0);
    EXPECT_EQ(Run(F_SpritePrefetch, RValue_Real(0)), 0.0);
    EXPECT_TRUE(Uploaded(s->GetTexture(0)));
    EXPECT_TRUE(Uploaded(s->GetTexture(1)));
    EXPECT_EQ(Run(F_SpriteFlush, RValue_Real(0)), 0.0);
    EXPECT_FALSE(Uploaded(s->GetTexture(0)));
    EXPECT_FALSE(Uploaded(s->GetTexture(1)));
    // Drawing uploads the frame again.
    DrawClear(kBlack);
    s->Draw(0, 0xFFFFFF, 4, 4, 1, 1, 0, 1);
    // Red is frame 0's colour, so the flushed frame must have been uploaded again for this pixel
    // to match.
    EXPECT_EQ(At(Screen(), 4, 4), kRed);

    CBackground* b = Background_Data(0);
    EXPECT_EQ(Run(F_BackgroundPrefetch, RValue_Real(0)), 0.0);
    EXPECT_TRUE(Uploaded(b->GetTexture()));
    EXPECT_EQ(Run(F_BackgroundFlush, RValue_Real(0)), 0.0);
    EXPECT_FALSE(Uploaded(b->GetTexture()));
    // A background without a texture: nothing to do, the call still ends.
    EXPECT_EQ(Run(F_BackgroundFlush, RValue_Real(1)), 0.0);
}

TEST_F(TexturePrefetchTest, MissingAndVectorSpritesAreReportedOnTheDebugConsole)
{
    // Only the kind is changed after loading, which is enough to send sprite 1 down the refusal
    // path.
    Sprite_Data(1)->m_kind = SPRITE_VECTOR;
    // An index that is not found answers 0, while a vector sprite answers -1; both print one line.
    struct Case {
        Routine fn;
        double index;
        double result;
        const char* line;
    } cases[] = {
        {F_SpritePrefetch, 42, 0, "sprite_prefetch: Sprite id 42 not found\n"},
        {F_SpriteFlush, -1, 0, "sprite_flush: Sprite id -1 not found\n"},
        {F_SpritePrefetch, 1, -1, "sprite_prefetch: not supported for vector sprites (sprite id 1)\n"},
        {F_SpriteFlush, 1, -1, "sprite_flush: not supported for vector sprites (sprite id 1)\n"},
        {F_BackgroundPrefetch, 7, 0, "background_prefetch: Background id 7 not found\n"},
        {F_BackgroundFlush, 7, 0, "background_flush: Background id 7 not found\n"},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps earlier messages out of the exact comparison below.
        ConsoleCapture out;
        EXPECT_EQ(Run(c.fn, RValue_Real(c.index)), c.result) << c.line;
        EXPECT_EQ(Messages(out), c.line);
    }
}

TEST_F(TexturePrefetchTest, MultiFormsCheckTheArrayAndEachEntry)
{
    {
        // Entry 1 is a string: reported by its number, entries 0 and 2 handled.
        ConsoleCapture out;
        RValue a = Reals({0, 0, 2});
        // The old value is released before its slot is overwritten with the string.
        RValue_Free(&a.pArray->rows[0].values[1]);
        a.pArray->rows[0].values[1] = RValue_String("x");
        EXPECT_EQ(Run(F_SpritePrefetchMulti, a), 0.0);
        EXPECT_EQ(Messages(out), "sprite_prefetch_multi: array entry 1 has wrong type\n");
        EXPECT_TRUE(Uploaded(Sprite_Data(0)->GetTexture(0)));
        EXPECT_TRUE(Uploaded(Sprite_Data(2)->GetTexture(1)));
        // Sprite 1 is not named in the array {0, "x", 2}, so it must stay without a texture.
        EXPECT_FALSE(Uploaded(Sprite_Data(1)->GetTexture(0)));
    }
    {
        // A vector sprite ends the call: entry 2 is not flushed.
        Sprite_Data(1)->m_kind = SPRITE_VECTOR;
        ConsoleCapture out;
        // Sprites 0 and 2 are still uploaded from the block above. The call flushes 0, stops at 1
        // with -1 and never reaches 2, so this block depends on running after that one.
        EXPECT_EQ(Run(F_SpriteFlushMulti, Reals({0, 1, 2})), -1.0);
        EXPECT_EQ(Messages(out), "sprite_flush_multi: not supported for vector sprites (sprite id 1)\n");
        EXPECT_FALSE(Uploaded(Sprite_Data(0)->GetTexture(0)));
        EXPECT_TRUE(Uploaded(Sprite_Data(2)->GetTexture(1)));
    }
    {
        ConsoleCapture out;
        // An empty array is accepted: the answer is 0 and nothing is printed, as the two expected
        // lines below both come from the later calls.
        EXPECT_EQ(Run(F_SpriteFlushMulti, Reals({})), 0.0);
        // Unlike a vector sprite, a missing index is reported without turning the answer into -1.
        EXPECT_EQ(Run(F_BackgroundPrefetchMulti, Reals({0, 9})), 0.0);
        EXPECT_TRUE(Uploaded(Background_Data(0)->GetTexture()));
        EXPECT_EQ(Run(F_BackgroundFlushMulti, RValue_Real(0)), -1.0);
        EXPECT_EQ(Messages(out),
                  "background_prefetch_multi: Background id 9 not found\n"
                  "background_flush_multi: parameter should be array of sprite indices\n");
    }
    {
        // Two rows are refused.
        ConsoleCapture out;
        RValue a = Reals({0});
        RValueArray* arr = a.pArray;
        // Only the count is raised; the array still has the single row that Reals made.
        arr->rowCount = 2;
        EXPECT_EQ(Run(F_SpritePrefetchMulti, RValue_Real(0)), -1.0);
        RValue result = RValue_Real(99);
        // Called directly because Run would free the array while its count still says two rows.
        F_SpritePrefetchMulti(result, nullptr, nullptr, 1, &a);
        EXPECT_EQ(result.val, -1.0);
        // The count must match the one real row again before the array is freed.
        arr->rowCount = 1;
        RValue_Free(&a);
        EXPECT_EQ(Messages(out),
                  "sprite_prefetch_multi: parameter should be array of sprite indices\n"
                  "sprite_prefetch_multi: array parameter invalid\n");
    }
}

}  // namespace

namespace {

// The resource group registers the eight names with these routines.
TEST(TexturePrefetchRegistration, TheResourceGroupRowsAreLive)
{
    // Empties the registry first, so the lookups below depend on what InitResourceFunctions
    // registers.
    Function_Free();
    InitResourceFunctions();
    const std::pair<const char*, Routine> rows[] = {
        {"sprite_prefetch", F_SpritePrefetch},         {"sprite_prefetch_multi", F_SpritePrefetchMulti},
        {"sprite_flush", F_SpriteFlush},               {"sprite_flush_multi", F_SpriteFlushMulti},
        {"background_prefetch", F_BackgroundPrefetch}, {"background_prefetch_multi", F_BackgroundPrefetchMulti},
        {"background_flush", F_BackgroundFlush},       {"background_flush_multi", F_BackgroundFlushMulti},
    };
    for (const auto& [name, routine] : rows) {
        int id = -1;
        // The assertion stops the test on a missing name, before id, still -1, could index
        // the_functions.
        ASSERT_TRUE(Function_Find(name, &id)) << name;
        // Comparing the routine pointer also catches a name registered with another row's routine,
        // such as flush under prefetch.
        EXPECT_EQ(the_functions[id].routine, routine) << name;
    }
    Function_Free();
}

}  // namespace
