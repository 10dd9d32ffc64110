// Engine key codes of every scancode: only the letter and digit keys answer
// the codes of letters and digits, so no other key can pass for one.
#include <gtest/gtest.h>

#include <string>

#include "platform/key_translation.h"

TEST(KeyCodes, NoOtherKeyCollidesWithLettersOrDigits) {
    for (int scancode = 0; scancode < 512; ++scancode) {
        const int code = Key_TranslateScancode(scancode);
        EXPECT_GE(code, -1) << scancode;
        EXPECT_LT(code, 256) << scancode;
        const bool letter = code >= 'A' && code <= 'Z';
        const bool digit = code >= '0' && code <= '9';
        if (!letter && !digit) continue;
        const std::string name(1, static_cast<char>(code));
        EXPECT_EQ(scancode, Key_ScancodeFromName(name.c_str())) << "scancode " << scancode << " answers " << name;
    }
}
