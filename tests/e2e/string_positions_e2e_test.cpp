// Reading strings by character position in the runner program: a string that
// grows in place between reads answers for its new text, and a UTF-8 text
// read backwards and forwards character by character gives its characters.
#include <gtest/gtest.h>

#include <string>

#include "datafile/game_data_writer.h"
#include "datafile/script_assembly.h"
#include "e2e/runner_process_fixture.h"

namespace {

using datafile::GameDataWriter;
using namespace script_test;

// show_debug_message(label + string(value))
std::string Say(const std::string& label, const std::string& value) {
    return Str(label) + value + "call.i string(argc=1)\nadd.v.v\ncall.i show_debug_message(argc=1)\npopz.v\n";
}

// s = s + piece, which grows s's text in place once it has room.
std::string Append(const std::string& piece) { return Local("s") + Str(piece) + "add.v.v\n" + Store("s"); }

// out = out + string_char_at(s, i) for i from `from` by `step` while i != `to`.
std::string ReadEach(const std::string& label, int from, int to, int step) {
    const std::string top = label + "_top", done = label + "_done";
    return Str("") + Store("out") + Num(from) + Store("i") + top + ":\n" + Local("i") + Num(to) + "cmp.v.v ne\nbf " +
           done + "\n" + Local("out") + Call("string_char_at", {Local("s"), Local("i")}) + "add.v.v\n" +
           Store("out") + Local("i") + Num(step) + "add.v.v\n" + Store("i") + "b " + top + "\n" + done + ":\n" +
           Say(label + " ", Local("out"));
}

class StringPositionsTest : public RunnerProcessFixture {
protected:
    void SetUp() override { PrepareDir("/tmp/string_positions_e2eXXXXXX"); }
};

TEST_F(StringPositionsTest, GrownStringsAndUtf8TextsAnswerForTheirText) {
    const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC";
    const std::string program =
        ".local s\n.local out\n.local i\n" + Str("ab") + Store("s") +
        Say("length ", Call("string_length", {Local("s")})) +
        Say("second ", Call("string_char_at", {Local("s"), Num(2)})) + Append(e) +
        Say("length ", Call("string_length", {Local("s")})) + Append(euro) + Append("z") +
        Say("length ", Call("string_length", {Local("s")})) +
        Say("fourth ", Call("string_char_at", {Local("s"), Num(4)})) +
        Say("code ", Call("string_ord_at", {Local("s"), Num(3)})) +
        Say("copy ", Call("string_copy", {Local("s"), Num(3), Num(2)})) +
        ReadEach("backwards", 5, 0, -1) + ReadEach("forwards", 1, 6, 1) + "exit.i\n";
    GameDataWriter w;
    const std::string debug = RunRoomProgram(w, program);
    const std::string expected = "length 2\nsecond b\nlength 3\nlength 5\nfourth " + euro + "\ncode 233\ncopy " + e +
                                 euro + "\nbackwards z" + euro + e + "ba\nforwards ab" + e + euro + "z\n";
    EXPECT_NE(debug.find(expected), std::string::npos) << debug;
}

// Texts joined, grown, cut and spliced from ASCII pieces are read by position
// without a walk; one non-ASCII piece among them (short or long, on either
// side) must leave its characters counted as characters, not bytes.
TEST_F(StringPositionsTest, TextsMadeOfPiecesCountTheirCharacters) {
    const std::string e = "\xC3\xA9";
    std::string long_e;
    for (int k = 0; k < 40; ++k) long_e += e;  // (80 bytes, 40 characters)
    const auto join = [](const std::string& a, const std::string& b, const std::string& into) {
        return a + b + "add.v.v\n" + Store(into);
    };
    const auto length = [](const std::string& label, const std::string& local) {
        return Say(label + " ", Call("string_length", {Local(local)}));
    };
    const std::string program =
        ".local s\n.local t\n.local u\n.local v\n.local w\n" + Str("abc") + Store("s") + length("s", "s") +
        join(Local("s"), Str(e), "t") + length("t", "t") +          // known ASCII + short non-ASCII
        join(Str(e), Local("s"), "u") + length("u", "u") +          // short non-ASCII + known ASCII
        join(Local("s"), Str(long_e), "v") + length("v", "v") +     // + a long one
        join(Str("x"), Local("s"), "w") + length("w", "w") +        // prepended ASCII
        join(Local("w"), Str(e), "w") + length("w2", "w") +         // then a non-ASCII append
        Str("abcdef") + Store("s") + length("s6", "s") +
        Call("string_insert", {Str(e), Local("s"), Num(3)}) + Store("t") + length("ins", "t") +
        Say("ins_at ", Call("string_char_at", {Local("t"), Num(3)})) +
        Call("string_delete", {Local("t"), Num(1), Num(2)}) + Store("u") + length("del", "u") +
        Call("string_delete", {Local("s"), Num(2), Num(2)}) + Store("u") + length("del_ascii", "u") +
        Call("string_copy", {Local("s"), Num(2), Num(3)}) + Store("v") + length("copy", "v") +
        join(Local("v"), Str(e), "v") + length("copy_e", "v") +
        Say("pos ", Call("string_pos", {Str("A"), Str("x\xC1\x81")})) + "exit.i\n";
    GameDataWriter w;
    const std::string debug = RunRoomProgram(w, program);
    const std::string expected = "s 3\nt 4\nu 4\nv 43\nw 4\nw2 5\ns6 6\nins 7\nins_at " + e +
                                 "\ndel 5\ndel_ascii 4\ncopy 3\ncopy_e 4\npos 2\n";
    EXPECT_NE(debug.find(expected), std::string::npos) << debug;
}

}  // namespace
