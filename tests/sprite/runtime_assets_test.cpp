// Backgrounds and sprites made while the game runs: from image files in the
// save area, colours, copies of file assets read back from their pages.
#include <filesystem>
#include <fstream>
#include <string>

#include "datafile/vector_data.h"
#include "value/abi/runtime_error.h"
#include "graphics/image/tbitmap.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "platform/paths.h"
#include "sprite/sprite_test_fixture.h"

class RuntimeAssetTest : public SpriteDeviceTest {
protected:
    void SetUp() override {
        SpriteDeviceTest::SetUp();
        char pattern[] = "/tmp/runner-assets-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        if (const char* h = getenv("HOME")) oldHome = h;
        std::filesystem::create_directories(dir + "/home");
        setenv("HOME", (dir + "/home").c_str(), 1);
        const std::string game = dir + "/Games/Test Game.app/Contents/Resources/";
        std::filesystem::create_directories(game);
        Shell_SetGameFilePath((game + "game.ios").c_str());
        SetWorkingDirectory(game.c_str());
        save = GetSaveAreaDirectory();
        std::filesystem::create_directories(save);
        DrawClear(kBlack);
    }
    void TearDown() override {
        SetWorkingDirectory(nullptr);
        Shell_SetGameFilePath(nullptr);
        if (!oldHome.empty()) setenv("HOME", oldHome.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        SpriteDeviceTest::TearDown();
    }
    void PutPng(const std::string& name, const std::vector<uint32_t>& pixels, int w, int h) {
        std::vector<uint8_t> png = EncodePng(pixels, w, h);
        std::ofstream(save + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                  static_cast<std::streamsize>(png.size()));
    }
    std::string dir, oldHome, save;
    ConsoleCapture quiet;
};

TEST_F(RuntimeAssetTest, SpritesFromImageFiles) {
    // A strip of three 2 x 2 frames, 7 pixels wide: the rightmost column is dropped.
    std::vector<uint32_t> strip = Fill(7, 2, kRed);
    for (int y = 0; y < 2; ++y) strip[y * 7 + 2] = strip[y * 7 + 3] = kGreen;
    PutPng("strip.png", strip, 7, 2);
    const int s = Sprite_Add("strip.png", 3, false, false, false, true, 1, 1);
    ASSERT_GE(s, 0) << quiet.Text();
    CSprite* spr = Sprite_Data(s);
    EXPECT_EQ(spr->m_numb, 3);
    EXPECT_EQ(spr->m_width, 2);
    EXPECT_EQ(Sprite_Find(Sprite_GetName(s)), s);
    spr->Draw(1, 0xFFFFFF, 10, 10, 1, 1, 0, 1);
    EXPECT_EQ(At(Screen(), 9, 9), kGreen);

    TBitmap* frame = spr->GetFrameBitmap(1);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetWidth(), 2);
    delete frame;
    EXPECT_EQ(spr->GetFrameBitmap(3), nullptr);

    EXPECT_EQ(Sprite_Add("missing.png", 1, false, false, false, true, 0, 0), -1);
    const int count = Sprite_Count();
    std::ofstream(save + "/junk.png") << "not an image";
    EXPECT_EQ(Sprite_Add("junk.png", 1, false, false, false, true, 0, 0), -1);
    EXPECT_EQ(Sprite_Count(), count);  // the failed add took its slot away again
    EXPECT_TRUE(Sprite_Replace(s, "strip.png", 1, false, false, false, true, 0, 0));
    EXPECT_EQ(Sprite_Data(s)->m_numb, 1);
    ASSERT_TRUE(Sprite_Delete(s));
    EXPECT_FALSE(Sprite_Exists(s));
    EXPECT_TRUE(Sprite_Assign(s, Sprite_AddAlpha("strip.png", 1, false, 0, 0)));
    EXPECT_TRUE(Sprite_Exists(s));
}

// The frame count of a strip: at least one frame, and never more frames than
// the strip has columns (a count in the millions made as many empty frames
// and textures, minutes of a frozen game).
TEST_F(RuntimeAssetTest, StripFrameCountsStayWithinTheStrip) {
    PutPng("four.png", Fill(4, 2, kRed), 4, 2);
    const struct {
        int frames, numb, width;
    } cases[] = {{0, 1, 4}, {-3, 1, 4}, {2, 2, 2}, {4, 4, 1}, {5, 4, 1}, {1000000, 4, 1}, {2147483647, 4, 1}};
    for (const auto& c : cases) {
        const int s = Sprite_Add("four.png", c.frames, false, false, false, true, 0, 0);
        ASSERT_GE(s, 0) << c.frames;
        const CSprite* spr = Sprite_Data(s);
        EXPECT_EQ(spr->m_numb, c.numb) << c.frames;
        EXPECT_EQ(spr->m_bitmapCount, c.numb) << c.frames;
        EXPECT_EQ(spr->m_width, c.width) << c.frames;
        Sprite_Delete(s);
    }
}

// Frames added to a sprite, one by one or merged from another, upload their
// own textures alone, and the frames before them keep theirs (every frame was
// made again at each add: a sprite built of a few thousand frames took
// minutes).
TEST_F(RuntimeAssetTest, AddedAndMergedFramesMakeOnlyTheirTextures) {
    PutPng("red.png", Fill(2, 2, kRed), 2, 2);
    PutPng("green.png", Fill(2, 2, kGreen), 2, 2);
    const int s = Sprite_Add("red.png", 1, false, false, false, true, 0, 0);
    const int g = Sprite_Add("green.png", 1, false, false, false, true, 0, 0);
    ASSERT_GE(s, 0);
    ASSERT_GE(g, 0);
    CSprite* spr = Sprite_Data(s);
    TBitmap* green = Sprite_Data(g)->GetFrameBitmap(0);
    ASSERT_NE(green, nullptr);
    for (int i = 1; i < 4; ++i) spr->AddFrameFromBitmap(green, false, false, true);
    const int firstTexture = spr->m_textureIds[0];
    const ZRTPageEntry* firstEntry = spr->m_ppTPE[0];
    // The textures made while `change` runs, counted by their upload reports.
    auto uploads = [](auto change) {
        ConsoleCapture log;
        change();
        const std::string text = log.Text();
        size_t n = 0;
        for (size_t at = text.find("Texture #2 "); at != std::string::npos; at = text.find("Texture #2 ", at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(uploads([&] { spr->AddFrameFromBitmap(green, false, false, true); }), 1u);
    delete green;
    EXPECT_EQ(uploads([&] { spr->Merge(Sprite_Data(g)); }), 1u);
    ASSERT_EQ(spr->m_numb, 6);
    EXPECT_EQ(spr->m_textureCount, 6);
    EXPECT_EQ(spr->m_ownedPageEntryCount, 6);
    EXPECT_EQ(spr->m_textureIds[0], firstTexture);
    EXPECT_EQ(spr->m_ppTPE[0], firstEntry);
    for (int f = 0; f < 6; ++f) EXPECT_TRUE(TextureValid(spr->m_textureIds[f])) << f;
    spr->Draw(0, 0xFFFFFF, 10, 10, 1, 1, 0, 1);
    spr->Draw(5, 0xFFFFFF, 20, 10, 1, 1, 0, 1);
    EXPECT_EQ(At(Screen(), 10, 10), kRed);
    EXPECT_EQ(At(Screen(), 20, 10), kGreen);
}

// ".zrs" files (any letter case) are vector sprites: precise exactly when
// they carry masks; one that does not read is refused and a replace then
// leaves the sprite as it was.
TEST_F(RuntimeAssetTest, VectorSpriteFiles) {
    datafile::VectorData v;
    datafile::VectorItem& shape = v.addShape(4);
    shape.subshapes.emplace_back().fillStyles.push_back(datafile::VectorFill::solid(kRed));
    shape.subshapes[0].groups.push_back(datafile::VectorGroup::rectangle(0, 0, 0, 100, 60));
    v.addFrame({datafile::VectorObject::place(0)});
    v.setBounds(0, 5, 0, 3);
    v.maskWidth = 5;
    v.maskHeight = 3;
    v.addMask(std::vector<uint8_t>(15, 1));
    datafile::writeVectorFile(save + "/ship.ZRS", v);
    const int s = Sprite_Add("ship.ZRS", 1, false, true, false, false, 2, 1);
    ASSERT_GE(s, 0) << quiet.Text();
    CSprite* spr = Sprite_Data(s);
    EXPECT_EQ(spr->m_kind, SPRITE_VECTOR);
    EXPECT_FALSE(spr->m_vectorFromDataFile);
    EXPECT_TRUE(spr->m_precise);
    EXPECT_TRUE(spr->m_maskLoaded);
    EXPECT_EQ(spr->m_width, 5);
    EXPECT_EQ(spr->m_bbox.right, 5);
    EXPECT_EQ(spr->m_xorigin, 2);
    EXPECT_EQ(Sprite_Find(Sprite_GetName(s)), s);
    EXPECT_TRUE(spr->ShapeCollisionPoint(4, 0, 0, 0, 1, 1, 4, 2));

    datafile::VectorData broken = v;
    broken.items[0].subshapes[0].groups[0].fillStyle = 3;
    datafile::writeVectorFile(save + "/broken.zrs", broken);
    const int count = Sprite_Count();
    EXPECT_EQ(Sprite_Add("broken.zrs", 1, false, true, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Count(), count);
    EXPECT_NE(quiet.Text().find("broken.zrs does not read"), std::string::npos) << quiet.Text();
    EXPECT_FALSE(Sprite_Replace(s, "broken.zrs", 1, false, true, false, false, 0, 0));
    EXPECT_EQ(Sprite_Data(s)->m_kind, SPRITE_VECTOR);
    EXPECT_EQ(Sprite_Data(s)->m_width, 5);

    // Replacing with a file without masks: not precise, the size from the bounds.
    v.masks.clear();
    v.setBounds(0, 9, 0, 7);
    datafile::writeVectorFile(save + "/plain.zrs", v);
    EXPECT_TRUE(Sprite_Replace(s, "plain.zrs", 1, true, true, false, true, 0, 0));
    EXPECT_FALSE(Sprite_Data(s)->m_precise);
    EXPECT_FALSE(Sprite_Data(s)->m_maskLoaded);
    EXPECT_EQ(Sprite_Data(s)->m_width, 9);
    EXPECT_EQ(Sprite_Data(s)->m_height, 7);

    // A bitmap sprite replaced by a vector file keeps nothing of its frames.
    PutPng("dot.png", Fill(2, 2, kRed), 2, 2);
    const int b = Sprite_Add("dot.png", 1, false, false, false, true, 0, 0);
    ASSERT_GE(b, 0);
    EXPECT_TRUE(Sprite_Replace(b, "plain.zrs", 1, false, true, false, true, 0, 0));
    EXPECT_EQ(Sprite_Data(b)->m_kind, SPRITE_VECTOR);
    EXPECT_EQ(Sprite_Data(b)->m_bitmapCount, 0);
    EXPECT_EQ(Sprite_Data(b)->m_numb, 1);
}

TEST_F(RuntimeAssetTest, BackgroundsFromFilesColoursAndCopies) {
    PutPng("bg.png", Fill(3, 2, kBlue), 3, 2);
    const int b = Background_Add("bg.png", false, false, true);
    ASSERT_GE(b, 0) << quiet.Text();
    EXPECT_EQ(Background_Data(b)->GetWidth(), 3);
    EXPECT_EQ(std::string(Background_GetName(b)), "__newbackground" + std::to_string(b));
    EXPECT_EQ(Background_Add("none.png", false, false, true), -1);

    const int c = Background_AddEmpty();
    Background_Data(c)->CreateColour(2, 2, 0x00FF00, true);
    Background_Data(c)->Draw(20, 20);
    auto s = Screen();
    EXPECT_EQ(At(s, 20, 20), kGreen);
    EXPECT_EQ(Cover(s, kBlack).count, 4);

    // Alpha from a background without pixels is refused.
    CBackground empty;
    Background_Data(c)->SetAlphaFromBackground(&empty);
    EXPECT_NE(quiet.Text().find("Both bitmaps need to be duplicated first"), std::string::npos);

    ASSERT_TRUE(Background_Delete(b));
    EXPECT_FALSE(Background_Exists(b));
    EXPECT_EQ(Background_GetName(b), std::string("<undefined>"));
    EXPECT_GT(Background_AddEmpty(), c);  // slots are never reused
    EXPECT_TRUE(Background_Assign(b, c));
    EXPECT_EQ(Background_Data(b)->GetWidth(), 2);
}

TEST_F(RuntimeAssetTest, OversizedImagesBecomeARedPlaceholder) {
    const int max = GR_Texture_GetMaxSize();
    ASSERT_GT(max, 0);
    std::vector<uint32_t> wide = Fill(max + 1, 1, kBlue);
    CBackground b;
    ASSERT_TRUE(b.CreateFromPixels(reinterpret_cast<const uint8_t*>(wide.data()), max + 1, 1, false, false, true,
                                   false));
    EXPECT_EQ(b.GetWidth(), max);
    EXPECT_EQ(b.GetHeight(), 1);
    EXPECT_NE(quiet.Text().find("exceeds maximum texture size of " + std::to_string(max)), std::string::npos);
    b.Draw(0, 0);
    EXPECT_EQ(At(Screen(), 5, 0), kRed);
}

TEST_F(RuntimeAssetTest, DuplicatedFileBackgroundHasItsOwnImageAtFullSize) {
    datafile::GameDataWriter w;
    std::vector<uint32_t> px = Fill(2, 2, kRed);
    px[3] = kGreen;
    datafile::GamePageEntry e;  // held at half size on its page
    e.width = e.height = 2;
    e.cropWidth = e.cropHeight = e.originalWidth = e.originalHeight = 4;
    e.texture = static_cast<int16_t>(w.addTexture(2, 2, px));
    datafile::GameBackground bg;
    bg.name = "bg_half";
    bg.pageEntry = w.addPageEntry(e);
    w.addBackground(bg);
    datafile::GamePageEntry z = e;  // a zero source width
    z.width = 0;
    bg.name = "bg_zero";
    bg.pageEntry = w.addPageEntry(z);
    w.addBackground(bg);
    ASSERT_TRUE(Load(w)) << log;
    const int copy = Background_Duplicate(0);
    ASSERT_GE(copy, 0);
    CBackground* d = Background_Data(copy);
    ASSERT_NE(d->m_pBitmap, nullptr);
    EXPECT_NE(d->m_pTPE, Background_Data(0)->m_pTPE);
    d->Draw(10, 10);
    auto s = Screen();
    EXPECT_EQ(Cover(s, kBlack).count, 16);
    EXPECT_EQ(At(s, 10, 10), kRed);
    EXPECT_EQ(At(s, 13, 13), kGreen);
    EXPECT_GE(Background_Duplicate(1), 0);  // reads nothing back, divides by nothing
}
