// One offscreen OpenGL context and one graphics device for the whole
// benchmark program. The device's state is process-wide (texture table,
// shaders, render state), so every benchmark that draws shares them: a second
// context would leave the device pointing at the first one's objects.
#pragma once

constexpr int kBenchScreenWidth = 1280;
constexpr int kBenchScreenHeight = 720;

// Opens the context and the device on first use; false when there is no
// offscreen OpenGL or the device does not start (the reason in *why).
bool BenchDevice_Open(const char** why);
