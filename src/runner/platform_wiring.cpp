/*
 * Adapts the engine's asset lookups and stretched drawing to the function pointers the message box
 * calls. PlatformWiring_LinkMessageBox hands over the whole set at once, and each later call
 * resolves its asset index afresh, so no asset pointer is kept between draws.
 */
#include "runner/platform_wiring.h"

#include "platform/window_message.h"
#include "sprite/background.h"
#include "sprite/sprite.h"
#include "sprite/text.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

int TextWidth(const char* text, int, int width) { return StringWidth(text, width); }

// Assets are looked up at every draw: one deleted meanwhile is not drawn.
bool DrawBackground(int32_t index, float x, float y, float width, float height) {
    CBackground* background = Background_Data(index);
    if (background == nullptr) return false;
    background->DrawStretched(kWhite, x, y, width, height, 1.0f);
    return true;
}

// A frame past the end falls back to frame 0: with 3 frames, frame 2 draws itself and frame 3
// draws frame 0. A sprite without frames draws nothing and gives false.
bool DrawSpriteFrame(int32_t index, int32_t frame, float x, float y, float width, float height) {
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr || sprite->m_numb <= 0) return false;
    sprite->DrawStretched(frame < sprite->m_numb ? frame : 0, kWhite, x, y, width, height, 1.0f);
    return true;
}

// The outputs are written only on success. A sprite with no frames still succeeds here, with
// *frames at 0, although DrawSpriteFrame refuses it.
bool SpriteInfo(int32_t index, int* width, int* height, int* frames) {
    const CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) return false;
    *width = sprite->m_width;
    *height = sprite->m_height;
    *frames = sprite->m_numb;
    return true;
}

}  // namespace

void PlatformWiring_LinkMessageBox(WindowMessageDrawLinks& links) {
    // The initialiser is positional, so its order must follow the field order of
    // WindowMessageDrawLinks.
    links = WindowMessageDrawLinks{DrawText, TextWidth, DrawBackground, DrawSpriteFrame, SpriteInfo};
}
