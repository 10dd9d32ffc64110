// The settings store in the save area: values written are read back, other
// keys and a file edited by hand are kept, and what could not be read back
// whole is refused without touching the file.
#include "platform/user_defaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/save_area_sandbox.h"

namespace {

// Exercises the settings file through UserDefaults_Write and UserDefaults_Read, with this helper
// fetching the raw bytes where the file itself matters. Each test makes its own SaveAreaSandbox
// first, because the path of the store follows the save area, and so begins without a settings
// file. The file is INI text with the keys under [Defaults].
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(UserDefaults, WrittenValuesAreReadBackAndOtherKeysKept) {
    SaveAreaSandbox sandbox;
    std::string value = "left";
    EXPECT_FALSE(UserDefaults_Read("host", &value)) << "no file yet";
    // A failed read empties the caller's string, so the old "left" must not survive.
    EXPECT_EQ(value, "");

    ASSERT_TRUE(UserDefaults_Write("host", "10.0.0.7"));
    ASSERT_TRUE(UserDefaults_Write("port", "8080"));
    // The second write of "host" has to replace the first value and leave "port", written in
    // between, alone.
    ASSERT_TRUE(UserDefaults_Write("host", "build-box.local"));
    EXPECT_EQ(UserDefaults_Path(), sandbox.save() + kUserDefaultsFile);
    EXPECT_TRUE(UserDefaults_Read("host", &value));
    EXPECT_EQ(value, "build-box.local");
    EXPECT_TRUE(UserDefaults_Read("port", &value));
    EXPECT_EQ(value, "8080");
    EXPECT_FALSE(UserDefaults_Read("Port", &value)) << "keys compare exactly";
    EXPECT_FALSE(std::filesystem::exists(UserDefaults_Path() + ".new")) << "the file is replaced, not left beside";
}

TEST(UserDefaults, AFileEditedByHandIsReadAndKeptWhole) {
    SaveAreaSandbox sandbox;
    // [Other] stands first and has a "host" of its own, so a reader that ignored sections would
    // return "elsewhere". The blanks after the address and the single quotes around 9000 belong to
    // the file's syntax, not to the values.
    sandbox.Put(kUserDefaultsFile,
                "; the development machine\n[Other]\nhost=elsewhere\n[Defaults]\nhost = 192.168.1.20  \nport='9000'\n");
    std::string value;
    EXPECT_TRUE(UserDefaults_Read("host", &value));
    EXPECT_EQ(value, "192.168.1.20") << "unquoted, blanks around it dropped; other sections do not count";
    EXPECT_TRUE(UserDefaults_Read("port", &value));
    EXPECT_EQ(value, "9000");

    // Writing one key must carry the rest of the file over, including the section that the store
    // does not use.
    ASSERT_TRUE(UserDefaults_Write("port", "9001"));
    EXPECT_TRUE(UserDefaults_Read("host", &value));
    EXPECT_EQ(value, "192.168.1.20");
    EXPECT_NE(FileText(UserDefaults_Path()).find("[Other]"), std::string::npos) << FileText(UserDefaults_Path());
}

TEST(UserDefaults, ValuesThatWouldNotReadBackWholeAreRefused) {
    SaveAreaSandbox sandbox;
    ASSERT_TRUE(UserDefaults_Write("host", "kept"));
    // Taken after a good write, so that each refusal can be compared with a file that has content,
    // byte for byte.
    const std::string before = FileText(UserDefaults_Path());
    // Each entry would break the one-line key=value form. A value of "a\nport=1" would add a line
    // that sets "port", a value with both kinds of quote cannot be enclosed in either, and the key
    // "a=b" gives the line a=b=x, which can be split at the wrong sign.
    struct Case {
        const char* name;
        const char* key;
        const char* value;
    } cases[] = {
        {"line end in the value", "host", "a\nport=1"},
        {"carriage return in the value", "host", "a\rb"},
        {"both quote kinds", "host", "it's \"x\""},
        {"empty key", "", "x"},
        {"equals sign in the key", "a=b", "x"},
        {"line end in the key", "a\nb", "x"},
        {"no value", "host", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(UserDefaults_Write(c.key, c.value));
        EXPECT_EQ(FileText(UserDefaults_Path()), before);
    }
    // One quote kind is fine: the other one quotes it.
    ASSERT_TRUE(UserDefaults_Write("host", "say \"hi\""));
    std::string value;
    // The value holds double quotes of its own, and reading may strip only the enclosing pair.
    EXPECT_TRUE(UserDefaults_Read("host", &value));
    EXPECT_EQ(value, "say \"hi\"");
}

}  // namespace
