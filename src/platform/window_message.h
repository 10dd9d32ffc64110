// The in-window message box of show_message_ext and action_message: the
// message and up to three buttons drawn by the engine in the middle of the
// game's own window, skinned with a background (message_background) and a
// button sprite (message_button) when the game gives them. While the box is
// up the game is paused; ShellShowMessage waits, handling the window's
// events and drawing only the box, until a button is clicked (a press
// released over it) or the window is closed.
#pragma once
#include <cstdint>
#include <string>

// What the box draws through the text and asset layers above the shell;
// filled when the engine is wired. Assets are named by index and looked up
// at every draw, so a deleted asset is simply not drawn.
struct WindowMessageDrawLinks {
    // Text in the current font with its top left at (x, y), wrapped at width
    // with the line separation; the draw colour gives its colour.
    void (*drawText)(const char* text, int separation, int width, float x, float y);
    // The widest line of the text wrapped the same way.
    int (*textWidth)(const char* text, int separation, int width);
    // The background or sprite frame stretched over the rectangle in white
    // at full alpha; false when there is no such asset.
    bool (*drawBackground)(int32_t index, float x, float y, float width, float height);
    bool (*drawSpriteFrame)(int32_t index, int32_t frame, float x, float y, float width, float height);
    // Size and frame count of a sprite; false when there is none.
    bool (*spriteInfo)(int32_t index, int* width, int* height, int* frames);
};
extern WindowMessageDrawLinks g_WindowMessageDrawLinks;

// Shows the message with the button captions (empty ones are not shown) and
// returns the clicked button's slot, 1 to 3. 0 when nothing was shown: the
// game is quitting (logged), there is no window, or the window was closed.
// A message without any caption gets an "OK" button in the middle slot.
int ShellShowMessage(const char* message, const char* caption1, const char* caption2, const char* caption3);
// The skin, by asset index (-1: none).
void ShellSetMessageBackground(int32_t background);
void ShellSetMessageButtonSprite(int32_t sprite);
int32_t Message_Background();
int32_t Message_ButtonSprite();

// The state machine's view of the box: whether it is up, and one drawn pass.
bool Message_InMessageMode();
void Message_PerformStep();

// The pieces, for tests.
struct MessageRect {
    float x, y, width, height;
};
// The box in a render area of that size.
MessageRect Message_WindowRect(int renderWidth, int renderHeight);
// The shown buttons' rectangles and slots (0..2) in slot order; the count.
// A button sprite of spriteWidth x spriteHeight (0: none) sizes them.
int Message_LayoutButtons(const std::string captions[3], const MessageRect& box, int spriteWidth, int spriteHeight,
                          MessageRect rects[3], int slots[3]);
// One pass over the shown buttons with the mouse at (x, y) and whether a
// button is held: the slot (0..2) of the button clicked, else -1. Each
// button remembers whether the mouse was down during the pass before.
int Message_ClickedButton(const MessageRect rects[3], const int slots[3], int count, float x, float y, bool down);
// The first bytes of the text, at most maxBytes, never cutting a character.
std::string Message_CutText(const char* text, size_t maxBytes);
