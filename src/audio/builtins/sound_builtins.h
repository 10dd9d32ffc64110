// The "Sound.." group of built-ins: the legacy sound_* family, the cd_* and
// MCI names old games still call, and the audio engine's audio_* family,
// registered in their fixed order.
#pragma once
#include <cstddef>

void InitSoundFunctions();
size_t SoundFunctionCount();
