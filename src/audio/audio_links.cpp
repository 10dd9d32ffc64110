/*
 * Registers a name lookup for each of the two sound systems under separate asset kinds, and
 * empties both, legacy first.
 */
#include "audio/audio_links.h"

#include "audio/al/al_mixer.h"
#include "audio/engine/audio_engine.h"
#include "audio/legacy/sound.h"
#include "audio/ogg/ogg_audio.h"
#include "vm/constants.h"

void Audio_InstallLinks() {
    Code_Constant_SetAssetLookup(ASSET_LOOKUP_SOUND, Sound_Find);
    Code_Constant_SetAssetLookup(ASSET_LOOKUP_AUDIO, Audio_FindSound);
}

void Audio_ResetForGameData() {
    Sound_Reset();
    Audio_Reset();
}
