// Display texts of events and key codes for error reports.
#include <cstdio>

#include "world/event/event.h"
#include "world/object/object.h"

namespace {

// Fallback of the subtype and key look-ups, so a gap in a table yields printable text instead of a
// null, which must not reach a %s.
const char kUnknown[] = "<unknown>";

// The subtype is the table index, and null entries mark numbers without a name: 4 gives "Left
// Pressed", 21 "Joystick 1 Button 1", 50 "Glob Left Button" and 61 "Mouse Wheel Down". A new name
// has to replace the null at its own index, since inserting one would shift all the names after
// it.
const char* MouseEventName(int32_t s) {
    static const char* const kNames[62] = {
        "Left Button", "Right Button", "Middle Button", "No Button", "Left Pressed", "Right Pressed",
        "Middle Pressed", "Left Released", "Right Released", "Middle Released", "Mouse Enter", "Mouse Leave",
        nullptr, nullptr, nullptr, nullptr,
        "Joystick 1 Left", "Joystick 1 Right", "Joystick 1 Up", "Joystick 1 Down", nullptr,
        "Joystick 1 Button 1", "Joystick 1 Button 2", "Joystick 1 Button 3", "Joystick 1 Button 4",
        "Joystick 1 Button 5", "Joystick 1 Button 6", "Joystick 1 Button 7", "Joystick 1 Button 8",
        nullptr, nullptr,
        "Joystick 2 Left", "Joystick 2 Right", "Joystick 2 Up", "Joystick 2 Down", nullptr,
        "Joystick 2 Button 1", "Joystick 2 Button 2", "Joystick 2 Button 3", "Joystick 2 Button 4",
        "Joystick 2 Button 5", "Joystick 2 Button 6", "Joystick 2 Button 7", "Joystick 2 Button 8",
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        "Glob Left Button", "Glob Right Button", "Glob Middle Button", "Glob Left Pressed", "Glob Right Pressed",
        "Glob Middle Pressed", "Glob Left Released", "Glob Right Released", "Glob Middle Released", nullptr,
        "Mouse Wheel Up", "Mouse Wheel Down",
    };
    // The range test comes first because it keeps the table read behind it in bounds. 12 is in
    // range but null, so it gets the fallback too.
    if (s < 0 || s > 61 || kNames[s] == nullptr) return kUnknown;
    return kNames[s];
}

// The numbers come in ranges, and each table is read after subtracting the first number of its
// range: 12 is user event 2, 43 is outside view 3. Numbers between the ranges, such as 26 to 29 or
// 48, and negative ones reach the fallback at the end.
const char* OtherEventName(int32_t s) {
    static const char* const kFirst[10] = {"Outside Room", "Intersect Boundary", "Game Start",  "Game End",
                                           "Room Start",   "Room End",           "No More Lives", "Animation End",
                                           "End Of Path",  "No More Health"};
    static const char* const kUser[16] = {
        "User Defined 0",  "User Defined 1",  "User Defined 2",  "User Defined 3",  "User Defined 4",  "User Defined 5",
        "User Defined 6",  "User Defined 7",  "User Defined 8",  "User Defined 9",  "User Defined 10", "User Defined 11",
        "User Defined 12", "User Defined 13", "User Defined 14", "User Defined 15"};
    static const char* const kOutsideView[8] = {"Outside View 0", "Outside View 1", "Outside View 2", "Outside View 3",
                                                "Outside View 4", "Outside View 5", "Outside View 6", "Outside View 7"};
    static const char* const kBoundaryView[8] = {"Boundary View 0", "Boundary View 1", "Boundary View 2",
                                                 "Boundary View 3", "Boundary View 4", "Boundary View 5",
                                                 "Boundary View 6", "Boundary View 7"};
    if (s >= 0 && s <= 9) return kFirst[s];
    if (s >= 10 && s <= 25) return kUser[s - 10];
    if (s == 30) return "Close Button";
    if (s >= 40 && s <= 47) return kOutsideView[s - 40];
    if (s >= 50 && s <= 57) return kBoundaryView[s - 50];
    if (s == 58) return "Animation Update";
    return kUnknown;
}

// Takes the number already reduced by 60, so event subtype 62 arrives as 2 and reads "HTTP". 4 to
// 6 are gaps.
const char* AsyncEventName(int32_t s) {
    static const char* const kNames[16] = {
        "Image Loaded", "Sound Loaded", "HTTP",   "Dialog", nullptr,     nullptr,           nullptr,          "Cloud",
        "Networking",   "Steam",        "Social", "Push",   "Save-Load", "Audio Recording", "Audio Playback", "System Event"};
    if (s < 0 || s > 15 || kNames[s] == nullptr) return kUnknown;
    return kNames[s];
}

}  // namespace

// Fixed names come back as string literals, but letters, digits, keypad digits and function keys
// are formatted into one static buffer. Two of those results cannot be used side by side, as both
// pointers would show the later text.
const char* Event_GetKeyName(int32_t key) {
    static char buffer[64];
    switch (key) {
        case 0: return "<no key>";
        case 1: return "<any key>";
        case 8: return "<Backspace>";
        case 9: return "<Tab>";
        case 13: return "<Enter>";
        case 16: return "<Shift>";
        case 17: return "<Ctrl>";
        case 18: return "<Alt>";
        case 27: return "<Escape>";
        case 32: return "<Space>";
        case 33: return "<Page Up>";
        case 34: return "<Page Down>";
        case 35: return "<End>";
        case 36: return "<Home>";
        case 37: return "<Left>";
        case 38: return "<Up>";
        case 39: return "<Right>";
        case 40: return "<Down>";
        case 45: return "<Insert>";
        case 46: return "<Delete>";
        case 106: return "Keypad *";
        case 107: return "Keypad +";
        case 109: return "Keypad -";
        case 110: return "Keypad .";
        case 111: return "Keypad /";
        default: break;
    }
    // These key codes equal the ASCII characters, so the number itself is printed: 65 gives
    // "A-key", 48 gives "0-key".
    if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) {
        snprintf(buffer, sizeof(buffer), "%c-key", static_cast<char>(key));
    } else if (key >= 96 && key <= 105) {
        // 96 is keypad 0, so 105 gives "Keypad-9".
        snprintf(buffer, sizeof(buffer), "Keypad-%d", key - 96);
    } else if (key >= 112 && key <= 123) {
        // 112 is F1, so 116 - 111 gives "F5" and 123 gives "F12".
        snprintf(buffer, sizeof(buffer), "F%d", key - 111);
    } else {
        // 108 lands here as well: neither the switch nor a range covers it.
        return kUnknown;
    }
    return buffer;
}

// Each case fills the same buffer, and snprintf cuts a longer text at 511 characters. The buffer
// is separate from the one in Event_GetKeyName, so a key name can be formatted into it without
// source and target overlapping.
const char* Event_GetName(int32_t type, int32_t subtype) {
    static char buffer[512];
    switch (type) {
        case EVENT_CREATE: snprintf(buffer, sizeof(buffer), "Create Event"); break;
        case EVENT_DESTROY: snprintf(buffer, sizeof(buffer), "Destroy Event"); break;
        case EVENT_ALARM: snprintf(buffer, sizeof(buffer), "Alarm Event for alarm %d", subtype); break;
        case EVENT_STEP: snprintf(buffer, sizeof(buffer), " Step Event%d", subtype); break;
        // The subtype of a collision is an object index, so the text carries that object's name
        // instead of a number.
        case EVENT_COLLISION: snprintf(buffer, sizeof(buffer), " Step Event%s", Object_GetName(subtype)); break;
        case EVENT_KEYBOARD:
            snprintf(buffer, sizeof(buffer), "Keyboard Event for %s Key", Event_GetKeyName(subtype));
            break;
        case EVENT_MOUSE: snprintf(buffer, sizeof(buffer), "Mouse Event for %s", MouseEventName(subtype)); break;
        case EVENT_OTHER:
            // Async events share this type and take the subtypes from 60 on: 75 becomes async
            // number 15, "System Event", and 76 gets the fallback. A negative subtype goes to the
            // else branch, where OtherEventName answers with the fallback.
            if (subtype >= 60) {
                snprintf(buffer, sizeof(buffer), "Async Event: %s", subtype <= 75 ? AsyncEventName(subtype - 60) : kUnknown);
            } else {
                snprintf(buffer, sizeof(buffer), "Other Event: %s", OtherEventName(subtype));
            }
            break;
        case EVENT_DRAW: snprintf(buffer, sizeof(buffer), "Draw Event"); break;
        case EVENT_KEYPRESS:
            snprintf(buffer, sizeof(buffer), "Key Press Event for %s Key", Event_GetKeyName(subtype));
            break;
        case EVENT_KEYRELEASE:
            snprintf(buffer, sizeof(buffer), "Key Release Event for %s Key", Event_GetKeyName(subtype));
            break;
        case EVENT_PRECREATE: snprintf(buffer, sizeof(buffer), "PreCreate Event"); break;
        // An unknown type also writes the buffer, so the text of an earlier call is not returned
        // for it.
        default: snprintf(buffer, sizeof(buffer), "<Unknown Event>"); break;
    }
    return buffer;
}
