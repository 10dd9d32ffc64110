// The splash image the view shows while the game loads: from the bundle's
// "splash.png", an unpacked game's "splash.png", or the image the data file
// carries. The view keeps the image and places it; graphics draws it
// (graphics/gl/splash_draw.h).
#pragma once
#include <cstdint>

// Keeps a copy of the image bytes (PNG), replacing any earlier splash; the
// texture is made at the next draw.
void Splash_SetData(const void* data, int32_t size);
// Reads the file; when nothing exists at the path, the bundle resource of the
// same file name is tried. False (the splash unchanged) when neither reads.
bool Splash_SetFile(const char* path);
// Forgets the image and deletes its texture (with the context current).
void Splash_Release();
bool Splash_HasImage();

// The proportional placement in a view: the image's aspect ratio kept, the
// picture centred with black bars (margins cut to whole pixels).
struct SplashRect {
    float x, y, width, height;
};
SplashRect Splash_ProportionalRect(float viewWidth, float viewHeight, float imageWidth, float imageHeight);

// Clears the current context's bound framebuffer to black over a view of the
// size and draws the splash into it. False when there is no image or it
// cannot be decoded (the view is then only cleared).
bool Splash_Draw(int viewWidth, int viewHeight);
