// Window and display upkeep: the application surface follows the window's
// shape (drawn straight into the window inside a band of wide ratios,
// through the surface with the band's nearest ratio outside it), the browser
// variant, and the message wrapper.
#include <cmath>

#include "builtins/math/number_builtins.h"
#include "game/unit_form.h"

namespace {

// Both limits belong to the band, because the tests against them are strict. A 16:9 window (about
// 1.778) lies just inside it, while 4:3 (about 1.333) lies below.
constexpr double kRatioLow = 1.77;
constexpr double kRatioHigh = 2.25;

// side := max(1, side). A side that is not finite (a window side of 0 makes
// the ratio infinite or undefined) becomes 1, so the surface is never asked
// for a NaN or infinite size.
void AtLeastOne(RValue* side) {
    UValue m;
    // The count of 2 passed with this array covers the two operands; the closing nullptr is not
    // one of them.
    RValue* args[] = {K<1>(), side, nullptr};
    MaxDirect(&m, 2, args);
    if (!std::isfinite(Num(&m))) SetReal(&m, 1);
    ValueAssign(side, &m);
}

// dst := a * d, dst := a / b * d through the value operations.
void MulInto(RValue* dst, RValue* a, double d) {
    UValue t;
    ValueMulReal(&t, a, d);
    ValueAssign(dst, &t);
}
// Quotient and product are finished in locals before dst is written, so dst may be the same value
// as a or b. The minimum-size steps below rely on this when they pass &h or &w twice.
void DivMulInto(RValue* dst, RValue* a, RValue* b, double d) {
    UValue q, t;
    ValueDiv(&q, a, b);
    ValueMulReal(&t, &q, d);
    ValueAssign(dst, &t);
}

}  // namespace

GAME_SCRIPT(qnl_Script_scr_display_size) {
    UNIT_SCRIPT_ENTER(qnl_Script_scr_display_size);
    UValue w, h, ratio, enabled, surface;
    LN(5);
    FN(&w, FN_window_get_width);
    LN(6);
    FN(&h, FN_window_get_height);
    LN(7);
    // The surface work runs only when a side differs from the size stored by the previous call, so
    // an unchanged window costs two reads and two compares.
    if (UnitCompare(&w, InstanceSlot(self, IV_old_width)) != 0 ||
        UnitCompare(&h, InstanceSlot(self, IV_old_height)) != 0) {
        LN(8);
        // Taken from the real window and not updated when w or h change below, so the minimum-size
        // tests still judge the window's own shape.
        ValueDiv(&ratio, &w, &h);
        LN(9);
        FN(&enabled, FN_application_surface_is_enabled);
        LN(10);
        if (Lt(&ratio, kRatioLow) || (LN(17), Gt(&ratio, kRatioHigh))) {
            const bool low = Lt(&ratio, kRatioLow);
            const int32_t base = low ? 11 : 18;
            LN(base);
            // The height stays and the width is recomputed. An 800x600 window gets a 1062x600
            // surface (600 * 1.77), and a 1200x400 one gets 900x400 (400 * 2.25).
            MulInto(&w, &h, low ? kRatioLow : kRatioHigh);
            LN(base + 1);
            // The switches are touched only when the surface is off, so resizing within the same
            // mode does not repeat them. The fourth colour-write flag is alpha: on with the
            // surface, off in the direct mode below.
            if (!Truth(&enabled)) {
                LN(base + 2);
                FN_DROP(FN_draw_set_colour_write_enable, K<1>(), K<1>(), K<1>(), K<1>());
                LN(base + 3);
                FN_DROP(FN_application_surface_enable, K<1>());
                LN(base + 4);
                FN_DROP(FN_application_surface_draw_enable, K<1>());
            }
        } else {
            LN(24);
            if (Truth(&enabled)) {
                LN(25);
                FN_DROP(FN_draw_set_colour_write_enable, K<1>(), K<1>(), K<1>(), K<0>());
                LN(26);
                FN_DROP(FN_application_surface_enable, K<0>());
                LN(27);
                FN_DROP(FN_application_surface_draw_enable, K<0>());
            }
        }
        LN(29);
        if (Lt(&w, 600) && Le(&ratio, 1)) {
            LN(30);
            // The height must be scaled before w is overwritten, as it divides by the old width. A
            // 200x300 window has w = 531 by now, so h becomes 300 / 531 * 600, about 339, and w
            // becomes 600.
            DivMulInto(&h, &h, &w, 600);
            LN(31);
            SetReal(&w, 600);
        }
        LN(33);
        if (Lt(&h, 320) && Gt(&ratio, 1)) {
            LN(34);
            // Same order for the other side: a 500x250 window gives w = 500 / 250 * 320 = 640,
            // then h = 320.
            DivMulInto(&w, &w, &h, 320);
            LN(35);
            SetReal(&h, 320);
        }
        LN(37);
        AtLeastOne(&w);
        LN(38);
        AtLeastOne(&h);
        LN(39);
        GetBuiltin(self, BV_application_surface, &surface);
        FN_DROP(FN_surface_resize, &surface, &w, &h);
    }
    LN(41);
    // Stores the window's size rather than w and h, which may hold the adjusted surface size.
    // Storing those would make the next call see a change that never happened.
    FN(InstanceSlot(self, IV_old_width), FN_window_get_width);
    LN(42);
    FN(InstanceSlot(self, IV_old_height), FN_window_get_height);
    return result;
}

GAME_SCRIPT(qnl_Script_scr_display_size_web) {
    UNIT_SCRIPT_ENTER(qnl_Script_scr_display_size_web);
    UValue w, h, ratio, surface, t, bw, bh, x, y;
    LN(0);
    GetBuiltin(self, BV_browser_width, &w);
    LN(1);
    GetBuiltin(self, BV_browser_height, &h);
    LN(2);
    if (UnitCompare(&w, InstanceSlot(self, IV_old_width)) != 0 ||
        UnitCompare(&h, InstanceSlot(self, IV_old_height)) != 0) {
        LN(3);
        ValueDiv(&ratio, &w, &h);
        LN(4);
        if (Lt(&ratio, kRatioLow)) {
            LN(5);
            // Unlike the window variant, this shrinks the height and keeps the width, so the
            // canvas fits inside the browser: 354x400 becomes 354x200.
            ValueDivReal(&t, &w, kRatioLow);
            ValueAssign(&h, &t);
        } else if (LN(6), Gt(&ratio, kRatioHigh)) {
            LN(7);
            MulInto(&w, &h, kRatioHigh);
        }
        LN(9);
        AtLeastOne(&w);
        LN(10);
        AtLeastOne(&h);
        LN(11);
        GetBuiltin(self, BV_application_surface, &surface);
        FN_DROP(FN_surface_resize, &surface, &w, &h);
        LN(12);
        FN_DROP(FN_window_set_size, &w, &h);
        LN(13);
        GetBuiltin(self, BV_browser_width, &bw);
        GetBuiltin(self, BV_browser_height, &bh);
        {
            UValue dx, dy;
            // Centres the canvas by halving the space left over: a 1200x400 browser with a 900x400
            // canvas gives x = 150 and y = 0.
            ValueSub(&dx, &bw, &w);
            ValueDivReal(&x, &dx, 2);
            ValueSub(&dy, &bh, &h);
            ValueDivReal(&y, &dy, 2);
        }
        FN_DROP(FN_window_set_position, &x, &y);
    }
    LN(15);
    // Outside the size check, so a surface that is on gets switched off even on a call where the
    // browser's size did not change.
    if (Truth(FN(&t, FN_application_surface_is_enabled))) {
        LN(16);
        FN_DROP(FN_application_surface_enable, K<0>());
        LN(17);
        FN_DROP(FN_application_surface_draw_enable, K<0>());
    }
    LN(19);
    GetBuiltin(self, BV_browser_width, InstanceSlot(self, IV_old_width));
    LN(20);
    GetBuiltin(self, BV_browser_height, InstanceSlot(self, IV_old_height));
    return result;
}

GAME_SCRIPT(qnl_Script_keep_screen_on) {
    UNIT_SCRIPT_ENTER(qnl_Script_keep_screen_on);
    LN(0);
    return result;
}

GAME_SCRIPT(qnl_Script_show_message_async_2) {
    UNIT_SCRIPT_ENTER(qnl_Script_show_message_async_2);
    LN(2);
    FN_DROP(FN_show_message_async, args[0]);
    return result;
}
