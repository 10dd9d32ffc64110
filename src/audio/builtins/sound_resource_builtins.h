// The sound half of the resource built-ins, for the resource group's
// registration table: with the new-audio setting the audio engine answers
// sound_exists and the name queries and the rest do nothing at all; without
// it they work on the legacy sound list. sound_get_kind and
// sound_get_preload read the legacy list whatever the setting.
//   sound_exists             F_SoundExists            1
//   sound_get_name, sound_name   F_SoundGetName       1
//   sound_get_kind           F_SoundGetKind           1
//   sound_get_preload        F_SoundGetPreload        1
//   sound_discard            F_SoundDiscard           1
//   sound_restore            F_SoundRestore           1
//   sound_add                F_SoundAdd               3
//   sound_replace            F_SoundReplace           4
//   sound_delete, audio_delete   F_SoundDelete        1
#pragma once

struct RValue;
class CInstance;

void F_SoundExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SoundGetName(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SoundGetKind(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SoundGetPreload(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SoundDiscard(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SoundRestore(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SoundAdd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SoundReplace(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SoundDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
