// Textures over the program's embedded pictures: the item's bytes become the
// texture's image data and reach OpenGL on first use; an index that is not an
// item gives a texture that never uploads.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/embedded_resources.h"
#include "texture_test_fixture.h"

namespace {

// Textures are built over the program's resource table, which SetUp installs once the device
// fixture is ready. Uploaded reads a texture back from OpenGL so that tests can compare it byte
// for byte with its source.
class EmbeddedTextureTest : public TextureDeviceTest {
protected:
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        EmbeddedResources_Init(EmbeddedResources_ProgramTable());
    }

    // The texture's level 0 as OpenGL holds it, cut to width x height from
    // the top-left corner.
    static std::vector<uint8_t> Uploaded(GLTexture* t, int width, int height)
    {
        // The texture must already have been uploaded, because its glName is used as it stands.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t->glName));
        GLint glWidth = 0, glHeight = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &glWidth);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &glHeight);
        EXPECT_GE(glWidth, width);
        EXPECT_GE(glHeight, height);
        // The stored level may be larger than the picture but not smaller. EXPECT does not stop
        // the function, so this return keeps the copy below from reading past the end of the
        // buffer.
        if (glWidth < width || glHeight < height) return {};
        // glGetTexImage returns only whole levels, so everything is read and then cut row by row,
        // each side with its own row length.
        std::vector<uint8_t> all(static_cast<size_t>(glWidth) * glHeight * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
        std::vector<uint8_t> cut(static_cast<size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y)
            memcpy(&cut[static_cast<size_t>(y) * width * 4], &all[static_cast<size_t>(y) * glWidth * 4],
                   static_cast<size_t>(width) * 4);
        return cut;
    }

    // PNG stores its integers with the highest byte first.
    static uint32_t BigEndian(const uint8_t* p) { return uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
};

}  // namespace

TEST_F(EmbeddedTextureTest, RawItemsUploadTheirOwnPixels)
{
    const struct {
        int item, width, height;
    } cases[] = {{0, 64, 64}, {1, 64, 64}, {14, 64, 64}, {15, 256, 128}};
    for (const auto& c : cases) {
        // One capture per item, so a failure message is tied to the item that caused it.
        DeviceConsoleCapture log;
        GLTexture* t = EmbeddedResourceTexture(c.item);
        ASSERT_NE(t, nullptr) << c.item;
        EXPECT_EQ(t->imageData, EmbeddedResources_GetData(c.item)) << c.item;
        EXPECT_EQ(t->imageLength, EmbeddedResources_GetSize(c.item)) << c.item;
        EXPECT_EQ(t->width, c.width) << c.item;
        EXPECT_EQ(t->height, c.height) << c.item;
        EXPECT_EQ(t->glName, -1) << "made before first use: " << c.item;
        // Setting the texture on a stage is its first use: glName goes from -1 to a real name
        // here.
        GR_Texture_Set(0, t);
        ASSERT_GT(t->glName, 0) << c.item;
        // The pixels of a raw item start after 16 bytes, four bytes each.
        const auto* raw = static_cast<const uint8_t*>(EmbeddedResources_GetData(c.item)) + 16;
        std::vector<uint8_t> expected(raw, raw + static_cast<size_t>(c.width) * c.height * 4);
        EXPECT_TRUE(Uploaded(t, c.width, c.height) == expected) << c.item;
        EXPECT_EQ(log.Text().find("FAILED"), std::string::npos) << c.item;
        // Taken off the stage before it is freed, so the stage does not keep a dead texture.
        GR_Texture_Set(0, nullptr);
        GR_Texture_Free(t);
    }
}

TEST_F(EmbeddedTextureTest, PngItemsUploadAtTheirStoredSize)
{
    for (int item : {16, 17}) {
        const auto* png = static_cast<const uint8_t*>(EmbeddedResources_GetData(item));
        ASSERT_NE(png, nullptr);
        // A PNG opens with an 8-byte signature and a 4-byte chunk length, so the first chunk's
        // type is at 12, its width at 16 and its height at 20.
        ASSERT_EQ(memcmp(png + 12, "IHDR", 4), 0) << item;
        const int width = static_cast<int>(BigEndian(png + 16));
        const int height = static_cast<int>(BigEndian(png + 20));
        DeviceConsoleCapture log;
        GLTexture* t = EmbeddedResourceTexture(item);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->width, width) << item;
        EXPECT_EQ(t->height, height) << item;
        GR_Texture_Set(0, t);
        ASSERT_GT(t->glName, 0) << item;
        bool decoded = false;
        const uint8_t* pixels = GR_Texture_GetPixels(t, &decoded);
        ASSERT_NE(pixels, nullptr) << item;
        // The pixels are copied because emptying the decode cache next may release them.
        std::vector<uint8_t> expected(pixels, pixels + static_cast<size_t>(width) * height * 4);
        PngFreeCached();  // the decode cache answers every decode until emptied
        EXPECT_TRUE(Uploaded(t, width, height) == expected) << item;
        EXPECT_EQ(log.Text().find("PNG error"), std::string::npos) << item;
        GR_Texture_Set(0, nullptr);
        GR_Texture_Free(t);
    }
}

TEST_F(EmbeddedTextureTest, IndexOutsideTheTableGivesATextureWithoutData)
{
    // One below the first index, one past the last and one far beyond.
    for (int item : {-1, kEmbeddedItemCount, 1000}) {
        GLTexture* t = EmbeddedResourceTexture(item);
        // A bad index still gives a texture object, which has to be freed like any other.
        ASSERT_NE(t, nullptr) << item;
        EXPECT_EQ(t->imageData, nullptr) << item;
        EXPECT_EQ(t->imageLength, 0) << item;
        EXPECT_EQ(t->width, 0) << item;
        DeviceConsoleCapture quiet;
        // Even an explicit prefetch must leave glName at -1, as there is no data to upload.
        GR_Texture_Prefetch(t);
        EXPECT_EQ(t->glName, -1) << item;
        GR_Texture_Free(t);
    }
}
