/*
 * Maps touches on rectangles of the screen to keys and mouse buttons. Keys enter a fixed table
 * from an ini file, from IO_AddVirtualKey or from a saved buffer. On each update
 * IO_UpdateVirtualKeys tests the touch points against the active slots, compares the hits with
 * those of the previous update and merges the result into the frame input. The touch points must
 * therefore be filled beforehand, and they are consumed in the process. Drawing goes by a separate
 * flag, so a key can work without being visible.
 */
#include "platform/virtual_keys.h"

#include <cmath>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/io/ini_file.h"
#include "graphics/debug_overlay.h"
#include "graphics/window_module.h"
#include "platform/shell_window.h"
#include "platform/gesture/gesture.h"
#include "platform/input_state.h"
#include "value/buffer/buffer.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"
#include "vm/constants.h"

namespace {

// Opens every saved block; IO_ReadVirtualKeyBlock refuses a block that starts with anything else.
constexpr int32_t kSaveMarker = 851;

SVirtualKey s_table[kVirtualKeySlots];
// The table is static storage, so this flag alone says whether it is in use; VirtualKeys returns
// null while it is false.
bool s_created = false;
// The previous frame's hits, one bit per slot.
uint64_t s_previousMask[2] = {0, 0};
bool s_clickOnTap = false;

void ResetTable() {
    memset(s_table, 0, sizeof(s_table));
    for (int i = 0; i < kVirtualKeySlots; ++i) s_table[i].slot = static_cast<int16_t>(i);
    // Hits remembered from the old table would otherwise show up as releases of whatever takes
    // those slots next.
    s_previousMask[0] = s_previousMask[1] = 0;
}

// x + size without overflow: a right or bottom edge past the range stops at it.
int32_t Edge(int32_t origin, int32_t size) {
    const int64_t e = static_cast<int64_t>(origin) + size;
    if (e > INT32_MAX) return INT32_MAX;
    if (e < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(e);
}

int32_t Truncated(float v) {
    if (std::isnan(v)) return 0;
    // 2147483520 is the largest float below 2 to the power 31, so every value that passes both
    // tests fits the cast.
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int ConstantLow8(const char* name) {
    const RValue* value = Code_Constant_Lookup(name);
    // An unknown name yields 0, which IO_UpdateVirtualKeys treats as no key or no button.
    if (value == nullptr) return 0;
    // Converted from a copy, so the shared constant is never handed out for writing.
    RValue copy = *value;
    return static_cast<int>(RealToInt64(RValue_ToReal(&copy)) & 0xFF);
}

// Slot 70 is bit 6 of word 1. Two words hold 128 slots, so kVirtualKeySlots must not exceed that
// without a larger mask.
bool Hit(const uint64_t* mask, int i) { return (mask[i >> 6] >> (i & 63) & 1u) != 0; }

// A touch seen on three updates and then gone gives pressed, held, held, released: the first
// update does not set held. The flags are ORed in, so input already in the frame from a real key
// survives.
void Merge(uint8_t* pressed, uint8_t* held, uint8_t* released, bool now, bool changed) {
    *pressed |= static_cast<uint8_t>(changed && now);
    *held |= static_cast<uint8_t>(now && !changed);
    *released |= static_cast<uint8_t>(changed && !now);
}

bool ReadValue(IBuffer* buffer, int32_t type, int32_t* out) {
    RValue v = RValue_Real(0);
    if (buffer->Read(type, &v) != 0) return false;
    *out = RealToInt32(RValue_ToReal(&v));
    RValue_Free(&v);
    return true;
}

void WriteValue(IBuffer* buffer, int32_t type, int32_t value) {
    RValue v = RValue_Real(value);
    buffer->Write(type, &v);
}

}  // namespace

SVirtualKey* VirtualKeys() { return s_created ? s_table : nullptr; }

void IO_CreateVirtualKeys() {
    // A repeated call keeps the keys already in the table.
    if (s_created) return;
    ResetTable();
    s_created = true;
}

void IO_FreeVirtualKeys() {
    ResetTable();
    s_created = false;
}

// "A" gives 65, and of a longer plain name only the first byte counts. An "MB_" name gives 0, so
// the slot is left to its button.
int IO_ParseKeyName(const char* text) {
    if (text == nullptr) return 0;
    if (strncmp(text, "MB_", 3) == 0) return 0;
    if (strncmp(text, "VK_", 3) == 0) return ConstantLow8(text);
    // Read unsigned: a byte above 127 is a key code, not a negative index.
    const unsigned char first = static_cast<unsigned char>(text[0]);
    if (first == ' ' || first == '\t' || first == '\n' || first == '\r' || first == '\v' || first == '\f') return 0;
    return first;
}

int IO_ParseButtonName(const char* text) {
    if (text == nullptr || strncmp(text, "MB_", 3) != 0) return 0;
    return ConstantLow8(text);
}

void IO_ReadOptions(IniFile* ini) {
    if (ini == nullptr) return;
    // Needed before the loop, because IO_FindFreeVirtualKey finds nothing until the table exists.
    IO_CreateVirtualKeys();
    const int n = ini->ReadInt("IO_VIRTUAL_BUTTONS", "NUM_BUTTONS", 0);
    (void)ini->ReadString("IO_VIRTUAL_BUTTONS", "TEXTURE", "");
    // Stops once the table is full: a huge count cannot keep the load busy.
    for (int i = 0; i < n; ++i) {
        const int slot = IO_FindFreeVirtualKey();
        if (slot < 0) break;
        char section[32];
        snprintf(section, sizeof(section), "IO_BUTTON_%d", i);
        SVirtualKey& k = s_table[slot];
        k.x = ini->ReadInt(section, "X", 0);
        k.y = ini->ReadInt(section, "Y", 0);
        k.width = ini->ReadInt(section, "W", 0);
        k.height = ini->ReadInt(section, "H", 0);
        k.u = ini->ReadInt(section, "U", 0);
        k.v = ini->ReadInt(section, "V", 0);
        k.right = Edge(k.x, k.width);
        k.bottom = Edge(k.y, k.height);
        k.key = IO_ParseKeyName(ini->ReadString(section, "KEY", nullptr));
        k.button = IO_ParseButtonName(ini->ReadString(section, "BUTTON", nullptr));
        // Marks the slot as taken; without it the next search would return the same slot. The
        // assignment also leaves the shown bit clear, so IO_DrawVirtualKeys skips the key.
        k.flags = kVirtualKeyActive;
    }
    s_clickOnTap = ini->ReadInt("IPAD_OPTIONS", "CLICK_ON_TAP", 0) != 0;
}

bool IO_ReadTapOption() { return s_clickOnTap; }

int IO_FindFreeVirtualKey() {
    // The same -1 stands for a missing table and a full one.
    if (!s_created) return -1;
    for (int i = 0; i < kVirtualKeySlots; ++i) {
        if ((s_table[i].flags & kVirtualKeyActive) == 0) return i;
    }
    return -1;
}

void IO_DeleteVirtualKey(int slot) {
    // Clearing the flags is enough to free the slot; its old rectangle stays until the slot is
    // filled again.
    if (s_created && slot >= 0 && slot < kVirtualKeySlots) s_table[slot].flags = 0;
}

void IO_ClearVirtualKeys() {
    if (!s_created) return;
    for (SVirtualKey& k : s_table) k.flags = 0;
}

int IO_AddVirtualKey(int x, int y, int width, int height, int key) {
    IO_CreateVirtualKeys();
    const int slot = IO_FindFreeVirtualKey();
    if (slot < 0) return -1;
    SVirtualKey& k = s_table[slot];
    k.x = x;
    k.y = y;
    k.width = width;
    k.height = height;
    k.right = Edge(x, width);
    k.bottom = Edge(y, height);
    // A reused slot still holds its former values, so the fields without a parameter are cleared
    // explicitly.
    k.u = k.v = 0;
    k.key = key;
    k.button = 0;
    k.flags = kVirtualKeyActive;
    // The result counts from 1 while IO_DeleteVirtualKey takes an index from 0: a key placed in
    // slot 0 returns 1 and is deleted with 0.
    return slot + 1;
}

void IO_UpdateVirtualKeys() {
    if (!s_created) return;
    uint64_t mask[2] = {0, 0};
    for (STouchPoint& point : g_TouchPoints) {
        if (point.state >= 0) continue;
        float fx, fy;
        // Key rectangles are in GUI coordinates, so the touch is converted before the comparison.
        Gesture_ToGui(static_cast<float>(point.x), static_cast<float>(point.y), &fx, &fy);
        const int32_t gx = Truncated(fx), gy = Truncated(fy);
        for (int i = 0; i < kVirtualKeySlots; ++i) {
            const SVirtualKey& k = s_table[i];
            if ((k.flags & kVirtualKeyActive) == 0) continue;
            // Right and bottom edges are exclusive: x 10 with width 20 covers 10 to 29, so
            // neighbouring keys share no pixel. Overlapping keys are all hit by one touch.
            if (k.x <= gx && gx < k.right && k.y <= gy && gy < k.bottom) mask[i >> 6] |= uint64_t{1} << (i & 63);
        }
        point.state = 0;  // each touch is taken once
    }
    IOFrameInput& f = g_IOFrame;
    for (int i = 0; i < kVirtualKeySlots; ++i) {
        const SVirtualKey& k = s_table[i];
        if ((k.flags & kVirtualKeyActive) == 0) continue;
        const bool now = Hit(mask, i);
        const bool changed = now != Hit(s_previousMask, i);
        // The range test guards the array index, and the key wins over the button: a button counts
        // only when the key is 0.
        if (k.key > 0 && k.key < kIOKeyCount) {
            Merge(&f.keysPressed[k.key], &f.keysHeld[k.key], &f.keysReleased[k.key], now, changed);
        } else if (k.key == 0 && k.button >= 1 && k.button <= kIOMouseButtons) {
            // Button 1 is stored at index 0, on mouse device 0.
            const int b = k.button - 1;
            Merge(&f.mousePressed[0][b], &f.mouseHeld[0][b], &f.mouseReleased[0][b], now, changed);
        }
    }
    // Stored only after the loop has compared against the old hits.
    s_previousMask[0] = mask[0];
    s_previousMask[1] = mask[1];
}

void IO_DrawVirtualKeys() {
    if (!s_created) return;
    std::vector<float> rects;
    int ox = 0, oy = 0, x2 = 0, y2 = 0;
    GetAppSurfaceRect(&ox, &oy, &x2, &y2);
    const float ww = static_cast<float>(g_ShellWindow.drawableWidth);
    const float wh = static_cast<float>(g_ShellWindow.drawableHeight);
    // Also keeps the scale divisors above zero when no GUI size is set.
    if (ww <= 0 || wh <= 0) return;
    // Keys are placed in GUI coordinates: the GUI size the game set spans the
    // application surface's rectangle; without one GUI coordinates are the
    // window's.
    int32_t gw = -1, gh = -1;
    if (g_IOInputLinks.guiSize != nullptr) g_IOInputLinks.guiSize(&gw, &gh);
    const float w = gw > 0 ? static_cast<float>(gw) : ww;
    const float h = gh > 0 ? static_cast<float>(gh) : wh;
    // The offset is taken as an equal margin on both sides: a 1920 pixel window with ox 240 and a
    // GUI width of 720 gives (1920 - 480) / 720 = 2, so x 100 lands at 440.
    const float sx = (ww - 2.0f * static_cast<float>(ox)) / w;
    const float sy = (wh - 2.0f * static_cast<float>(oy)) / h;
    for (const SVirtualKey& k : s_table) {
        if ((k.flags & kVirtualKeyShown) == 0) continue;
        const float left = static_cast<float>(k.x) * sx + static_cast<float>(ox);
        const float top = static_cast<float>(k.y) * sy + static_cast<float>(oy);
        const float right = static_cast<float>(k.right) * sx + static_cast<float>(ox);
        const float bottom = static_cast<float>(k.bottom) * sy + static_cast<float>(oy);
        // Four floats per rectangle, which is why the count passed on is the size divided by 4.
        rects.insert(rects.end(), {left, top, right - left, bottom - top});
    }
    if (!rects.empty()) Overlay_DrawRects(0xFFFFFFFFu, rects.data(), static_cast<int>(rects.size() / 4));
}

void IO_SaveVirtualKeys(IBuffer* buffer) {
    if (buffer == nullptr) return;
    IO_CreateVirtualKeys();
    // The sequence of marker, slot count, then flags, index and ten fields per slot must match
    // IO_ReadVirtualKeyBlock. Free slots are written too.
    WriteValue(buffer, eBuffer_S32, kSaveMarker);
    WriteValue(buffer, eBuffer_S32, kVirtualKeySlots);
    for (const SVirtualKey& k : s_table) {
        WriteValue(buffer, eBuffer_S16, k.flags);
        WriteValue(buffer, eBuffer_S16, k.slot);
        for (int32_t v : {k.x, k.y, k.right, k.bottom, k.width, k.height, k.u, k.v, k.key, k.button}) {
            WriteValue(buffer, eBuffer_S32, v);
        }
    }
}

// The slots array must have room for kVirtualKeySlots entries whatever the count. On false, slots
// and count may already be partly overwritten, so callers should discard them.
bool IO_ReadVirtualKeyBlock(IBuffer* buffer, SVirtualKey* slots, int32_t* count) {
    if (buffer == nullptr) return false;
    int32_t marker = 0;
    if (!ReadValue(buffer, eBuffer_S32, &marker) || marker != kSaveMarker) return false;
    if (!ReadValue(buffer, eBuffer_S32, count) || *count < 0 || *count > kVirtualKeySlots) return false;
    // A block may hold fewer slots than the table; the rest stay empty with their own index.
    memset(slots, 0, sizeof(SVirtualKey) * kVirtualKeySlots);
    for (int i = 0; i < kVirtualKeySlots; ++i) slots[i].slot = static_cast<int16_t>(i);
    for (int i = 0; i < *count; ++i) {
        SVirtualKey& k = slots[i];
        int32_t flags, slot;
        // The saved slot index is not taken: a slot's index is its place.
        if (!ReadValue(buffer, eBuffer_S16, &flags) || !ReadValue(buffer, eBuffer_S16, &slot)) return false;
        // Flag bits other than active and shown are dropped.
        k.flags = static_cast<uint16_t>(flags) & (kVirtualKeyActive | kVirtualKeyShown);
        // The right and bottom edges come from the block as saved and are not recomputed from
        // position and size.
        for (int32_t* field : {&k.x, &k.y, &k.right, &k.bottom, &k.width, &k.height, &k.u, &k.v, &k.key, &k.button}) {
            if (!ReadValue(buffer, eBuffer_S32, field)) return false;
        }
    }
    return true;
}

void IO_SetVirtualKeys(const SVirtualKey* slots, int32_t count) {
    // An empty block changes nothing, yet IO_LoadVirtualKeys still returns true for it.
    if (count <= 0) return;
    // Copies the full table regardless of count, so the source must hold kVirtualKeySlots entries.
    memcpy(s_table, slots, sizeof(s_table));
    s_created = true;
    // A touch already resting on a loaded key therefore counts as a fresh press at the next
    // update.
    s_previousMask[0] = s_previousMask[1] = 0;
}

bool IO_LoadVirtualKeys(IBuffer* buffer) {
    // Read into a copy: a short block leaves the table as it was.
    SVirtualKey loaded[kVirtualKeySlots];
    int32_t count = 0;
    if (!IO_ReadVirtualKeyBlock(buffer, loaded, &count)) return false;
    IO_SetVirtualKeys(loaded, count);
    return true;
}
