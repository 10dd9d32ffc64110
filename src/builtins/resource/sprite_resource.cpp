/*
 * Implements the sprite built-ins: queries, collision and origin settings, loading, grabbing from
 * the screen or a surface, copying, and saving as PNG. Calls look the sprite up by index, check
 * its kind, since much of the work needs bitmap frames, and then hand over to CSprite or the
 * Sprite_ functions. Setters that move the origin or change the collision box finish by marking
 * the instances that use the sprite. Grabs follow one path: pixels become a temporary image, the
 * sprite builds a frame from it, and the image is deleted here.
 */
#include "builtins/resource/resource_builtins.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "builtins/resource/resource_support.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "graphics/frame.h"
#include "graphics/image/bitmap32.h"
#include "graphics/image/png_writer.h"
#include "graphics/image/tbitmap.h"
#include "graphics/surfaces.h"
#include "sprite/sprite.h"
#include "value/abi/runtime_error.h"

using namespace resource_support;

namespace {

// The PNG writer's largest side, and the most pixels a saved strip may hold
// in memory (256 MB of RGBA).
constexpr uint64_t kMaxStripSide = 1000000;
constexpr uint64_t kMaxStripPixels = uint64_t{1} << 26;

// The index i selects the argument that holds the sprite, for calls that take two sprites.
CSprite* Find(RValue* args, int i = 0) { return Sprite_Data(Int(args, i)); }

// Queries: the value of a present sprite, else -1.
template <typename Read>
void Query(RValue& result, RValue* args, Read read) {
    const CSprite* s = Find(args);
    SetReal(result, s != nullptr ? double(read(*s)) : -1.0);
}

// False for skeleton sprites as well as vector ones, so callers that test it turn both away.
bool IsBitmap(const CSprite* s) { return s->m_kind == SPRITE_BITMAP; }

// A grabbed screen rectangle as an image, or null when nothing is left of it.
IBitmap* GrabScreen(int x, int y, int w, int h) {
    // ScreenGrabPixels reports the size it really grabbed, which can differ from the size asked
    // for, so the loader is given gw and gh and not w and h.
    int gw = 0, gh = 0;
    uint8_t* pixels = ScreenGrabPixels(x, y, w, h, &gw, &gh);
    if (pixels == nullptr) return nullptr;
    BitmapLoader* loader = BitmapLoader::Create(pixels, gw, gh);
    // Freed before the loader is tested, so the pixels are released on the failing path too. The
    // loader goes the same way after GetFrame; only the image lives on, and the caller must delete
    // it.
    MM_FREE(pixels);
    if (loader == nullptr) return nullptr;
    IBitmap* image = loader->GetFrame(0);
    delete loader;
    return image;
}

// The frame's pixels in a w x h block (what the frame lacks stays clear).
std::vector<uint32_t> FramePixels(const CBitmap32* frame, int w, int h) {
    std::vector<uint32_t> out(size_t(w) * size_t(h), 0);
    const CBitmap32Data d = frame->GetData();
    // Copies the part that both sizes share. A 10 x 10 frame in a 16 x 16 sprite gives ten rows of
    // 40 bytes, and the rest stays 0, which is transparent. A larger frame is cut at the right and
    // bottom.
    const int fw = std::min(frame->GetWidth(), w), fh = std::min(frame->GetHeight(), h);
    for (int row = 0; row < fh; ++row)
        memcpy(&out[size_t(row) * w], d.data + size_t(row) * frame->GetWidth(), size_t(fw) * 4);
    return out;
}

// The four checks that sprite_assign and sprite_merge make in this order.
bool CheckPair(const char* verb, const CSprite* dest, const CSprite* src) {
    char message[160];
    // The null test has to come first, because the later ones read m_kind. Only the first failing
    // check is reported: a vector destination with a skeleton source gives just the message about
    // the destination.
    if (dest == nullptr || src == nullptr) {
        snprintf(message, sizeof message, "Cannot %s to or from non-existing sprite", verb);
    } else if (dest->m_kind == SPRITE_VECTOR) {
        snprintf(message, sizeof message,
                 "sprite_%s: not supported for vector sprites - destination sprite is a vector sprite", verb);
    } else if (src->m_kind == SPRITE_VECTOR) {
        snprintf(message, sizeof message, "sprite_%s: not supported for vector sprites - source sprite is a vector sprite",
                 verb);
    } else if (dest->m_kind == SPRITE_SKELETON) {
        snprintf(message, sizeof message,
                 "sprite_%s: not supported for skeleton based sprites - destination sprite is a skeleton sprite", verb);
    } else if (src->m_kind == SPRITE_SKELETON) {
        snprintf(message, sizeof message,
                 "sprite_%s: not supported for skeleton based sprites - source sprite is a skeleton sprite", verb);
    } else {
        return true;
    }
    Error_Show_Action(message, false);
    return false;
}

}  // namespace

RESOURCE_BUILTIN(F_SpriteExists) { SetReal(result, Sprite_Exists(Int(args, 0)) ? 1.0 : 0.0); }
RESOURCE_BUILTIN(F_SpriteGetName) { SetText(result, Sprite_Exists(Int(args, 0)) ? Sprite_GetName(Int(args, 0)) : "<undefined>"); }
RESOURCE_BUILTIN(F_SpriteGetNumber) { Query(result, args, [](const CSprite& s) { return s.m_numb; }); }
RESOURCE_BUILTIN(F_SpriteGetWidth) { Query(result, args, [](const CSprite& s) { return s.m_width; }); }
RESOURCE_BUILTIN(F_SpriteGetHeight) { Query(result, args, [](const CSprite& s) { return s.m_height; }); }
RESOURCE_BUILTIN(F_SpriteGetTransparent) { Query(result, args, [](const CSprite& s) { return s.m_transparent ? 1 : 0; }); }
RESOURCE_BUILTIN(F_SpriteGetSmooth) { Query(result, args, [](const CSprite& s) { return s.m_smooth ? 1 : 0; }); }
RESOURCE_BUILTIN(F_SpriteGetPreload) { Query(result, args, [](const CSprite& s) { return s.m_preload ? 1 : 0; }); }
RESOURCE_BUILTIN(F_SpriteGetXOffset) { Query(result, args, [](const CSprite& s) { return s.m_xorigin; }); }
RESOURCE_BUILTIN(F_SpriteGetYOffset) { Query(result, args, [](const CSprite& s) { return s.m_yorigin; }); }
RESOURCE_BUILTIN(F_SpriteGetBboxMode) { Query(result, args, [](const CSprite& s) { return s.m_bboxMode; }); }
RESOURCE_BUILTIN(F_SpriteGetBboxLeft) { Query(result, args, [](const CSprite& s) { return s.m_bbox.left; }); }
RESOURCE_BUILTIN(F_SpriteGetBboxRight) { Query(result, args, [](const CSprite& s) { return s.m_bbox.right; }); }
RESOURCE_BUILTIN(F_SpriteGetBboxTop) { Query(result, args, [](const CSprite& s) { return s.m_bbox.top; }); }
RESOURCE_BUILTIN(F_SpriteGetBboxBottom) { Query(result, args, [](const CSprite& s) { return s.m_bbox.bottom; }); }
RESOURCE_BUILTIN(F_SpriteGetPrecise) { Query(result, args, [](const CSprite& s) { return s.m_precise ? 1 : 0; }); }

RESOURCE_BUILTIN(F_SpriteGetSpeed) {
    // The answer for a missing sprite is set first, so the early return below already has its
    // result.
    SetReal(result, -1.0);
    const CSprite* s = Find(args);
    if (s == nullptr) {
        DebugConsole->Output("Sprite id %d not found\n", Int(args, 0));
        return;
    }
    SetReal(result, s->m_speed);
}

RESOURCE_BUILTIN(F_SpriteGetSpeedType) {
    SetReal(result, -1.0);
    const CSprite* s = Find(args);
    if (s == nullptr) {
        DebugConsole->Output("Sprite id %d not found\n", Int(args, 0));
        return;
    }
    SetReal(result, s->m_speedType);
}

// Answers 0 whatever the arguments are.
RESOURCE_BUILTIN(F_ResourceZero) { SetReal(result, 0.0); }

RESOURCE_BUILTIN(F_SpriteCollisionMask) {
    CSprite* s = Find(args);
    // A sprite without frames has nothing to build a mask from, so it is passed over without a
    // message, like a missing one.
    if (s == nullptr || s->m_numb <= 0) return;
    if (!IsBitmap(s)) {
        Error_Show_Action("sprite_collision_mask: not supported for vector sprites", false);
        return;
    }
    const bool separate = Flag(args, 1);
    const int bboxMode = Int(args, 2);
    const tagZRRECT box{Int(args, 3), Int(args, 4), Int(args, 5), Int(args, 6)};
    const int kind = Int(args, 7);
    const int tolerance = Int(args, 8);
    // Switched on before CollisionMask runs, so that call already works on a sprite marked
    // precise.
    s->m_precise = true;
    s->CollisionMask(separate, bboxMode, box, kind, tolerance);
}

RESOURCE_BUILTIN(F_SpriteSetOffset) {
    const int32_t index = Int(args, 0);
    CSprite* s = Sprite_Data(index);
    if (s == nullptr) return;
    s->m_xorigin = Int(args, 1);
    s->m_yorigin = Int(args, 2);
    // Takes no arguments and so works from the sprite's own fields; it must come after both origin
    // values are stored.
    s->ComputeCullRadius();
    // Comes last, once the sprite is in its new state, because the instances' boxes depend on the
    // origin.
    MarkSpriteUsersForCollisionUpdate(index);
}

RESOURCE_BUILTIN(F_SpriteSetBboxMode) {
    const int32_t index = Int(args, 0);
    CSprite* s = Sprite_Data(index);
    if (s == nullptr) return;
    s->SetBoundingBoxMode(Int(args, 1));
    // Instances that show the sprite still hold a box made under the old mode, so they are marked
    // once the new one is set.
    MarkSpriteUsersForCollisionUpdate(index);
}

RESOURCE_BUILTIN(F_SpriteSetBbox) {
    const int32_t index = Int(args, 0);
    CSprite* s = Sprite_Data(index);
    if (s == nullptr) return;
    s->SetBoundingBox(Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4));
    MarkSpriteUsersForCollisionUpdate(index);
}

RESOURCE_BUILTIN(F_SpriteSetPrecise) {
    const int32_t index = Int(args, 0);
    CSprite* s = Sprite_Data(index);
    if (s == nullptr) return;
    const bool precise = Flag(args, 1);
    // Turning precise off is open to any kind of sprite. Turning it on needs either a bitmap
    // sprite or masks that are already loaded.
    if (precise && !IsBitmap(s) && !s->m_maskLoaded) {
        Error_Show_Action("sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated",
                          false);
        return;
    }
    s->SetPrecise(precise);
    MarkSpriteUsersForCollisionUpdate(index);
}

RESOURCE_BUILTIN(F_SpriteSetAlphaFromSprite) {
    CSprite* s = Find(args, 0);
    CSprite* from = Find(args, 1);
    // A missing sprite on either side ends the call without a message; only a wrong kind is
    // reported, the changed sprite first.
    if (s == nullptr || from == nullptr) return;
    if (!IsBitmap(s)) {
        Error_Show_Action("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite",
                          false);
        return;
    }
    if (!IsBitmap(from)) {
        Error_Show_Action(
            "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is a vector sprite",
            false);
        return;
    }
    s->SetAlphaFromSprite(from);
}

RESOURCE_BUILTIN(F_SpriteSetSpeed) {
    CSprite* s = Find(args);
    if (s == nullptr) {
        DebugConsole->Output("Sprite id %d not found\n", Int(args, 0));
        return;
    }
    s->m_speed = ZRGetFloat(args, 1);
    s->m_speedType = Int(args, 2);
}

RESOURCE_BUILTIN(F_SpriteAdd) {
    const char* name = ZRGetString(args, 0);
    const int frames = Int(args, 1);
    bool precise = false, transparent, smooth, preload = false;
    int xorigin, yorigin;
    // The eight-argument form also carries precise and preload, which shifts the others: argument
    // 4 is smooth here but the x origin in the shorter form. There, precise and preload stay
    // false.
    if (argc == 8) {
        precise = Flag(args, 2);
        transparent = Flag(args, 3);
        smooth = Flag(args, 4);
        preload = Flag(args, 5);
        xorigin = Int(args, 6);
        yorigin = Int(args, 7);
    } else {
        transparent = Flag(args, 2);
        smooth = Flag(args, 3);
        xorigin = Int(args, 4);
        yorigin = Int(args, 5);
    }
    SetReal(result, Sprite_Add(name, frames, precise, transparent, smooth, preload, xorigin, yorigin));
}

RESOURCE_BUILTIN(F_SpriteReplace) {
    // Only these two argument counts are known, and the count alone decides what the positions
    // mean; anything else answers -1 before an argument is read.
    if (argc != 7 && argc != 9) {
        SetReal(result, -1.0);
        return;
    }
    const int32_t index = Int(args, 0);
    if (!Sprite_Exists(index)) {
        SetReal(result, -1.0);
        return;
    }
    const char* name = ZRGetString(args, 1);
    const int frames = Int(args, 2);
    bool ok;
    if (argc == 9) {
        ok = Sprite_Replace(index, name, frames, Flag(args, 3), Flag(args, 4), Flag(args, 5), Flag(args, 6), Int(args, 7),
                            Int(args, 8));
    } else {
        // The shorter form has no first and fourth flag and passes true for both, whereas
        // F_SpriteAdd uses false for its absent ones. The origin moves from arguments 7 and 8 to 5
        // and 6.
        ok = Sprite_Replace(index, name, frames, true, Flag(args, 3), Flag(args, 4), true, Int(args, 5), Int(args, 6));
    }
    // Three answers are possible: -1 for a wrong count or a missing sprite, 0 for a failed
    // replacement and 1 for success.
    SetReal(result, ok ? 1.0 : 0.0);
}

RESOURCE_BUILTIN(F_SpriteCreateFromScreen) {
    // The sprite is created before the grab, so the result is its index even when nothing could be
    // grabbed; it then stays empty.
    const int index = Sprite_AddEmpty();
    SetReal(result, index);
    const bool older = argc == 10;
    IBitmap* image = GrabScreen(Int(args, 0), Int(args, 1), Int(args, 2), Int(args, 3));
    if (image == nullptr) return;
    CSprite* s = Sprite_Data(index);
    if (older) {
        // The ten-argument form supplies all four flags itself and passes false as the last
        // parameter.
        s->CreateFromBitmap(image, Flag(args, 4), Flag(args, 5), Flag(args, 6), Flag(args, 7), Int(args, 8),
                            Int(args, 9), false);
    } else {
        // This form has only two flags, and the other two are fixed to true. The last parameter is
        // the opposite of removeBack, so exactly one of the two is set.
        const bool removeBack = Flag(args, 4);
        s->CreateFromBitmap(image, true, removeBack, Flag(args, 5), true, Int(args, 6), Int(args, 7), !removeBack);
    }
    delete image;
}

RESOURCE_BUILTIN(F_SpriteCreateFromSurface) {
    const int index = Sprite_AddEmpty();
    SetReal(result, index);
    // Nothing read (no such surface, an empty region): the empty sprite stays.
    TBitmap* image = SurfaceReadback(Int(args, 0), Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4));
    if (image == nullptr) return;
    CSprite* s = Sprite_Data(index);
    // The surface takes argument 0, so the region and all that follows sit one place later than in
    // the screen version. Eleven arguments here match ten there.
    if (argc == 11) {
        const bool transparent = Flag(args, 6);
        s->CreateFromBitmap(image, Flag(args, 5), transparent, Flag(args, 7), Flag(args, 8), Int(args, 9),
                            Int(args, 10), !transparent);
    } else {
        const bool removeBack = Flag(args, 5);
        // The fourth flag is false here, while the short screen form passes true.
        s->CreateFromBitmap(image, true, removeBack, Flag(args, 6), false, Int(args, 7), Int(args, 8), !removeBack);
    }
    // CreateFromBitmap does not take the image over, so it is released here after both forms.
    delete image;
}

RESOURCE_BUILTIN(F_SpriteAddFromScreen) {
    CSprite* s = Find(args);
    if (s == nullptr) return;
    if (!IsBitmap(s)) {
        Error_Show_Action("sprite_add_from_screen: not supported with vector sprites", false);
        return;
    }
    // Frames that lie only on the game's pages cannot take a new one beside them.
    if (s->m_numb > 0 && s->m_bitmapCount < s->m_numb) {
        Error_Show_Action("sprite_add_from_screen() requires the destination sprite to have been duplicated", false);
        return;
    }
    // Grabbed only after the checks have passed, so the early returns above have no image to
    // release.
    IBitmap* image = GrabScreen(Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4));
    if (image == nullptr) return;
    const bool removeBack = Flag(args, 5);
    s->AddFrameFromBitmap(image, removeBack, Flag(args, 6), !removeBack);
    delete image;
}

RESOURCE_BUILTIN(F_SpriteAddFromSurface) {
    CSprite* s = Find(args);
    if (s == nullptr) return;
    if (!IsBitmap(s)) {
        Error_Show_Action("sprite_add_from_surface: not supported with vector sprites", false);
        return;
    }
    // The same rule as for screen grabs: a sprite with 4 frames but only 3 bitmaps is refused,
    // while an empty sprite passes and receives its first frame.
    if (s->m_numb > 0 && s->m_bitmapCount < s->m_numb) {
        Error_Show_Action("sprite_add_from_surface() requires the destination sprite to have been duplicated", false);
        return;
    }
    // Argument 1 is the surface and 2 to 5 are the region, since argument 0 already names the
    // sprite.
    TBitmap* image = SurfaceReadback(Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4), Int(args, 5));
    if (image == nullptr) return;
    const bool removeBack = Flag(args, 6);
    s->AddFrameFromBitmap(image, removeBack, Flag(args, 7), !removeBack);
    delete image;
}

RESOURCE_BUILTIN(F_ResourceUnsupported) {
    // Prints a notice and answers -1 without reading its arguments.
    DebugConsole->Output("unsupported function");
    SetReal(result, -1.0);
}

RESOURCE_BUILTIN(F_SpriteDelete) {
    const int32_t index = Int(args, 0);
    // A missing sprite gives -1, which sets it apart from the 0 of a deletion that failed.
    if (!Sprite_Exists(index)) {
        SetReal(result, -1.0);
        return;
    }
    SetReal(result, Sprite_Delete(index) ? 1.0 : 0.0);
}

RESOURCE_BUILTIN(F_SpriteDuplicate) {
    const int32_t index = Int(args, 0);
    const CSprite* s = Sprite_Data(index);
    if (s == nullptr) {
        SetReal(result, -1.0);
        return;
    }
    // Refused copies answer -1 like a missing sprite, never a sprite index.
    if (s->m_kind == SPRITE_SKELETON) {
        SetReal(result, -1.0);
        Error_Show_Action("sprite_duplicate: not supported for skeleton based sprites", false);
        return;
    }
    if (s->m_kind == SPRITE_VECTOR) {
        SetReal(result, -1.0);
        Error_Show_Action("sprite_duplicate: not supported for vector sprites", false);
        return;
    }
    SetReal(result, Sprite_Duplicate(index));
}

RESOURCE_BUILTIN(F_SpriteAssign) {
    const int32_t dest = Int(args, 0), src = Int(args, 1);
    // The pointers serve only the checks; the assignment itself works on the two indices.
    if (!CheckPair("assign", Sprite_Data(dest), Sprite_Data(src))) return;
    if (!Sprite_Assign(dest, src)) Error_Show_Action("Error assigning a sprite.", false);
}

RESOURCE_BUILTIN(F_SpriteMerge) {
    CSprite* dest = Find(args, 0);
    CSprite* src = Find(args, 1);
    if (!CheckPair("merge", dest, src)) return;
    // CheckPair has ruled out null and unsuitable kinds for both sprites, so they can be used
    // directly.
    dest->Merge(src);
}

RESOURCE_BUILTIN(F_SpriteSave) {
    const CSprite* s = Find(args);
    if (s == nullptr) return;
    if (!IsBitmap(s)) {
        Error_Show_Action("sprite_save: not supported for vector sprites", false);
        return;
    }
    const int frame = Int(args, 1);
    const char* name = ZRGetString(args, 2);
    // The frame must lie below both counts, because a sprite can have fewer bitmaps than frames:
    // with 4 frames and 1 bitmap, only frame 0 can be saved. The range tests come before the array
    // is indexed, and the array pointer is tested before its entry.
    if (frame < 0 || frame >= s->m_numb || frame >= s->m_bitmapCount || s->m_bitmaps == nullptr ||
        s->m_bitmaps[frame] == nullptr) {
        DebugConsole->Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    // The block has the sprite's size, not the frame's, so the file comes out at m_width x
    // m_height even when the frame is smaller.
    const std::vector<uint32_t> pixels = FramePixels(s->m_bitmaps[frame], s->m_width, s->m_height);
    write_png_file(name, reinterpret_cast<const uint8_t*>(pixels.data()), s->m_width, s->m_height);
}

RESOURCE_BUILTIN(F_SpriteSaveStrip) {
    const CSprite* s = Find(args);
    if (s == nullptr) return;
    if (!IsBitmap(s)) {
        Error_Show_Action("sprite_save_strip: not supported for vector sprites", false);
        return;
    }
    if (s->m_numb <= 0) return;
    const char* name = ZRGetString(args, 1);
    const int w = s->m_width, h = s->m_height;
    // Every frame is checked before the strip is built, so one missing bitmap stops the call and
    // no partly filled file is written.
    for (int f = 0; f < s->m_numb; ++f) {
        if (f >= s->m_bitmapCount || s->m_bitmaps == nullptr || s->m_bitmaps[f] == nullptr) {
            DebugConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
            return;
        }
    }
    if (w <= 0 || h <= 0) return;
    // The strip is one image: refused before anything is allocated when it
    // is wider or taller than a PNG file is written, or too large to hold.
    const uint64_t stripWidth = uint64_t(s->m_numb) * uint64_t(w);
    // The sides are tested first, so the product is at most 1000000 times 1000000 and cannot
    // overflow 64 bits. For example, 64 frames of 1024 x 1024 make 65536 x 1024 pixels, exactly
    // the limit, and pass; 65 frames are refused. The side limit also keeps the later cast of the
    // width to int in range.
    if (stripWidth > kMaxStripSide || uint64_t(h) > kMaxStripSide || stripWidth * uint64_t(h) > kMaxStripPixels) {
        DebugConsole->Output("sprite_save_strip() failed - %d frames of %d x %d pixels are too large for one image\n",
                             s->m_numb, w, h);
        return;
    }
    // Opaque black where a frame is smaller than the sprite.
    std::vector<uint32_t> strip(stripWidth * size_t(h), 0xFF000000u);
    // Frame f fills the w columns that start at f * w. With three frames of width 32 the strip is
    // 96 wide, so row 1 of frame 2 starts at 96 + 64 = 160.
    for (int f = 0; f < s->m_numb; ++f) {
        const CBitmap32* frame = s->m_bitmaps[f];
        const CBitmap32Data d = frame->GetData();
        // At most the sprite's size from each frame: a larger frame would
        // spill into its neighbour's columns.
        const int fw = std::min(frame->GetWidth(), w), fh = std::min(frame->GetHeight(), h);
        // Copied row by row because the two images have different row lengths: the frame's own
        // width on one side, the whole strip's on the other.
        for (int row = 0; row < fh; ++row)
            memcpy(&strip[size_t(row) * stripWidth + size_t(f) * w], d.data + size_t(row) * frame->GetWidth(),
                   size_t(fw) * 4);
    }
    write_png_file(name, reinterpret_cast<const uint8_t*>(strip.data()), int(stripWidth), h);
}
