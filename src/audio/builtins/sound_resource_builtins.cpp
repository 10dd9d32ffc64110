/*
 * Script built-ins over two sound stores: each reads its arguments by position from args, and most
 * ask NewAudio which store applies. Answers go out through SetReal or RValue_SetString. The calls
 * that change the legacy list leave before they read an argument when the new engine is on, so
 * result then keeps whatever the caller put there.
 */
#include "audio/builtins/sound_resource_builtins.h"

#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_properties.h"
#include "audio/legacy/sound.h"
#include "value/abi/runtime_error.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// Releases what the result still holds before the number is written over it; in the other order
// the old value could no longer be freed.
void SetReal(RValue& r, double d) {
    if (RValue_NeedsFree(r)) RValue_Free(&r);
    r.val = d;
    r.flags = 0;
    r.kind = KIND_REAL;
}

bool NewAudio() { return Audio_UsesNewAudio(); }

}  // namespace

void F_SoundExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = ZRGetInt32(args, 0);
    SetReal(result, (NewAudio() ? Audio_Exists(index) : Sound_Exists(index)) ? 1 : 0);
}

void F_SoundGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = ZRGetInt32(args, 0);
    RValue_SetString(&result, NewAudio() ? Audio_GetName(index) : Sound_GetName(index));
}

void F_SoundGetKind(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CSound* s = Sound_Data(ZRGetInt32(args, 0));
    // An index without a record answers -1, whereas F_SoundGetPreload folds the same case into 0.
    SetReal(result, s != nullptr ? s->m_kind : -1);
}

void F_SoundGetPreload(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CSound* s = Sound_Data(ZRGetInt32(args, 0));
    SetReal(result, s != nullptr && s->m_preload ? 1 : 0);
}

void F_SoundDiscard(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (NewAudio()) return;
    if (CSound* s = Sound_Data(ZRGetInt32(args, 0))) s->Discard();
}

void F_SoundRestore(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (NewAudio()) return;
    if (CSound* s = Sound_Data(ZRGetInt32(args, 0))) s->Prepare();
}

void F_SoundAdd(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NewAudio()) return;
    const char* path = ZRGetString(args, 0);
    const int32_t kind = ZRGetInt32(args, 1);
    const bool preload = ZRGetBool(args, 2);
    SetReal(result, Sound_Add(path, kind, preload));
}

void F_SoundReplace(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NewAudio()) return;
    const int32_t index = ZRGetInt32(args, 0);
    const char* path = ZRGetString(args, 1);
    const int32_t kind = ZRGetInt32(args, 2);
    const bool preload = ZRGetBool(args, 3);
    // A missing index answers 0 silently here, while F_SoundDelete also shows an error message.
    if (!Sound_Exists(index)) {
        SetReal(result, 0);
        return;
    }
    SetReal(result, Sound_Replace(index, path, kind, preload) ? 1 : 0);
}

void F_SoundDelete(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NewAudio()) return;
    const int32_t index = ZRGetInt32(args, 0);
    if (!Sound_Exists(index)) {
        Error_Show_Action("Trying to delete non-existing sound.", false);
        SetReal(result, 0);
        return;
    }
    // Reached only for an existing index, so a 0 from here means that Sound_Delete itself reported
    // failure.
    SetReal(result, Sound_Delete(index) ? 1 : 0);
}
