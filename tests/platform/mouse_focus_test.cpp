// Mouse buttons across a change of the active window: a button let go over
// another window is released for the game, and SDL's stale word on it (held
// in every move, the next press dropped) does not reach the game.
#include <SDL.h>
#include <gtest/gtest.h>

#include "input_fixture.h"
#include "platform/event_pump.h"

namespace {

SDL_Event Button(Uint32 type, Uint8 button) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

SDL_Event Motion(Uint32 held) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.state = held;
    return e;
}

struct LiveButton {
    Uint8 sdl;
    Uint32 mask;
    int engine;
};
const LiveButton kButtons[] = {{SDL_BUTTON_LEFT, SDL_BUTTON_LMASK, 1}, {SDL_BUTTON_RIGHT, SDL_BUTTON_RMASK, 2}};

}  // namespace

TEST_F(InputTest, AButtonLetGoOverAnotherWindowIsReleased) {
    for (const LiveButton& b : kButtons) {
        Shell_HandleEvent(Button(SDL_MOUSEBUTTONDOWN, b.sdl));
        Frame();
        ASSERT_TRUE(IO_MouseButtonDown(b.engine, 0)) << b.engine;
        // The window comes back: SDL still holds the button, the desktop does not.
        Shell_ReconcileMouseButtons(b.mask, 0);
        Frame();
        EXPECT_TRUE(IO_MouseButtonReleased(b.engine, 0)) << b.engine;
        EXPECT_FALSE(IO_MouseButtonDown(b.engine, 0)) << b.engine;
        // SDL's moves still call the button held.
        Shell_HandleEvent(Motion(b.mask));
        Frame();
        EXPECT_FALSE(IO_MouseButtonDown(b.engine, 0)) << b.engine;
        // The next click: SDL dropped its press and passes on only its
        // release. A click within one frame shows pressed, then released.
        Shell_HandleEvent(Button(SDL_MOUSEBUTTONUP, b.sdl));
        Frame();
        EXPECT_TRUE(IO_MouseButtonPressed(b.engine, 0)) << b.engine;
        Frame();
        EXPECT_TRUE(IO_MouseButtonReleased(b.engine, 0)) << b.engine;
        EXPECT_FALSE(IO_MouseButtonDown(b.engine, 0)) << b.engine;
        // From then on SDL is right again: a drag holds the button, a release ends it.
        Shell_HandleEvent(Motion(b.mask));
        Frame();
        EXPECT_TRUE(IO_MouseButtonDown(b.engine, 0)) << b.engine;
        Shell_HandleEvent(Button(SDL_MOUSEBUTTONUP, b.sdl));
        Frame();
        EXPECT_TRUE(IO_MouseButtonReleased(b.engine, 0)) << b.engine;
        EXPECT_FALSE(IO_MouseButtonPressed(b.engine, 0)) << b.engine;
        EXPECT_FALSE(IO_MouseButtonDown(b.engine, 0)) << b.engine;
    }
}

TEST_F(InputTest, AButtonStillDownOnTheDesktopStaysHeld) {
    Shell_HandleEvent(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT));
    Frame();
    // Focus goes away with the button held, and comes back while SDL holds none.
    Shell_ReconcileMouseButtons(SDL_BUTTON_LMASK, SDL_BUTTON_LMASK);
    Shell_ReconcileMouseButtons(0, 0);
    Shell_HandleEvent(Motion(SDL_BUTTON_LMASK));
    Frame();
    EXPECT_TRUE(IO_MouseButtonDown(1, 0));
    EXPECT_FALSE(IO_MouseButtonReleased(1, 0));
    EXPECT_FALSE(IO_MouseButtonDown(2, 0));
    Shell_HandleEvent(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT));
    Frame();
    EXPECT_TRUE(IO_MouseButtonReleased(1, 0));
    EXPECT_FALSE(IO_MouseButtonPressed(1, 0)) << "one release, no second click";
}
