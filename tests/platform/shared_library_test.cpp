// Libraries opened when first needed: what is found, and what the console is
// told when the library or some of its calls are missing.
#include "platform/shared_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs SharedLibrary_Load against the system's maths library and against a file name that does not
// exist, and checks the return value, the addresses and the console text together. Names and
// addresses are parallel arrays: slot i of the result belongs to name i. The load counts as
// successful only when each name was found, yet the addresses that were found are still filled in
// beside the missing ones.
struct Case {
    const char* label;
    const char* file;
    std::vector<const char*> names;
    bool loaded;
    std::vector<bool> found;  // per name
    std::string console;
    bool reasonFollows = false;  // the loader's own reason, naming the file, ends the text
};

TEST(SharedLibrary, FindsEveryCallAndNamesEachOneMissing) {
    const Case cases[] = {
        {"every call there", "libm.so.6", {"cos", "sin"}, true, {true, true}, ""},
        {"two of four missing, both named", "libm.so.6", {"cos", "no_such_call_a", "sin", "no_such_call_b"}, false,
         {true, false, true, false}, "Maths has no no_such_call_a\nMaths has no no_such_call_b\n"},
        {"no library", "libno-such-library.so.9", {"cos"}, false, {false}, "Maths is needed: ", true},
    };
    for (const Case& c : cases) {
        TErrStreamConsole text;
        ConsoleRef console{&text};
        // One slot per name, since the call gets the count from names. Starting from null lets a
        // slot that is not filled read as not found.
        std::vector<void*> found(c.names.size(), nullptr);
        const bool loaded = SharedLibrary_Load(c.file, RTLD_NOW | RTLD_LOCAL, c.names.data(), found.data(),
                                               c.names.size(), {&console, "Maths is needed", "Maths has no"});
        EXPECT_EQ(loaded, c.loaded) << c.label;
        for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(found[i] != nullptr, c.found[i]) << c.label << " " << i;
        if (c.reasonFollows) {
            // The loader words its own reason, so only the start of the text is fixed. A search
            // backwards from position 0 can match only there, which makes this a prefix test.
            EXPECT_EQ(std::string(text.Text()).rfind(c.console, 0), 0u) << c.label << ": " << text.Text();
            EXPECT_NE(std::string(text.Text()).find(c.file), std::string::npos) << text.Text();
        } else {
            EXPECT_EQ(text.Text(), c.console) << c.label;
        }
    }
}

TEST(SharedLibrary, TheCallsFoundAreTheLibrarysOwn) {
    const char* const names[] = {"cos", "sqrt"};
    void* found[2] = {};
    TErrStreamConsole text;
    ConsoleRef console{&text};
    // A failed load stops the test here, because the next lines call through the addresses.
    ASSERT_TRUE(SharedLibrary_Load("libm.so.6", RTLD_NOW | RTLD_LOCAL, names, found, 2, {&console, "-", "-"}));
    // Swapped slots would show: sqrt(0) is 0 and cos(9) is about -0.91, not 1 and 3.
    EXPECT_EQ(reinterpret_cast<double (*)(double)>(found[0])(0.0), 1.0);
    EXPECT_EQ(reinterpret_cast<double (*)(double)>(found[1])(9.0), 3.0);
}

}  // namespace
