/*
 * Implements the background built-ins on top of the background table: queries, creation,
 * replacement, copying and saving. A script passes a table index, which Find turns into a pointer
 * or null, so a missing background gives a default answer or an error message and is not read. The
 * creating routines that start from a colour, a gradient, the screen or a surface add an empty
 * slot first, return its index, and then try to fill it. Several routines accept two argument
 * layouts and tell them apart by argc.
 */
#include <cstring>

#include "builtins/resource/resource_builtins.h"
#include "builtins/resource/resource_support.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "graphics/frame.h"
#include "graphics/image/bitmap32.h"
#include "graphics/image/image_decode.h"
#include "graphics/image/png_writer.h"
#include "graphics/image/tbitmap.h"
#include "graphics/surfaces.h"
#include "sprite/background.h"
#include "value/abi/runtime_error.h"

using namespace resource_support;

namespace {

// The index is checked before the table is read. The null result is the callers' only sign that
// the background is missing, so each must test it.
CBackground* Find(RValue* args, int i = 0) {
    const int32_t index = Int(args, i);
    return Background_Exists(index) ? Background_Data(index) : nullptr;
}

// Reads one property through the callable, which runs only when the background exists. Yes-or-no
// properties answer 1 or 0, so -1 still marks a missing background.
template <typename Read>
void Query(RValue& result, RValue* args, Read read) {
    const CBackground* b = Find(args);
    SetReal(result, b != nullptr ? double(read(*b)) : -1.0);
}

// A size no bitmap can have leaves the new background empty.
bool SizeUsable(const char* builtin, int w, int h) {
    if (ImageSizeAcceptable(w, h)) return true;
    DebugConsole->Output("%s: a %d x %d image cannot be made\n", builtin, w, h);
    return false;
}

}  // namespace

RESOURCE_BUILTIN(F_BackgroundExists) { SetReal(result, Background_Exists(Int(args, 0)) ? 1.0 : 0.0); }
// The name is asked for only once Find has succeeded; a missing background answers with the text
// <undefined>.
RESOURCE_BUILTIN(F_BackgroundGetName) { SetText(result, Find(args) != nullptr ? Background_GetName(Int(args, 0)) : "<undefined>"); }
RESOURCE_BUILTIN(F_BackgroundGetWidth) { Query(result, args, [](const CBackground& b) { return b.GetWidth(); }); }
RESOURCE_BUILTIN(F_BackgroundGetHeight) { Query(result, args, [](const CBackground& b) { return b.GetHeight(); }); }
RESOURCE_BUILTIN(F_BackgroundGetTransparent) { Query(result, args, [](const CBackground& b) { return b.GetTransparent() ? 1 : 0; }); }
RESOURCE_BUILTIN(F_BackgroundGetSmooth) { Query(result, args, [](const CBackground& b) { return b.GetSmooth() ? 1 : 0; }); }
RESOURCE_BUILTIN(F_BackgroundGetPreload) { Query(result, args, [](const CBackground& b) { return b.GetPreload() ? 1 : 0; }); }

RESOURCE_BUILTIN(F_BackgroundSetAlphaFromBackground) {
    CBackground* b = Find(args, 0);
    const CBackground* from = Find(args, 1);
    if (b != nullptr && from != nullptr) b->SetAlphaFromBackground(from);
}

RESOURCE_BUILTIN(F_BackgroundCreateColor) {
    // The slot and the result come before the size check, so a refused size still returns a valid
    // index, that of a background with no image.
    const int index = Background_AddEmpty();
    SetReal(result, index);
    const int w = Int(args, 0), h = Int(args, 1);
    // Preload is on unless a fourth argument says otherwise: with argc 3 the flag is true and
    // args[3] is not read.
    const bool preload = argc == 4 ? ZRGetBool(args, 3) : true;
    if (SizeUsable("background_create_color", w, h))
        Background_Data(index)->CreateColour(w, h, ZRGetUint32(args, 2), preload);
}

RESOURCE_BUILTIN(F_BackgroundCreateGradient) {
    const int index = Background_AddEmpty();
    SetReal(result, index);
    const int w = Int(args, 0), h = Int(args, 1);
    const bool preload = argc == 6 ? ZRGetBool(args, 5) : true;
    if (SizeUsable("background_create_gradient", w, h))
        Background_Data(index)->CreateGradient(w, h, ZRGetUint32(args, 2), ZRGetUint32(args, 3), Int(args, 4), preload);
}

RESOURCE_BUILTIN(F_BackgroundCreateFromScreen) {
    const int index = Background_AddEmpty();
    SetReal(result, index);
    int gw = 0, gh = 0;
    // gw and gh receive the size actually grabbed, and the loader is given that size, not the one
    // the script asked for.
    uint8_t* pixels = ScreenGrabPixels(Int(args, 0), Int(args, 1), Int(args, 2), Int(args, 3), &gw, &gh);
    if (pixels == nullptr) return;
    // Six arguments carry two flags after the rectangle, seven carry three. With another count the
    // background stays empty, though its index has already been returned.
    if (argc == 6 || argc == 7) {
        BitmapLoader* loader = BitmapLoader::Create(pixels, gw, gh);
        IBitmap* image = loader != nullptr ? loader->GetFrame(0) : nullptr;
        if (image != nullptr) {
            CBackground* b = Background_Data(index);
            if (argc == 7) {
                b->CreateFromBitmap(image, Flag(args, 4), Flag(args, 5), Flag(args, 6), false);
            } else {
                const bool removeBack = Flag(args, 4);
                // With six arguments the last parameter is the opposite of removeBack, and the one
                // before it is false; the seven-argument form passes its own third flag there and
                // false last.
                b->CreateFromBitmap(image, removeBack, Flag(args, 5), false, !removeBack);
            }
        }
        // Either pointer may be null here, which delete accepts. Both go before the pixels,
        // because the loader was made over that buffer.
        delete image;
        delete loader;
    }
    // The grabbed buffer belongs to this routine. Each path that got pixels reaches this line, so
    // do not add a return above it.
    MM_FREE(pixels);
}

RESOURCE_BUILTIN(F_BackgroundCreateFromSurface) {
    const int index = Background_AddEmpty();
    SetReal(result, index);
    // This routine owns the image read back and deletes it after the background has been made from
    // it.
    TBitmap* image = SurfaceReadback(Int(args, 0), Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4));
    if (image == nullptr) return;
    const bool removeBack = Flag(args, 5);
    // The older layout passes its preload flag; the current one preloads.
    const bool preload = argc == 8 ? Flag(args, 7) : true;
    Background_Data(index)->CreateFromBitmap(image, removeBack, Flag(args, 6), preload, !removeBack);
    delete image;
}

RESOURCE_BUILTIN(F_BackgroundAdd) {
    const char* name = ZRGetString(args, 0);
    const bool preload = argc == 4 ? ZRGetBool(args, 3) : true;
    SetReal(result, Background_Add(name, ZRGetBool(args, 1), ZRGetBool(args, 2), preload));
}

RESOURCE_BUILTIN(F_BackgroundReplace) {
    const int32_t index = Int(args, 0);
    if (!Background_Exists(index)) {
        Error_Show_Action("Trying to replace non-existing background.", false);
        SetReal(result, 0.0);
        return;
    }
    const char* name = ZRGetString(args, 1);
    const bool preload = argc == 5 ? ZRGetBool(args, 4) : true;
    SetReal(result, Background_Replace(index, name, ZRGetBool(args, 2), ZRGetBool(args, 3), preload) ? 1.0 : 0.0);
}

RESOURCE_BUILTIN(F_BackgroundDelete) {
    const int32_t index = Int(args, 0);
    if (!Background_Exists(index)) {
        Error_Show_Action("Trying to delete non-existing background.", false);
        SetReal(result, 0.0);
        return;
    }
    SetReal(result, Background_Delete(index) ? 1.0 : 0.0);
}

RESOURCE_BUILTIN(F_BackgroundDuplicate) {
    const int32_t index = Int(args, 0);
    if (!Background_Exists(index)) {
        Error_Show_Action("Trying to duplicate non-existing background.", false);
        // The answer is -1 because 0 is a possible index; replace and delete, which answer yes or
        // no, report the same failure as 0.
        SetReal(result, -1.0);
        return;
    }
    SetReal(result, Background_Duplicate(index));
}

RESOURCE_BUILTIN(F_BackgroundAssign) {
    // Sets no result, whether it succeeds or fails.
    if (!Background_Assign(Int(args, 0), Int(args, 1))) Error_Show_Action("Error assigning a background.", false);
}

RESOURCE_BUILTIN(F_BackgroundSave) {
    const CBackground* b = Find(args);
    if (b == nullptr) {
        Error_Show_Action("Trying to save non-existing background bitmap.", false);
        return;
    }
    // A background that exists without pixels gets only a console line, not the action error used
    // for a missing one.
    if (b->m_pBitmap == nullptr || !b->m_pBitmap->IsValid()) {
        DebugConsole->Output("background_save() failed - no bitmap data available\n");
        return;
    }
    // The bitmap's own size: its pixels are what there is to write.
    const CBitmap32Data d = b->m_pBitmap->GetData();
    write_png_file(ZRGetString(args, 1), reinterpret_cast<const uint8_t*>(d.data), b->m_pBitmap->GetWidth(),
                   b->m_pBitmap->GetHeight());
}
