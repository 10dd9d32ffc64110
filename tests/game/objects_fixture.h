// The game's objects in process: a data file written for the test with the
// game's 22 objects (their events exactly their units, all 179 code entries
// named as the units), four empty rooms, the compiled game bound at load and
// the first room started headless, in a save area of its own. Tests create
// instances and run units on them; the platform's extension and dialog
// built-ins can be replaced by doubles that record their calls.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base64.h"
#include "game/game_tables.h"
#include "game/unit_form.h"
#include "runner/loader_test_util.h"
#include "runner/room_start.h"
#include "runner/startup.h"
#include "support/save_area_sandbox.h"
#include "value/abi/function_registry.h"
#include "world/instance/instance.h"
#include "world/object/object.h"

namespace game_objects_test {

// A built-in replaced for the length of a test: every call is recorded with
// its arguments as texts, and the answer comes from `reply` (real 0 without).
struct BuiltinDouble {
    std::vector<std::vector<std::string>> calls;
    std::function<void(RValue& result)> reply;
};

std::map<std::string, BuiltinDouble>& Doubles();

// Base64 text of bytes.
std::string Base64Of(const std::string& bytes);

class ObjectUnitsTest : public loader_test::LoaderTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // An instance made as instance_create makes it (its create event runs).
    CInstance* Create(int32_t object, double x = 0, double y = 0);
    // An instance placed in the current room without its create event (as
    // where the platform would have kept it).
    CInstance* Place(int32_t object, double x = 0, double y = 0);
    // Replaces a registered built-in by a recording double.
    BuiltinDouble& Replace(const char* name);

    // The save file "Skorvania_Save" of the save area: written as one Base64
    // line of the ini text, and read back decoded.
    void PutSave(const std::string& ini) const;
    std::string SaveBytes() const;
    std::string SaveIni() const;
    bool SaveExists() const;

    // Live (not destroyed) instances of an object in the current room, in
    // creation order.
    std::vector<CInstance*> Live(int32_t object) const;
    // A built-in variable of an instance, as a number.
    static double Var(CInstance* instance, GameVariable var, int32_t index = INT32_MIN);

    static double Real(RValue* v);
    static std::string Text(RValue* v);

    std::unique_ptr<SaveAreaSandbox> sandbox;
};

}  // namespace game_objects_test
