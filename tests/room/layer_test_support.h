// Shared by the layer tests: a current room in camera-and-layer mode, the layer
// built-ins registered once, calls through the registry, instances entered in
// the id table, and the consoles captured.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "value/abi/function_registry.h"
#include "vm/registered_call.h"
#include "value/abi/runtime_error.h"
#include "foundation/console.h"
#include "room/layers/builtins/layer_builtins.h"
#include "room/layers/layer.h"
#include "room/layers/layer_manager.h"
#include "room/room.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "value/rvalue.h"
#include "support/values.h"

namespace layer_test {

using test_support::Real;
using test_support::Str;

class Capture {
public:
    Capture() : m_debug(DebugConsole.obj), m_error(ErrorConsole.obj) {
        DebugConsole.obj = &m_capture;
        ErrorConsole.obj = &m_capture;
    }
    ~Capture() {
        DebugConsole.obj = m_debug;
        ErrorConsole.obj = m_error;
    }
    std::string Text() const { return m_capture.Text() ? m_capture.Text() : ""; }
    void Clear() { m_capture.Clear(); }

private:
    tagIConsole* m_debug;
    tagIConsole* m_error;
    TErrStreamConsole m_capture;
};



// The routine registered under the name, called with the arguments; the
// result belongs to the caller (free it with RValue_Free).
using registered_call::Call;

// The number result of a call.
inline double Num(const char* name, std::vector<RValue> args, CInstance* self = nullptr) {
    RValue r = Call(name, std::move(args), self);
    const double v = r.val;
    EXPECT_TRUE(RValue_Kind(r) == KIND_REAL || RValue_Kind(r) == KIND_BOOL) << name;
    RValue_Free(&r);
    return v;
}

// The reals of a one-row array result; empty with ok false for another kind.
inline std::vector<double> Reals(RValue r, bool* ok = nullptr) {
    std::vector<double> out;
    if (ok != nullptr) *ok = RValue_Kind(r) == KIND_ARRAY;
    if (RValue_Kind(r) == KIND_ARRAY && r.pArray != nullptr && r.pArray->rowCount > 0) {
        const RValueArrayRow& row = r.pArray->rows[0];
        for (int i = 0; i < row.length; ++i) out.push_back(row.values[i].val);
    }
    RValue_Free(&r);
    return out;
}

// The elements of a layer, front to back, by id.
inline std::vector<int32_t> ElementIds(const CLayer* layer) {
    std::vector<int32_t> out;
    for (const CLayerElementBase* e = layer->m_pFront; e != nullptr; e = e->m_pNext) out.push_back(e->m_id);
    return out;
}

// The depths of the room's layers from first to last.
inline std::vector<int32_t> Depths(const CRoom* room) {
    std::vector<int32_t> out;
    for (const CLayer* l = room->m_layers.m_pFirst; l != nullptr; l = l->m_pNext) out.push_back(l->m_depth);
    return out;
}

class LayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Again after a test that freed the function table.
        int id;
        if (!Function_Find("layer_create", &id)) InitLayerFunctions();
        savedMode = g_NewRuntime;
        g_NewRuntime = true;
        savedNoErrors = g_SwitchNoErrors;
        g_SwitchNoErrors = true;
        LayerPoolsInit();
        LayerSetTargetRoomIndex(-1);
        LayerForceDrawDepth(false, 0);
        room = new CRoom();
        Room_SetCurrent(room, 0);
    }
    void TearDown() override {
        Room_SetCurrent(nullptr, -1);
        delete room;
        for (CInstance* i : instances) {
            InstanceIdTable_Remove(i);
            delete i;
        }
        LayerDestroyScriptInstance();
        Tilemap_SetGlobalMask(TileDefault_Mask);
        Layer_SetDestroyInstanceHook(nullptr);
        g_ErrorAborted = false;
        Error_SetLastTextRef(nullptr);
        g_SwitchNoErrors = savedNoErrors;
        g_NewRuntime = savedMode;
    }

    CInstance* NewInstance(int32_t id, float depth = 0.0f) {
        auto* i = new CInstance(id, -1, false, 0.0f, 0.0f);
        i->i_depth = depth;
        InstanceIdTable_Insert(i);
        instances.push_back(i);
        return i;
    }

    static std::string LastError() {
        std::string text = Error_GetLastText();
        g_ErrorAborted = false;
        Error_SetLastTextRef(nullptr);
        return text;
    }

    CRoom* room = nullptr;
    std::vector<CInstance*> instances;
    bool savedMode = false;
    bool savedNoErrors = false;
    Capture console;
};

}  // namespace layer_test
