/*
 * Builds, as text, stack-machine programs and the Lua scripts that do the same work, so that the
 * two can be timed and checked by one number. Small helpers return assembly fragments, which the
 * larger functions join into whole scripts. ShapePrograms collects the pairs, and AddShapeScripts
 * hands one pair's assembly to a game writer. A change to one side's arithmetic needs the same
 * change on the other, or the checksums differ.
 */
#include "shape_programs.h"

#include "datafile/game_data_writer.h"

namespace {

// i = i + 1 as user code compiles `i++` of a local.
std::string Increment(const std::string& v) { return "push.v local." + v + "\npushi.e 1\nadd.i.v\npop.v.v local." + v + "\n"; }

// The int index of local `v` on the stack, below it the local target.
std::string LocalIndex(const std::string& v) { return "pushi.e -7\npush.v local." + v + "\nconv.v.i\n"; }

// The combined index of [row, column] (each checked), below it the local target.
std::string LocalIndex2(const std::string& row, const std::string& column) {
    // The result is row * 32000 + column: row 3, column 5 gives 96005. Each index is checked
    // before the two are joined, because a column of 32000 or more would pass for a cell of a
    // later row.
    return "pushi.e -7\npush.v local." + row + "\nconv.v.i\nbreak -1\npush.i 32000\nmul.i.i\npush.v local." + column +
           "\nconv.v.i\nbreak -1\nadd.i.i\n";
}

// for (v = 0; v < local.limit; v++) { body }
std::string ForLocal(const std::string& v, const std::string& limit, const std::string& label,
                     const std::string& body) {
    // The test stands before the body, so a limit of 0 runs nothing. The body must leave the stack
    // as deep as it found it. Loops in the same script need different prefixes, since "pu" defines
    // the labels pu_test and pu_done.
    return "pushi.e 0\npop.v.i local." + v + "\n" + label + "_test:\npush.v local." + v + "\npush.v local." + limit +
           "\ncmp.v.v lt\nbf " + label + "_done\n" + body + Increment(v) + "b " + label + "_test\n" + label +
           "_done:\n";
}

// scr_queens(row, n, cols, d1, d2): the solutions of n queens on the rows
// from `row` on, the taken columns and diagonals as bit masks.
const char* kQueens =
    ".local count\n.local avail\n.local bit\n"
    "pushbltn.v argument0\npushbltn.v argument1\ncmp.v.v eq\nbf go\npushi.e 1\nconv.i.v\nret.v\n"
    "go:\npushi.e 0\npop.v.i local.count\n"
    // avail = ((1 << n) - 1) & ~(cols | d1 | d2)
    "pushi.e 1\npushbltn.v argument1\nshl.v.i\npushi.e 1\nsub.i.v\n"
    "pushbltn.v argument2\npushbltn.v argument3\nor.v.v\npushbltn.v argument4\nor.v.v\nnot.v\nand.v.v\n"
    "pop.v.v local.avail\n"
    "loop:\npush.v local.avail\npushi.e 0\ncmp.i.v ne\nbf done\n"
    // bit = avail & -avail; avail -= bit
    "push.v local.avail\npush.v local.avail\nneg.v\nand.v.v\npop.v.v local.bit\n"
    "push.v local.avail\npush.v local.bit\nsub.v.v\npop.v.v local.avail\n"
    // count += scr_queens(row + 1, n, cols | bit, (d1 | bit) << 1, (d2 | bit) >> 1)
    "push.v local.count\n"
    "pushbltn.v argument4\npush.v local.bit\nor.v.v\npushi.e 1\nshr.i.v\n"
    "pushbltn.v argument3\npush.v local.bit\nor.v.v\npushi.e 1\nshl.i.v\n"
    "pushbltn.v argument2\npush.v local.bit\nor.v.v\n"
    "pushbltn.v argument1\n"
    "pushbltn.v argument0\npushi.e 1\nadd.i.v\n"
    "call.i scr_queens(argc=5)\nadd.v.v\npop.v.v local.count\nb loop\n"
    "done:\npush.v local.count\nret.v";

// The start values repeat those ShapePrograms gives scr_queens, so a new board size goes in both
// places. For n = 4, a first queen on bit 1 passes cols = 1, d1 = 2 and d2 = 0, which leaves the
// next row 15 & ~3 = 12, its two high columns. d1 can grow past n bits; the mask (1 << n) - 1 cuts
// that off.
const char* kLuaQueens =
    "local function q(row, n, cols, d1, d2)\n"
    "  if row == n then return 1 end\n"
    "  local count = 0\n"
    "  local avail = ((1 << n) - 1) & ~(cols | d1 | d2)\n"
    "  while avail ~= 0 do\n"
    "    local bit = avail & -avail\n"
    "    avail = avail - bit\n"
    "    count = count + q(row + 1, n, cols | bit, (d1 | bit) << 1, (d2 | bit) >> 1)\n"
    "  end\n"
    "  return count\n"
    "end\n"
    "print(q(0, 13, 0, 0, 0))\n";

// scr_tak(x, y, z, a, b, c): Takeuchi's function of x, y, z, with three
// more arguments rotated along with them.
const char* kTak =
    "pushbltn.v argument1\npushbltn.v argument0\ncmp.v.v lt\nbf base\n"
    "pushbltn.v argument5\npushbltn.v argument4\npushbltn.v argument3\n"
    // scr_tak(z - 1, x, y, c, a, b)
    "pushbltn.v argument4\npushbltn.v argument3\npushbltn.v argument5\npushbltn.v argument1\npushbltn.v argument0\n"
    "pushbltn.v argument2\npushi.e 1\nsub.i.v\ncall.i scr_tak(argc=6)\n"
    // scr_tak(y - 1, z, x, b, c, a)
    "pushbltn.v argument3\npushbltn.v argument5\npushbltn.v argument4\npushbltn.v argument0\npushbltn.v argument2\n"
    "pushbltn.v argument1\npushi.e 1\nsub.i.v\ncall.i scr_tak(argc=6)\n"
    // scr_tak(x - 1, y, z, a, b, c)
    "pushbltn.v argument5\npushbltn.v argument4\npushbltn.v argument3\npushbltn.v argument2\npushbltn.v argument1\n"
    "pushbltn.v argument0\npushi.e 1\nsub.i.v\ncall.i scr_tak(argc=6)\n"
    "call.i scr_tak(argc=6)\nret.v\n"
    "base:\npushbltn.v argument2\nret.v";

// a, b and c are passed round without reaching the result. The assembly runs the inner call for
// the third argument first, because arguments are pushed last first; the calls have no side
// effects, so the order does not change the checksum.
const char* kLuaTak =
    "local function tak(x, y, z, a, b, c)\n"
    "  if y < x then\n"
    "    return tak(tak(x - 1, y, z, a, b, c), tak(y - 1, z, x, b, c, a), tak(z - 1, x, y, c, a, b), a, b, c)\n"
    "  end\n"
    "  return z\n"
    "end\n"
    "print(tak(27, 18, 9, 1, 2, 3))\n";

// The matrices a[i][j] = (i * j + 1) mod 10 and b[i][j] = (i + 2 * j) mod 10;
// the multiply's checksum is the sum of c's cells.
constexpr int kMatrixSize = 200;

// ra and rb go back to 0 at the start of each row, so they no longer hold the row stored before.
// For i = 2, j = 3 the cells are (2 * 3 + 1) mod 10 = 7 and (2 + 2 * 3) mod 10 = 8.
std::string MatrixRowsShape() {
    // a[i] = ra, ra[j] = ...
    const std::string fill =
        "pushi.e 0\npop.v.i local.ra\npushi.e 0\npop.v.i local.rb\n" +
        ForLocal("j", "n", "fj",
                 "push.v local.i\npush.v local.j\nmul.v.v\npushi.e 1\nadd.i.v\npushi.e 10\nmod.i.v\n" +
                     LocalIndex("j") + "pop.v.v stack.local:ra[]\n" +
                     "push.v local.i\npushi.e 2\npush.v local.j\nmul.v.i\nadd.v.v\npushi.e 10\nmod.i.v\n" +
                     LocalIndex("j") + "pop.v.v stack.local:rb[]\n") +
        "push.v local.ra\n" + LocalIndex("i") + "pop.v.v stack.local:a[]\n" + "push.v local.rb\n" + LocalIndex("i") +
        "pop.v.v stack.local:b[]\n";
    // var bk = b[k]; s += ai[k] * bk[j]
    const std::string inner = LocalIndex("k") + "push.v stack.local:b[]\npop.v.v local.bk\n" + "push.v local.s\n" +
                              LocalIndex("k") + "push.v stack.local:ai[]\n" + LocalIndex("j") +
                              "push.v stack.local:bk[]\nmul.v.v\nadd.v.v\npop.v.v local.s\n";
    // One cell of the product: s restarts at 0 for each j and ends up both in ci[j] and in the
    // checksum. A store takes the value from below the target and index, so s is pushed before
    // LocalIndex.
    const std::string row =
        "pushi.e 0\npop.v.i local.s\n" + ForLocal("k", "n", "mk", inner) + "push.v local.s\n" + LocalIndex("j") +
        "pop.v.v stack.local:ci[]\npush.v local.sum\npush.v local.s\nadd.v.v\npop.v.v local.sum\n";
    // a[i] is fetched once per row, but the inner step fetches b[k] again for each k, because a
    // column of b crosses all its rows.
    const std::string multiply = LocalIndex("i") + "push.v stack.local:a[]\npop.v.v local.ai\n" +
                                 "pushi.e 0\npop.v.i local.ci\n" + ForLocal("j", "n", "mj", row) + "push.v local.ci\n" +
                                 LocalIndex("i") + "pop.v.v stack.local:c[]\n";
    // No cell exceeds 9, so the sum is at most 200 * 200 * 200 * 81 = 648000000, which a double
    // holds exactly.
    return ".local n\n.local i\n.local j\n.local k\n.local a\n.local b\n.local c\n.local ra\n.local rb\n"
           ".local ai\n.local bk\n.local ci\n.local s\n.local sum\n"
           "pushi.e " + std::to_string(kMatrixSize) + "\npop.v.i local.n\n"
           "pushi.e 0\npop.v.i local.a\npushi.e 0\npop.v.i local.b\npushi.e 0\npop.v.i local.c\n" +
           ForLocal("i", "n", "fi", fill) + "pushi.e 0\npop.v.i local.sum\n" + ForLocal("i", "n", "mi", multiply) +
           "push.v local.sum\nret.v";
}

// The same cells and checksum as MatrixRowsShape, but no row is held in a local: each element
// access computes and checks both indexes, which the inner step does twice.
std::string Matrix2DShape() {
    const std::string fill =
        ForLocal("j", "n", "fj",
                 "push.v local.i\npush.v local.j\nmul.v.v\npushi.e 1\nadd.i.v\npushi.e 10\nmod.i.v\n" +
                     LocalIndex2("i", "j") + "pop.v.v stack.local:a[]\n" +
                     "push.v local.i\npushi.e 2\npush.v local.j\nmul.v.i\nadd.v.v\npushi.e 10\nmod.i.v\n" +
                     LocalIndex2("i", "j") + "pop.v.v stack.local:b[]\n");
    // s += a[i, k] * b[k, j]
    const std::string inner = "push.v local.s\n" + LocalIndex2("i", "k") + "push.v stack.local:a[]\n" +
                              LocalIndex2("k", "j") + "push.v stack.local:b[]\nmul.v.v\nadd.v.v\npop.v.v local.s\n";
    const std::string row = "pushi.e 0\npop.v.i local.s\n" + ForLocal("k", "n", "mk", inner) + "push.v local.s\n" +
                            LocalIndex2("i", "j") +
                            "pop.v.v stack.local:c[]\npush.v local.sum\npush.v local.s\nadd.v.v\npop.v.v local.sum\n";
    return ".local n\n.local i\n.local j\n.local k\n.local a\n.local b\n.local c\n.local s\n.local sum\n"
           "pushi.e " + std::to_string(kMatrixSize) + "\npop.v.i local.n\n"
           "pushi.e 0\npop.v.i local.a\npushi.e 0\npop.v.i local.b\npushi.e 0\npop.v.i local.c\n" +
           ForLocal("i", "n", "fi", fill) + "pushi.e 0\npop.v.i local.sum\n" +
           ForLocal("i", "n", "mi", ForLocal("j", "n", "mj", row)) + "push.v local.sum\nret.v";
}

// Serves both matrix programs. The tables count from 1, so the formulas subtract 1: a[3][4] is (2
// * 3 + 1) % 10 = 7, the assembly's a[2][3].
std::string LuaMatrix() {
    const std::string n = std::to_string(kMatrixSize);
    return "local n = " + n +
           "\nlocal a, b, c = {}, {}, {}\n"
           "for i = 1, n do\n  local ra, rb = {}, {}\n"
           "  for j = 1, n do ra[j] = ((i - 1) * (j - 1) + 1) % 10; rb[j] = ((i - 1) + 2 * (j - 1)) % 10 end\n"
           "  a[i] = ra; b[i] = rb\nend\n"
           "local sum = 0\n"
           "for i = 1, n do\n  local ai, ci = a[i], {}\n"
           "  for j = 1, n do\n    local s = 0\n"
           "    for k = 1, n do local bk = b[k]; s = s + ai[k] * bk[j] end\n"
           "    ci[j] = s; sum = sum + s\n  end\n  c[i] = ci\nend\nprint(sum)\n";
}

// Too large for the short int of pushi.e, which ends at 32767, so the loop test uses push.i.
constexpr int kGlobalLoops = 5000000;

// global.s = 0; for (global.i = 0; global.i < N; global.i += 1)
// global.s = (global.s + global.i * 3) mod 1000003
std::string GlobalsShape() {
    // Written out by hand because ForLocal works on locals. s goes 0, 3, 9, 18 for i = 0 to 3, and
    // the modulus keeps the sum before it under 1000003 + 3 * 5000000.
    return "pushi.e 0\npop.v.i global.s\npushi.e 0\npop.v.i global.i\n"
           "loop:\npushglb.v global.i\npush.i " + std::to_string(kGlobalLoops) + "\ncmp.i.v lt\nbf done\n"
           "pushglb.v global.s\npushglb.v global.i\npushi.e 3\nmul.i.v\nadd.v.v\npush.i 1000003\nmod.i.v\n"
           "pop.v.v global.s\n"
           "pushglb.v global.i\npushi.e 1\nadd.i.v\npop.v.v global.i\nb loop\n"
           "done:\npushglb.v global.s\nret.v";
}

std::string LuaGlobals() {
    // Without the word local, s and i are Lua globals, looked up by name at each use; as locals
    // they would no longer compare with the assembly's global variables.
    return "s = 0\ni = 0\nwhile i < " + std::to_string(kGlobalLoops) +
           " do\n  s = (s + i * 3) % 1000003\n  i = i + 1\nend\nprint(s)\n";
}

// r = (r * 75 + 74) mod 65537
std::string NextRandom() {
    // local.r needs a start value first. From 1 the sequence runs 149, 11249, 57305, and r stays
    // between 0 and 65536.
    return "push.v local.r\npushi.e 75\nmul.i.v\npushi.e 74\nadd.i.v\npush.i 65537\nmod.i.v\npop.v.v local.r\n";
}

constexpr int kGridLoops = 1000000;

// A 100x100 grid read and written at pseudo-random cells:
// v = ds_grid_get(g, x, y); ds_grid_set(g, y, x, (v + 1) mod 1000); t += v
std::string GridShape() {
    // The write pushes value, x, y, g, so it hits the mirror of the cell read: the second pass
    // draws x = 5 and y = 44, reads (5, 44) and writes (44, 5). popz.v drops ds_grid_set's result,
    // which would otherwise stay on the stack in each pass.
    const std::string body =
        NextRandom() + "push.v local.r\npushi.e 100\nmod.i.v\npop.v.v local.x\n" + NextRandom() +
        "push.v local.r\npushi.e 100\nmod.i.v\npop.v.v local.y\n"
        "push.v local.y\npush.v local.x\npush.v local.g\ncall.i ds_grid_get(argc=3)\npop.v.v local.v\n"
        "push.v local.v\npushi.e 1\nadd.i.v\npush.i 1000\nmod.i.v\npush.v local.x\npush.v local.y\npush.v local.g\n"
        "call.i ds_grid_set(argc=4)\npopz.v\n"
        "push.v local.t\npush.v local.v\nadd.v.v\npop.v.v local.t\n";
    // The grid is destroyed before the return, so repeated runs in one process do not pile up
    // grids.
    return ".local g\n.local r\n.local t\n.local n\n.local x\n.local y\n.local v\n.local count\n"
           "pushi.e 100\nconv.i.v\npushi.e 100\nconv.i.v\ncall.i ds_grid_create(argc=2)\npop.v.v local.g\n"
           "pushi.e 1\npop.v.i local.r\npushi.e 0\npop.v.i local.t\n"
           "push.i " + std::to_string(kGridLoops) + "\npop.v.i local.count\n" +
           ForLocal("n", "count", "gl", body) +
           "push.v local.g\ncall.i ds_grid_destroy(argc=1)\npopz.v\npush.v local.t\nret.v";
}

std::string LuaGrid() {
    // A Lua for loop includes its last value, hence the count less 1. The cells start at 0 to
    // match a new ds_grid.
    return "local g = {}\nfor i = 1, 100 do local row = {} for j = 1, 100 do row[j] = 0 end g[i] = row end\n"
           "local r, t = 1, 0\n"
           "for n = 0, " + std::to_string(kGridLoops - 1) + " do\n"
           "  r = (r * 75 + 74) % 65537\n  local x = r % 100\n"
           "  r = (r * 75 + 74) % 65537\n  local y = r % 100\n"
           "  local v = g[x + 1][y + 1]\n  g[y + 1][x + 1] = (v + 1) % 1000\n  t = t + v\n"
           "end\nprint(t)\n";
}

// The values 0 to 999 are pushed a thousand times over, so the checksum is 1000 * 499500 =
// 499500000.
constexpr int kStackLoops = 1000000;

// ds_stack_push(st, n mod 1000) N times, then t += ds_stack_pop(st) N times.
std::string StackShape() {
    // The stack grows to its full size before the first pop, and equal loop counts leave it empty
    // at the end. In the second loop t is pushed before the call, so the popped value lands on top
    // of it, ready for add.v.v.
    return ".local st\n.local t\n.local n\n.local count\n"
           "call.i ds_stack_create(argc=0)\npop.v.v local.st\npushi.e 0\npop.v.i local.t\n"
           "push.i " + std::to_string(kStackLoops) + "\npop.v.i local.count\n" +
           ForLocal("n", "count", "pu",
                    "push.v local.n\npush.i 1000\nmod.i.v\npush.v local.st\ncall.i ds_stack_push(argc=2)\npopz.v\n") +
           ForLocal("n", "count", "po",
                    "push.v local.t\npush.v local.st\ncall.i ds_stack_pop(argc=1)\nadd.v.v\npop.v.v local.t\n") +
           "push.v local.st\ncall.i ds_stack_destroy(argc=1)\npopz.v\npush.v local.t\nret.v";
}

std::string LuaStack() {
    const std::string n = std::to_string(kStackLoops);
    return "local st, top, t = {}, 0, 0\n"
           "for n = 0, " + n + " - 1 do top = top + 1; st[top] = n % 1000 end\n"
           "for n = 0, " + n + " - 1 do local v = st[top]; st[top] = nil; top = top - 1; t = t + v end\n"
           "print(t)\n";
}

// The script that starts a program: scr_<entry>(constants...).
std::string Start(const std::string& callee, const std::vector<int>& args) {
    std::string s;
    // Walking backwards leaves the first argument on top: {27, 18, 9, 1, 2, 3} is pushed as 3, 2,
    // 1, 9, 18, 27. Each constant must fit a short int.
    for (auto it = args.rbegin(); it != args.rend(); ++it) s += "pushi.e " + std::to_string(*it) + "\nconv.i.v\n";
    return s + "call.i " + callee + "(argc=" + std::to_string(args.size()) + ")\nret.v";
}

}  // namespace

// BM_ShapeProgram picks entries by position, 0 to 6, so a program added here needs that range
// widened too. Each entry must hold a script named scr_shape, the name both benches call.
std::vector<ShapeProgram> ShapePrograms() {
    return {
        {"queens(13) 5 args", {{"scr_queens", kQueens}, {"scr_shape", Start("scr_queens", {0, 13, 0, 0, 0})}},
         kLuaQueens},
        {"tak(27,18,9) 6 args", {{"scr_tak", kTak}, {"scr_shape", Start("scr_tak", {27, 18, 9, 1, 2, 3})}}, kLuaTak},
        {"matmul row arrays", {{"scr_shape", MatrixRowsShape()}}, LuaMatrix()},
        {"matmul a[i,j]", {{"scr_shape", Matrix2DShape()}}, LuaMatrix()},
        {"global. loop", {{"scr_shape", GlobalsShape()}}, LuaGlobals()},
        {"ds_grid get/set", {{"scr_shape", GridShape()}}, LuaGrid()},
        {"ds_stack push/pop", {{"scr_shape", StackShape()}}, LuaStack()},
    };
}

void AddShapeScripts(datafile::GameDataWriter& w, const ShapeProgram& p) {
    w.globalVariable("s");
    w.globalVariable("i");
    // The code is added first because addScript takes what addCode returns for it.
    for (const auto& [name, assembly] : p.scripts) w.addScript(name, w.addCode("qnl_Script_" + name, assembly));
}
