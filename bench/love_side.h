// What the benchmarks that run LÖVE beside the runner share: whether a
// program is installed, reading a result file back, and the Lua of LÖVE's
// side: its configuration and its frame timer.
#pragma once
#include <string>

bool HaveProgram(const char* program);
std::string ReadWholeFile(const std::string& path);
// A fresh folder under the temporary directory, named after `stem`: two runs
// at the same time never write over each other's games and scripts.
std::string MakeWorkDirectory(const char* stem);

// conf.lua: vertical sync off; no audio, sound or joystick modules.
extern const char* const kLoveConfLua;
// Lua put before a main.lua: frame_timer(now), called once a love.draw with
// love.timer.getTime(), skips 60 warm-up frames, keeps the times of the next
// 300 (ms) and then answers their mean and p95 (nil until then).
extern const char* const kLoveFrameTimerLua;
