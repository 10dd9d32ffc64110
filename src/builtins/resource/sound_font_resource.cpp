/*
 * Serves the sound and font built-ins. Sounds live in one of two systems, chosen by
 * Audio_UsesNewAudio: existence and name queries go to the system in use, while the editing calls
 * work on the legacy table and return at once under the new one. Fonts are looked up by index, and
 * FontQuery and ReplaceSpriteFont hold the shared checks, with the varying part passed in as a
 * lambda. Two globals, for antialiasing and texture page size, are set and read back here.
 */
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_properties.h"
#include "audio/legacy/sound.h"
#include "builtins/resource/resource_builtins.h"
#include "builtins/resource/resource_support.h"
#include "sprite/font.h"
#include "sprite/sprite.h"
#include "value/abi/runtime_error.h"
#include "vm/builtin_vars/builtin_var_values.h"

using namespace resource_support;

namespace {

// The legacy sound of the index, or null.
CSound* LegacySound(RValue* args) {
    // Existence is checked before the data is fetched, so callers need only a null test.
    const int32_t index = Int(args, 0);
    return Sound_Exists(index) ? Sound_Data(index) : nullptr;
}

const CFontQN* FindFont(RValue* args) {
    const int32_t index = Int(args, 0);
    return Font_Exists(index) ? Font_Data(index) : nullptr;
}

// The caller picks the answer for a missing font: size, bold and italic use 0, while the first and
// last character use -1. The cast to double lets the lambdas return different number types.
template <typename Read>
void FontQuery(RValue& result, RValue* args, double missing, Read read) {
    const CFontQN* f = FindFont(args);
    SetReal(result, f != nullptr ? double(read(*f)) : missing);
}

// font_replace_sprite and its _ext form: the font slot's report does not stop
// the replacement; a sprite that is not there does.
template <typename Replace>
void ReplaceSpriteFont(RValue& result, RValue* args, Replace replace) {
    const int32_t index = Int(args, 0);
    const int32_t sprite = Int(args, 1);
    if (!Font_Exists(index)) Error_Show_Action("Trying to replace non-existing font.", false);
    if (!Sprite_Exists(sprite)) {
        Error_Show_Action("Trying to replace font from non-existing sprite.", false);
        SetReal(result, 0.0);
        return;
    }
    // The remaining arguments are read inside the lambda, so this happens only once the sprite is
    // known to exist.
    SetReal(result, replace(index, sprite) ? 1.0 : 0.0);
}

}  // namespace

// ------------------------------------------------------------------ sounds

RESOURCE_BUILTIN(F_SoundExists) {
    const int32_t index = Int(args, 0);
    // The same index can mean different sounds in the two systems, so only the one in use is
    // asked.
    const bool exists = Audio_UsesNewAudio() ? Audio_Exists(index) : Sound_Exists(index);
    SetReal(result, exists ? 1.0 : 0.0);
}

RESOURCE_BUILTIN(F_SoundGetName) {
    const int32_t index = Int(args, 0);
    SetText(result, Audio_UsesNewAudio() ? Audio_GetName(index) : Sound_GetName(index));
}

// The legacy table is read whatever the sound system.
RESOURCE_BUILTIN(F_SoundGetKind) {
    const CSound* s = LegacySound(args);
    SetReal(result, s != nullptr ? s->m_kind : -1.0);
}

RESOURCE_BUILTIN(F_SoundGetPreload) {
    const CSound* s = LegacySound(args);
    // A missing sound answers 0, the same as a sound without preload, unlike the kind query above
    // with its -1.
    SetReal(result, s != nullptr && s->m_preload ? 1.0 : 0.0);
}

RESOURCE_BUILTIN(F_SoundDiscard) {
    if (Audio_UsesNewAudio()) return;
    if (CSound* s = LegacySound(args)) s->Discard();
}

RESOURCE_BUILTIN(F_SoundRestore) {
    if (Audio_UsesNewAudio()) return;
    if (CSound* s = LegacySound(args)) s->Prepare();
}

RESOURCE_BUILTIN(F_SoundAdd) {
    // Returns before any argument is read, and the result stays as the caller set it up.
    if (Audio_UsesNewAudio()) return;
    SetReal(result, Sound_Add(ZRGetString(args, 0), Int(args, 1), ZRGetBool(args, 2)));
}

RESOURCE_BUILTIN(F_SoundReplace) {
    if (Audio_UsesNewAudio()) return;
    const int32_t index = Int(args, 0);
    // A missing sound gives 0 without a message here, whereas deleting one reports an error.
    if (!Sound_Exists(index)) {
        SetReal(result, 0.0);
        return;
    }
    SetReal(result, Sound_Replace(index, ZRGetString(args, 1), Int(args, 2), ZRGetBool(args, 3)) ? 1.0 : 0.0);
}

RESOURCE_BUILTIN(F_SoundDelete) {
    if (Audio_UsesNewAudio()) return;
    const int32_t index = Int(args, 0);
    if (!Sound_Exists(index)) {
        Error_Show_Action("Trying to delete non-existing sound.", false);
        SetReal(result, 0.0);
        return;
    }
    SetReal(result, Sound_Delete(index) ? 1.0 : 0.0);
}

// ------------------------------------------------------------------- fonts

RESOURCE_BUILTIN(F_FontExists) { SetReal(result, Font_Exists(Int(args, 0)) ? 1.0 : 0.0); }
RESOURCE_BUILTIN(F_FontGetName) { SetText(result, Font_GetName(Int(args, 0))); }

RESOURCE_BUILTIN(F_FontGetFontName) {
    const CFontQN* f = FindFont(args);
    // A font that exists may still have no name, so both cases end as an empty text instead of a
    // null pointer.
    SetText(result, f != nullptr && f->GetName() != nullptr ? f->GetName() : "");
}

RESOURCE_BUILTIN(F_FontGetSize) { FontQuery(result, args, 0.0, [](const CFontQN& f) { return f.GetSize(); }); }
RESOURCE_BUILTIN(F_FontGetBold) { FontQuery(result, args, 0.0, [](const CFontQN& f) { return f.GetBold() ? 1 : 0; }); }
RESOURCE_BUILTIN(F_FontGetItalic) { FontQuery(result, args, 0.0, [](const CFontQN& f) { return f.GetItalic() ? 1 : 0; }); }
RESOURCE_BUILTIN(F_FontGetFirst) { FontQuery(result, args, -1.0, [](const CFontQN& f) { return f.GetFirst(); }); }
RESOURCE_BUILTIN(F_FontGetLast) { FontQuery(result, args, -1.0, [](const CFontQN& f) { return f.GetLast(); }); }

// The setting is global and is not passed by F_FontAdd below; it stays in force until the next
// call here.
RESOURCE_BUILTIN(F_FontAddEnableAA) { g_FontAddAntialias = ZRGetBool(args, 0); }
RESOURCE_BUILTIN(F_FontAddGetEnableAA) { SetReal(result, g_FontAddAntialias ? 1.0 : 0.0); }

RESOURCE_BUILTIN(F_FontAdd) {
    SetReal(result, Font_Add(ZRGetString(args, 0), Int(args, 1), ZRGetBool(args, 2), ZRGetBool(args, 3), Int(args, 4),
                             Int(args, 5)));
}

RESOURCE_BUILTIN(F_FontAddSprite) {
    const int32_t sprite = Int(args, 0);
    // The sprite is checked here so that a missing one is reported; -1 cannot be mistaken for a
    // font index.
    if (!Sprite_Exists(sprite)) {
        Error_Show_Action("Trying to create font from non-existing sprite.", false);
        SetReal(result, -1.0);
        return;
    }
    SetReal(result, Font_AddSprite(sprite, Int(args, 1), ZRGetBool(args, 2), Int(args, 3)));
}

RESOURCE_BUILTIN(F_FontAddSpriteExt) {
    const int32_t sprite = Int(args, 0);
    if (!Sprite_Exists(sprite)) {
        Error_Show_Action("Trying to create font from non-existing sprite.", false);
        SetReal(result, -1.0);
        return;
    }
    // A null map is replaced by an empty text, so Font_AddSpriteExt is never handed a null
    // pointer.
    const char* map = ZRGetString(args, 1);
    SetReal(result, Font_AddSpriteExt(sprite, map != nullptr ? map : "", ZRGetBool(args, 2), Int(args, 3)));
}

RESOURCE_BUILTIN(F_FontReplaceSprite) {
    // The lambda holds the bare args pointer, which is enough because it runs before this call
    // returns. Font and sprite take positions 0 and 1, so the rest starts at 2.
    ReplaceSpriteFont(result, args, [args](int32_t index, int32_t sprite) {
        return Font_ReplaceSprite(index, sprite, Int(args, 2), ZRGetBool(args, 3), Int(args, 4));
    });
}

RESOURCE_BUILTIN(F_FontReplaceSpriteExt) {
    ReplaceSpriteFont(result, args, [args](int32_t index, int32_t sprite) {
        const char* map = ZRGetString(args, 2);
        return Font_ReplaceSpriteExt(index, sprite, map != nullptr ? map : "", ZRGetBool(args, 3), Int(args, 4));
    });
}

RESOURCE_BUILTIN(F_FontDelete) {
    const int32_t index = Int(args, 0);
    if (!Font_Exists(index)) {
        Error_Show_Action("Trying to delete non-existing font.", false);
        SetReal(result, 0.0);
        return;
    }
    SetReal(result, Font_Delete(index) ? 1.0 : 0.0);
}

// One stored size with font_texture_page_size; fonts read it through
// Font_DynamicTextureSide, which makes a size of 0 or less 1024.
RESOURCE_BUILTIN(F_FontSetDynamicTextureSize) { g_FontTexturePageSize = Int(args, 0); }
// Gives back the stored number as it is: after a size of 0 was set, this answers 0 even though
// fonts then use 1024.
RESOURCE_BUILTIN(F_FontGetDynamicTextureSize) { SetReal(result, g_FontTexturePageSize); }
