// The column object: its create event builds one of three layouts of blocks
// and enemies at its position and destroys the column at once.
#include "builtins/instance/instance_commands.h"
#include "builtins/math/random_builtins.h"
#include "game/unit_form.h"

namespace {

double BuiltinNum(CInstance* self, GameVariable var) {
    UValue v;
    GetBuiltin(self, var, &v);
    return Num(&v);
}

// A block at the column's (x + dx, y + dy), x and y read anew.
void Block(UnitFrame& unit_frame_, CInstance* self, int32_t line, double dx, double dy) {
    LN(line);
    InstanceCreateDirect(3, static_cast<float>(BuiltinNum(self, BV_x) + dx),
                         static_cast<float>(BuiltinNum(self, BV_y) + dy));
}

// An enemy at the column's x and the absolute height y, falling at 2.
void Enemy(UnitFrame& unit_frame_, CInstance* self, int32_t line, double y) {
    LN(line);
    const int32_t id = InstanceCreateDirect(4, static_cast<float>(BuiltinNum(self, BV_x)), static_cast<float>(y));
    RValue two = RValue_Real(2);
    SetTargetBuiltin(id, BV_vspeed, &two);
}

}  // namespace

GAME_EVENT(qnl_Object_obj_wall_Create_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_wall_Create_0);
    LN(2);
    {
        UValue r, f;
        SetReal(&r, RandomDirect(3));
        FN(&f, FN_floor, &r);
        ValueAssign(InstanceSlot(self, IV_creation), &f);
    }
    RValue* creation = InstanceSlot(self, IV_creation);
    LN(3);
    if (EqI(creation, 0)) {
        Block(unit_frame_, self, 5, 0, 0);
        for (int k = 1; k <= 9; ++k) Block(unit_frame_, self, 5 + k, 0, 32.0 * k);
        for (int k = 0; k <= 9; ++k) Block(unit_frame_, self, 15 + k, 32, 32.0 * k);
    } else if (LN(26), EqI(creation, 1)) {
        struct Pair {
            int32_t line;
            double dy;
        };
        static const Pair kBlocks[] = {{43, 48}, {46, 128}, {48, 160}, {51, 240}};
        for (const Pair& p : kBlocks) {
            Block(unit_frame_, self, p.line, 0, p.dy);
            Block(unit_frame_, self, p.line + 1, 32, p.dy);
        }
        static const double kEnemies[] = {8, 88, 202, 288};
        for (int k = 0; k < 4; ++k) Enemy(unit_frame_, self, 54 + k, kEnemies[k]);
    } else if (LN(59), EqI(creation, 2)) {
        static const double kEnemies[] = {200, 80, 140, 20, 260};
        for (int k = 0; k < 5; ++k) Enemy(unit_frame_, self, 61 + k, kEnemies[k]);
    }
    LN(67);
    InstanceDestroyDirect(self, other, 0, nullptr);
}
