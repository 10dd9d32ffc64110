/*
 * Passes clipboard text between SDL and the program, each call first checking that SDL's video
 * system is started.
 */
#include "platform/clipboard.h"

#include <SDL.h>

#include "foundation/memory_manager.h"
#include "value/rvalue.h"

namespace {

bool VideoStarted() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

}  // namespace

bool Platform_ClipboardHasText()
{
    return VideoStarted() && SDL_HasClipboardText() == SDL_TRUE;
}

char* Platform_ClipboardGetText()
{
    if (!VideoStarted()) return StrDupTagged("");
    char* text = SDL_GetClipboardText();
    // Copied so that the caller can free it through the memory manager; SDL's own text must go to
    // SDL_free.
    char* copy = StrDupTagged(text != nullptr ? text : "");
    SDL_free(text);
    return copy;
}

bool Platform_ClipboardSetText(const char* text)
{
    if (!VideoStarted()) return false;
    return SDL_SetClipboardText(text != nullptr ? text : "") == 0;
}
