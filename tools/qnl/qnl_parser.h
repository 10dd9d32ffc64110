// Reads game-language source text into units (scripts and the create event).
//
// A source file is a sequence of sections: `#define name` starts a script,
// `#create` the create event of the game's object. `#macro NAME tokens`
// lines (anywhere) make NAME stand for the rest of the line everywhere: every
// file's macros are collected before any file is parsed. Errors throw
// CompileError with the file's line number. `#step` and `#draw` start the
// step and draw events of the game's object, `#other N` its Other event of
// subtype N (the asynchronous events among them); `#object NAME` adds an object
// without events whose name stands for its index; `#room_speed N` sets the
// room's speed.
#pragma once
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "qnl/qnl_ast.h"

namespace qnl {

class CompileError : public std::runtime_error {
public:
    explicit CompileError(const std::string& message) : std::runtime_error(message) {}
};

struct Token {
    enum Kind { End, Number, String, Name, Punct } kind = End;
    std::string text;
    double number = 0;
    bool isInt = false;
    int pos = 0;  // text position within the section
};

// Splits files into sections and parses each; the macros of every file
// collected first apply to all of them.
class Parser {
public:
    void collectMacros(std::string_view text, const std::string& fileName);
    std::vector<Unit> parseFile(std::string_view text, const std::string& fileName);
    const std::vector<std::string>& objects() const { return objects_; }
    int roomSpeed() const { return roomSpeed_; }  // 0 when not set

private:
    std::map<std::string, std::vector<Token>> macros_;
    std::vector<std::string> objects_;
    int roomSpeed_ = 0;
};

}  // namespace qnl
