// What the start and quit buttons share: the selection highlight and the
// labelled drawing; and the visibility rule of the other menu buttons.
#pragma once
#include "game/objects/object_units.h"

// Animates the button while the pointer is shown on it: selection
// `noBackup` or `withBackup` in the main room (by whether export and import
// exist), `inLanguageRoom` in room 1; otherwise rests on frame 1.
void MenuButtonHighlight(CInstance* self, CInstance* other, UnitFrame& unit_frame_, int32_t noBackup,
                         int32_t withBackup, int32_t inLanguageRoom);
// In room 1 or while the menu has control: the sprite and the label centred
// on it in font 2.
void MenuButtonDraw(CInstance* self, CInstance* other, RValue* scratch, UnitFrame& unit_frame_, int32_t labelSlot);
// The label by room and language: in the main room `english` or `spanish`,
// in any other room (the language choice) `elsewhere`.
void MenuButtonLabel(CInstance* self, UnitFrame& unit_frame_, int32_t labelSlot, const char* english,
                     const char* spanish, const char* elsewhere);
// visible := viewing_menu && (obj_hud).control_menu, each truncated (1 or 0).
void MenuButtonFollowMenu(CInstance* self, UnitFrame& unit_frame_);
