#include <filesystem>
#include <string>

#include "file_test_support.h"
#include "foundation/memory_manager.h"
#include "support/md5_hex.h"

namespace {

class EncodingBuiltins : public FileBuiltinTest {};

const char* kMd5Abc = "900150983cd24fb0d6963f7d28e17f72";
const char* kSha1Abc = "a9993e364706816aba3e25717850c26c9cd0d89d";

}  // namespace

TEST_F(EncodingBuiltins, Base64EncodesAndDecodes)
{
    const struct {
        const char *text, *encoded;
    } cases[] = {
        {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"hello world", "aGVsbG8gd29ybGQ="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Str("base64_encode", {S(c.text)}), c.encoded) << c.text;
        EXPECT_EQ(Str("base64_decode", {S(c.encoded)}), c.text) << c.encoded;
    }
    EXPECT_EQ(Str("base64_encode", {R(12)}), "MTI=");  // a number is its printed text

    const struct {
        const char *text, *decoded;
    } decodes[] = {
        {"YWJj ZGVm", "abc"},   // stops at the space
        {"YQBi", "a"},          // ends at the decoded zero byte
        {"Y", ""},              // a lone character gives nothing
        {"YWJjZA", "abcd"},     // a final group of two gives one byte
        {"YW=Jj", "a"},         // stops at the first "="
        {"!!!!", ""},
    };
    for (const auto& c : decodes) EXPECT_EQ(Str("base64_decode", {S(c.text)}), c.decoded) << c.text;
    EXPECT_EQ(Str("base64_decode", {NoText()}), "");
}

TEST_F(EncodingBuiltins, DigestsOfTextsAreLowerCaseHex)
{
    EXPECT_EQ(Str("md5_string_utf8", {S("abc")}), kMd5Abc);
    EXPECT_EQ(Str("md5_string_utf8", {S("")}), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Str("sha1_string_utf8", {S("abc")}), kSha1Abc);
    EXPECT_EQ(Str("sha1_string_utf8", {S("")}), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Str("md5_string_utf8", {R(1)}), "c4ca4238a0b923820dcc509a6f75849b");
}

TEST_F(EncodingBuiltins, UnicodeDigestsHashTwoBytesPerCharacter)
{
    // "é€x": two, three and one UTF-8 bytes, six bytes as 16-bit units.
    const std::string units("\xe9\x00\xac\x20\x78\x00", 6);
    const std::string expected = Md5Hex(units);
    EXPECT_EQ(Str("md5_string_unicode", {S("\xc3\xa9\xe2\x82\xacx")}), expected);

    // For ASCII the 16-bit form is each byte followed by a zero byte; the
    // SHA-1 of "a\0b\0c\0" is fixed.
    EXPECT_EQ(Str("sha1_string_unicode", {S("abc")}), "9f04f41a848514162050e3d68c1a7abb441dc2b5");
    EXPECT_EQ(Str("md5_string_unicode", {S("abc")}), "ce1473cf80c6b3fda8e3dfc006adc315");
}

// Long texts: the 16-bit form is hashed in pieces, the same across their
// boundaries; a Base64 text there is no memory for is the empty string.
TEST_F(EncodingBuiltins, LongTextsDigestAcrossPiecesAndEncodeWithinMemory)
{
    std::string text, units;
    for (int i = 0; i < 3001; ++i) {
        text += i % 3 ? "\xc3\xa9" : "q";
        units += i % 3 ? std::string("\xe9\x00", 2) : std::string("q\x00", 2);
    }
    const std::string expected = Md5Hex(units);
    EXPECT_EQ(Str("md5_string_unicode", {S(text.c_str())}), expected);

    // The arguments are made before blocks of their size are refused.
    const std::string big(300000, 'z');
    RValue toEncode = S(big.c_str()), toDecode = S(big.c_str());
    MemoryManagerSetBlockLimit(200000);
    EXPECT_EQ(Str("base64_encode", {toEncode}), "");
    EXPECT_EQ(Str("base64_decode", {toDecode}), "");
    MemoryManagerSetBlockLimit(0);
    EXPECT_EQ(Str("base64_encode", {S(big.c_str())}).size(), 400000u);
}

TEST_F(EncodingBuiltins, FileDigestsPreferTheSaveAreaCopy)
{
    Put(game + "data.txt", "abc");
    EXPECT_EQ(Str("md5_file", {S("Data.txt")}), kMd5Abc);
    EXPECT_EQ(Str("sha1_file", {S("Data.txt")}), kSha1Abc);
    Put(save + "Data.txt", "");
    EXPECT_EQ(Str("md5_file", {S("Data.txt")}), "d41d8cd98f00b204e9800998ecf8427e");

    // Larger than one read piece.
    std::string big;
    for (int i = 0; i < 5000; ++i) big += static_cast<char>('a' + i % 26);
    Put(save + "big.txt", big);
    EXPECT_EQ(Str("md5_file", {S("big.txt")}), Str("md5_string_utf8", {S(big.c_str())}));
    EXPECT_EQ(Str("sha1_file", {S("big.txt")}), Str("sha1_string_utf8", {S(big.c_str())}));

    std::filesystem::create_directories(save + "folder");
    const std::string outside = root + "/outside.txt";
    Put(outside, "abc");
    for (const char* name : {"missing.txt", "folder", "../../../../outside.txt", outside.c_str()}) {
        EXPECT_EQ(Str("md5_file", {S(name)}), "") << name;
        EXPECT_EQ(Str("sha1_file", {S(name)}), "") << name;
    }
}
