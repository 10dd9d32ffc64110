// SPRT, BGND, FONT, TPAG and TXTR: sprites with their collision masks,
// backgrounds and tile sets, fonts with their glyphs, texture page entries and
// the textures' encoded data. Images refer to page entries by index; the file
// offsets are patched in once TPAG is written.
#include "game_data_layout.h"
#include "skeleton/sprite/skeleton_scramble.h"

namespace datafile {

namespace {

// Packs each mask to one bit per pixel, with every row starting on a new byte and the leftmost
// pixel in the highest bit. A width of 10 takes two bytes per row, and pixels 8 and 9 are the bits
// 0x80 and 0x40 of the second.
void writeMasks(Layout& out, const GameSprite& spr) {
    FileBuffer& f = out.f;
    f.u32(static_cast<uint32_t>(spr.masks.size()));
    const size_t rowBytes = (static_cast<size_t>(spr.width) + 7) / 8;
    for (const auto& mask : spr.masks)
        for (int y = 0; y < spr.height; ++y)
            for (size_t b = 0; b < rowBytes; ++b) {
                uint8_t byte = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    size_t x = b * 8 + static_cast<size_t>(bit);
                    // The width test keeps the spare bits of the last byte zero and stops the
                    // index from running into the next row.
                    if (x < static_cast<size_t>(spr.width) && mask[static_cast<size_t>(y) * spr.width + x])
                        byte |= static_cast<uint8_t>(0x80 >> bit);
                }
                f.u8(byte);
            }
    f.align4();
}

// Writes the frame references and then the masks. The caller says whether a count goes first,
// since a plain sprite has already written its own.
void writeFrames(Layout& out, const GameSprite& spr, bool countWord) {
    FileBuffer& f = out.f;
    if (countWord) f.u32(static_cast<uint32_t>(spr.frames.size()));
    for (int32_t e : spr.frames) f.pageRef(e);
    writeMasks(out, spr);
}

}  // namespace

// Called by build() before anything is laid out. Empty slots are skipped, and a negative index is
// let through.
void checkSpriteFrames(const WriterState& s) {
    for (const auto& spr : s.sprites)
        if (spr)
            for (int32_t e : spr->frames)
                if (e >= static_cast<int32_t>(s.pageEntries.size()))
                    fail("sprite '" + spr->name + "': no such page entry");
    // These entries are checked for every sprite that has them, whatever its kind.
    for (const auto& spr : s.sprites)
        if (spr)
            for (int32_t e : spr->vectorPageEntries)
                if (e >= static_cast<int32_t>(s.pageEntries.size()))
                    fail("sprite '" + spr->name + "': no such page entry");
}

// A word not read, the three lengths, the page size, then the texts
// scrambled as the loader unscrambles them and the page's image.
void writeSkeletonBlock(FileBuffer& f, const GameSprite& spr) {
    // Scrambling works in place, so it is done on copies and the sprite keeps its readable text.
    std::vector<uint8_t> json(spr.skeletonJson.begin(), spr.skeletonJson.end());
    std::vector<uint8_t> atlas(spr.skeletonAtlas.begin(), spr.skeletonAtlas.end());
    SkeletonText_Scramble(json.data(), json.size());
    SkeletonText_Scramble(atlas.data(), atlas.size());
    f.u32(0);
    f.u32(static_cast<uint32_t>(json.size()));
    f.u32(static_cast<uint32_t>(atlas.size()));
    f.u32(static_cast<uint32_t>(spr.skeletonPageData.size()));
    f.i32(spr.skeletonPageWidth);
    f.i32(spr.skeletonPageHeight);
    // The two texts and the image follow each other without padding, so only the lengths above
    // tell where each begins. The image is written as it is, not scrambled.
    f.bytes.insert(f.bytes.end(), json.begin(), json.end());
    f.bytes.insert(f.bytes.end(), atlas.begin(), atlas.end());
    f.bytes.insert(f.bytes.end(), spr.skeletonPageData.begin(), spr.skeletonPageData.end());
    f.align4();
}

// Writes a record for each filled slot. Plain and extended sprites share the fields up to the
// origin and differ from the next word on.
void writeSprites(Layout& out) {
    FileBuffer& f = out.f;
    const WriterState& s = out.s;
    const bool newer = out.newer;
    out.pointerList(
        s.sprites.size(), [&](size_t i) { return s.sprites[i].has_value(); },
        [&](size_t i) {
            const GameSprite& spr = *s.sprites[i];
            out.name(spr.name);
            f.i32(spr.width);
            f.i32(spr.height);
            f.i32(spr.bboxLeft);
            f.i32(spr.bboxRight);
            // Bottom comes before top here, after left and right.
            f.i32(spr.bboxBottom);
            f.i32(spr.bboxTop);
            f.boolean(spr.transparent);
            f.boolean(spr.smooth);
            f.boolean(spr.preload);
            f.i32(spr.bboxMode);
            f.i32(spr.collisionKind);
            f.i32(spr.xOrigin);
            f.i32(spr.yOrigin);
            if (spr.extendedKind < 0) {
                // With no frames, newer data gets two zero words in a row before the masks, and
                // older data gets one.
                f.i32(static_cast<int32_t>(spr.frames.size()));
                // Newer data reads a zero count's real count from the next word.
                writeFrames(out, spr, newer && spr.frames.empty());
                return;
            }
            // A plain sprite has its frame count in this place, so -1 marks the extended form.
            f.i32(-1);
            f.u32(0);
            f.i32(spr.extendedKind);
            if (newer) {
                f.f32(spr.speed);
                f.i32(spr.speedType);
            }
            if (spr.extendedKind == 0) {
                writeFrames(out, spr, newer);
            } else if (spr.extendedKind == 1) {
                f.u32(spr.vectorBlockVersion);
                // The page list exists only from block version 8 on; below that the vector data
                // follows the version word directly.
                if (spr.vectorBlockVersion >= 8) {
                    f.u32(static_cast<uint32_t>(spr.vectorPageEntries.size()));
                    for (int32_t e : spr.vectorPageEntries) f.pageRef(e);
                }
                f.bytes.insert(f.bytes.end(), spr.vectorData.begin(), spr.vectorData.end());
                f.align4();
            } else if (spr.extendedKind == 2) {
                writeSkeletonBlock(f, spr);
            }
        });
}

void writeBackgrounds(Layout& out) {
    FileBuffer& f = out.f;
    const WriterState& s = out.s;
    const bool newer = out.newer;
    out.pointerList(
        s.backgrounds.size(), [&](size_t i) { return s.backgrounds[i].has_value(); },
        [&](size_t i) {
            const GameBackground& b = *s.backgrounds[i];
            if (b.pageEntry >= static_cast<int32_t>(s.pageEntries.size()))
                fail("background '" + b.name + "': no such page entry");
            out.name(b.name);
            f.boolean(b.transparent);
            f.boolean(b.smooth);
            f.boolean(b.preload);
            f.pageRef(b.pageEntry);
            f.i32(b.tilesetVersion);
            // Older data, and tile sets below version 2, end with the version word; the tile
            // fields exist only beyond it.
            if (!newer || b.tilesetVersion < 2) return;
            f.i32(b.tileWidth);
            f.i32(b.tileHeight);
            f.i32(b.borderX);
            f.i32(b.borderY);
            f.i32(b.columns);
            f.i32(b.framesPerTile);
            f.i32(b.tileCount);
            f.u32(0);
            // The 64-bit time goes out as two words, low half first. The cast to unsigned makes
            // the shift fill with zeros for a negative time.
            f.u32(static_cast<uint32_t>(b.frameTime));
            f.u32(static_cast<uint32_t>(static_cast<uint64_t>(b.frameTime) >> 32));
            // No count precedes the ids: it is the tile count times the frames per tile, which
            // addBackground has checked.
            for (uint32_t id : b.tileIds) f.u32(id);
        });
}

void writeFonts(Layout& out) {
    FileBuffer& f = out.f;
    const WriterState& s = out.s;
    out.pointerList(
        s.fonts.size(), [&](size_t i) { return s.fonts[i].has_value(); },
        [&](size_t i) {
            const GameFont& fn = *s.fonts[i];
            if (fn.pageEntry >= static_cast<int32_t>(s.pageEntries.size()))
                fail("font '" + fn.name + "': no such page entry");
            out.name(fn.name);
            out.optionalName(fn.displayName);
            f.i32(fn.size);
            f.boolean(fn.bold);
            f.boolean(fn.italic);
            // A positive level is stored one higher, so 1 becomes 2 and 3 becomes 4, while zero
            // and below become 0.
            const uint32_t aa = fn.antialias > 0 ? static_cast<uint32_t>(fn.antialias + 1) : 0;
            // Three fields share the word: the first character in the low 16 bits, the character
            // set in the next 8 and the level on top. First 32, set 1 and level 1 give 0x02010020.
            f.u32((static_cast<uint32_t>(fn.first) & 0xFFFF) | (static_cast<uint32_t>(fn.charset) & 0xFF) << 16 |
                  (aa & 0xFF) << 24);
            f.i32(fn.last);
            f.pageRef(fn.pageEntry);
            f.f32(fn.scaleX);
            f.f32(fn.scaleY);
            f.u32(static_cast<uint32_t>(fn.glyphs.size()));
            uint32_t table = f.pos();
            for (size_t g = 0; g < fn.glyphs.size(); ++g) f.u32(0);
            for (size_t g = 0; g < fn.glyphs.size(); ++g) {
                const GameGlyph& gl = fn.glyphs[g];
                f.set32(table + static_cast<uint32_t>(g) * 4, f.pos());
                // Eight 16-bit values, the last being the number of kerning pairs. A glyph takes
                // 16 bytes plus 4 per pair, so two pairs make 24 and the following glyph stays
                // aligned.
                for (int16_t v : {gl.code, gl.x, gl.y, gl.width, gl.height, gl.advance, gl.offset,
                                  static_cast<int16_t>(gl.kerning.size())})
                    f.u16(static_cast<uint16_t>(v));
                for (const auto& [other, amount] : gl.kerning) {
                    f.u16(static_cast<uint16_t>(other));
                    f.u16(static_cast<uint16_t>(amount));
                }
            }
            f.align4();
        });
    // The code table follows the font list with all 256 entries, 512 bytes, and is zero where
    // setFontCodeTable gave nothing.
    for (size_t c = 0; c < 256; ++c) f.u16(c < s.fontCodes.size() ? s.fontCodes[c] : 0);
}

void writePages(Layout& out) {
    FileBuffer& f = out.f;
    const WriterState& s = out.s;
    f.u32(static_cast<uint32_t>(s.pageEntries.size()));
    uint32_t table = f.pos();
    for (size_t i = 0; i < s.pageEntries.size(); ++i) f.u32(0);
    for (size_t i = 0; i < s.pageEntries.size(); ++i) {
        const GamePageEntry& e = s.pageEntries[i];
        f.set32(table + static_cast<uint32_t>(i) * 4, f.pos());
        // Pushed in entry order, so build() can use a page entry's index to look up its offset
        // when it patches the references.
        out.pageOffset.push_back(f.pos());
        // Eleven 16-bit values and the filler below make 24 bytes per record.
        for (int16_t v : {e.x, e.y, e.width, e.height, e.xOffset, e.yOffset, e.cropWidth, e.cropHeight,
                          e.originalWidth, e.originalHeight, e.texture})
            f.u16(static_cast<uint16_t>(v));
        f.u16(0);  // keeps the records 4-byte aligned
    }
}

// Works in two passes: first all the records, each with a placeholder for its data, then the data
// itself. The records thus stay together, 8 bytes each or 12 in newer data, which adds the mip
// levels.
void writeTextures(Layout& out) {
    FileBuffer& f = out.f;
    const WriterState& s = out.s;
    const bool newer = out.newer;
    f.u32(static_cast<uint32_t>(s.textures.size()));
    uint32_t table = f.pos();
    for (size_t i = 0; i < s.textures.size(); ++i) f.u32(0);
    std::vector<uint32_t> dataWord;
    for (size_t i = 0; i < s.textures.size(); ++i) {
        f.set32(table + static_cast<uint32_t>(i) * 4, f.pos());
        f.u32(s.textures[i].flags);
        if (newer) f.u32(s.textures[i].mipLevels);
        dataWord.push_back(f.placeholder());
    }
    for (size_t i = 0; i < s.textures.size(); ++i) {
        // A texture without data keeps the placeholder in its record and takes no space here.
        if (s.textures[i].data.empty()) continue;
        f.align4();
        f.set32(dataWord[i], f.pos());
        f.bytes.insert(f.bytes.end(), s.textures[i].data.begin(), s.textures[i].data.end());
    }
    f.align4();
}

// Version 1, the count, then per image the offsets of its name and its page entry.
void writeEmbeddedImages(Layout& out) {
    FileBuffer& f = out.f;
    f.u32(1);
    f.u32(static_cast<uint32_t>(out.s.embeddedImages.size()));
    for (const auto& [name, entry] : out.s.embeddedImages) {
        out.name(name);
        // The entry's offset is filled in by build() along with those of the images, although TPAG
        // comes earlier in the file.
        f.pageRef(entry);
    }
}

}  // namespace datafile
