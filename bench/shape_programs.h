// Programs of the shapes games spend their time on, each written as user
// code compiles it (arguments read through argument0.., constants pushed as
// short ints, calls with their arguments pushed last first, array indexes
// converted to ints, targets and indexes of array elements on the stack),
// beside the same algorithm in Lua: scripts of several arguments, matrix
// multiplies on arrays of row arrays and on 2D arrays, a loop on global
// variables, and built-in calls (grid cells, a stack).
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace datafile {
class GameDataWriter;
}

struct ShapeProgram {
    const char* name;
    // Scripts as {name, assembly}; the entry is the script "scr_shape" (no
    // arguments), which returns the checksum.
    std::vector<std::pair<std::string, std::string>> scripts;
    std::string lua;  // prints the same checksum
};

std::vector<ShapeProgram> ShapePrograms();
// Adds the program's scripts (and the global variables it names) to a game.
void AddShapeScripts(datafile::GameDataWriter& w, const ShapeProgram& p);
