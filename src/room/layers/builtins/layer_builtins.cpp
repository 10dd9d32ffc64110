/*
 * Implements the general layer built-ins, defines the helpers that the element built-ins also
 * call, and registers the tables of all the layer groups. A typical handler writes its fallback
 * result, checks the argument count, resolves the target room and then a layer or element in it,
 * and only after that reads or changes anything. The target room is shared state:
 * layer_set_target_room decides which room later calls work on until it is set again or reset. A
 * bad count goes to LB_Error, while a failed lookup is usually a console line or silence.
 */
#include "room/layers/builtins/layer_builtins.h"

#include <cstdio>
#include <vector>

#include "value/abi/builtin_result.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "foundation/console.h"
#include "room/layers/builtins/layer_builtin_helpers.h"
#include "room/layers/layer_manager.h"
#include "room/room.h"
#include "world/instance/change_lists.h"
#include "world/instance/instance.h"
#include "world/object/object.h"
#include "sprite/shapes/result_arrays.h"
#include "value/rvalue_convert.h"

// Shared helpers.

void LB_Error(const char* text) { Error_Show(text, false); }

// Returns false once the error is reported, so a caller returns at once and the script gets the
// fallback written beforehand. Call it before args is touched, because the ZRGet calls take an
// index but no count. A message longer than the buffer is cut and still null-terminated.
bool LB_CheckCount(int argc, int need, const char* name) {
    if (argc == need) return true;
    char text[160];
    snprintf(text, sizeof text, "%s() - wrong number of arguments", name);
    LB_Error(text);
    return false;
}

bool LB_CheckCountText(int argc, int need, const char* text) {
    if (argc == need) return true;
    LB_Error(text);
    return false;
}

// The kind of the value decides, not its content: the string "12" is looked up as a name, the
// number 12 as an id. The null test on room lets callers pass LayerGetTargetRoom() straight in and
// test only the layer they get back.
CLayer* LB_FindLayer(CRoom* room, RValue* args, int index) {
    if (room == nullptr) return nullptr;
    if (RValue_Kind(args[index]) == KIND_STRING) return LayerFindByName(room, ZRGetString(args, index));
    return LayerFind(room, ZRGetInt32(args, index));
}

// Null stands for three cases alike: no target room, no element with that id, or an element of
// another kind. Because m_type has been compared, callers can static_cast the result to the
// matching element class.
CLayerElementBase* LB_FindElementOfKind(RValue* args, int index, int32_t kind) {
    CRoom* room = LayerGetTargetRoom();
    if (room == nullptr) return nullptr;
    CLayerElementBase* e = LayerFindElement(room, ZRGetInt32(args, index));
    return e != nullptr && e->m_type == kind ? e : nullptr;
}

// Searches one layer only, so an element that sits on another layer of the room is not found.
// Accepting a null layer lets the exists built-ins pass on a failed layer lookup without testing
// it.
CLayerElementBase* LB_FirstWithId(const CLayer* layer, int32_t id) {
    if (layer == nullptr) return nullptr;
    for (CLayerElementBase* e = layer->m_pFront; e != nullptr; e = e->m_pNext) {
        if (e->m_id == id) return e;
    }
    return nullptr;
}

void LB_SetReal(RValue& result, double value) { Result_SetNumber(result, value); }
void LB_SetString(RValue& result, const char* text) { RValue_SetString(&result, text); }
bool LB_TargetIsCurrent(const CRoom* room) { return room != nullptr && room == g_pCurrentRoom; }

namespace {

// Layer getters and setters that share a shape: find the layer, then read or
// write one field.
using LayerField = float CLayer::*;

// The member pointer picks the field, so one body serves the offset and speed setters. The result
// stays -1 whether or not the write happened; a script cannot tell a missing layer from success.
void SetLayerFloat(RValue& result, int argc, RValue* args, const char* name, LayerField field) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 2, name)) return;
    CLayer* layer = LB_FindLayer(LayerGetTargetRoom(), args, 0);
    if (layer != nullptr) layer->*field = ZRGetFloat(args, 1);
}

// A missing layer reads as 0, just like a field that holds 0. The field is a float widened to
// double, so a layer_x of 0.1 reads back as about 0.10000000149.
void GetLayerFloat(RValue& result, int argc, RValue* args, const char* name, LayerField field) {
    LB_SetReal(result, 0.0);
    if (!LB_CheckCount(argc, 1, name)) return;
    CLayer* layer = LB_FindLayer(LayerGetTargetRoom(), args, 0);
    if (layer != nullptr) LB_SetReal(result, layer->*field);
}

// Takes the argument as a name in every case. Unlike the built-ins that use LB_FindLayer, it does
// not look a number up as an id.
void F_LayerGetId(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 1, "layer_get_id")) return;
    CLayer* layer = LayerFindByName(LayerGetTargetRoom(), ZRGetString(args, 0));
    if (layer != nullptr) LB_SetReal(result, layer->m_id);
}

// The result is an array on every path: a one-element array with -1 is put in place first and
// stays for a bad count, no room or no match. Layers can share a depth, so with layers at 100, 100
// and 200 a query for 100 gives two ids. Dynamic layers are left out, as in layer_get_all.
void F_LayerGetIdAtDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const double none = -1.0;
    CreateRealArray(&result, 1, &none);
    if (!LB_CheckCountText(argc, 1, "layer_get_id_at_depth() - takes a single argument")) return;
    CRoom* room = LayerGetTargetRoom();
    if (room == nullptr) return;
    const int32_t depth = ZRGetInt32(args, 0);
    std::vector<double> ids;
    for (CLayer* l = room->m_layers.m_pFirst; l != nullptr; l = l->m_pNext) {
        if (!l->m_dynamic && l->m_depth == depth) ids.push_back(l->m_id);
    }
    if (!ids.empty()) CreateRealArray(&result, static_cast<int>(ids.size()), ids.data());
}

void F_LayerGetDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 1, "layer_get_depth")) return;
    CLayer* layer = LB_FindLayer(LayerGetTargetRoom(), args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_get_depth() - layer not found in current room\n");
        return;
    }
    LB_SetReal(result, layer->m_depth);
}

// The name is optional, so the test is for at least one argument instead of an exact count. With a
// single argument LayerCreate receives a null name.
void F_LayerCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (argc < 1) {
        LB_Error("layer_create() - must have at least 1 argument");
        return;
    }
    const int32_t depth = ZRGetInt32(args, 0);
    const char* name = argc > 1 ? ZRGetString(args, 1) : nullptr;
    CRoom* room = LayerGetTargetRoom();
    if (room == nullptr) return;
    CLayer* layer = LayerCreate(room, depth, name);
    LB_SetReal(result, layer->m_id);
}

// LB_FindLayer gives null when there is no room, so past the layer test room is known to be
// non-null. The result is -1 even after the layer was destroyed.
void F_LayerDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 1, "layer_destroy")) return;
    CRoom* room = LayerGetTargetRoom();
    CLayer* layer = LB_FindLayer(room, args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_destroy() - layer not found in current room\n");
        return;
    }
    LayerDestroy(room, layer->m_id);
}

void F_LayerDestroyInstances(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCountText(argc, 1, "layer_destroy_instances() - takes one argument")) return;
    CRoom* room = LayerGetTargetRoom();
    if (room == nullptr) return;
    CLayer* layer = LB_FindLayer(room, args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_destroy_instances() - can't find specified layer\n");
        return;
    }
    // Destroy events may change the list: start again from the front each time.
    const int32_t layerId = layer->m_id;
    // The layer is found again by id in each round because it may itself be gone after an element
    // was freed; the loop then simply ends. It also ends when no instance element is left, which
    // relies on LayerFreeElement taking the element off the layer. Elements of other kinds are
    // stepped over and stay.
    for (;;) {
        CLayer* l = LayerFind(room, layerId);
        if (l == nullptr) return;
        CLayerElementBase* e = l->m_pFront;
        while (e != nullptr && e->m_type != eLayerElementType_Instance) e = e->m_pNext;
        if (e == nullptr) return;
        LayerFreeElement(room, l, e, true);
    }
}

// In the current room the live CInstance is moved; in any other room only the id is known, so an
// element carrying that id is added instead. Both paths first take the instance off the layer it
// was on, so that it is not listed on two layers.
void F_LayerAddInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 2, "layer_add_instance")) return;
    CRoom* room = LayerGetTargetRoom();
    CLayer* layer = LB_FindLayer(room, args, 0);
    if (layer == nullptr) {
        LB_Error("layer_add_instance() - could not find specified layer in current room");
        return;
    }
    const int32_t id = ZRGetInt32(args, 1);
    if (room == g_pCurrentRoom) {
        CInstance* instance = id >= 0 ? Instance_Find(id) : nullptr;
        if (instance == nullptr) {
            LB_Error("layer_add_instance() - could not find specified instance");
            return;
        }
        if (instance->i_onlayer) {
            CLayer* old = LayerFind(room, instance->i_layer);
            if (old != nullptr) {
                LayerRemoveInstance(room, old, instance);
            } else {
                // The layer recorded in the instance no longer exists, so there is no list to
                // remove it from. Only the instance's own record is cleared before it is added
                // anew.
                instance->i_onlayer = false;
                instance->i_layer = -1;
            }
        }
        LayerAddInstance(room, layer, instance);
        return;
    }
    SRoomLayers& rl = room->m_layers;
    CLayerInstanceElement* existing = rl.m_instanceMap.Find(id);
    if (existing != nullptr && existing->m_pLayer != nullptr && LayerFind(room, existing->m_pLayer->m_id) != nullptr) {
        LayerRemoveInstanceById(room, existing->m_pLayer, id);
        layer = LB_FindLayer(room, args, 0);  // an emptied automatic layer may be gone
        if (layer == nullptr) return;
    }
    // Both ids are filled in before the element is linked into the layer and entered into the
    // room's records, so neither step sees it without them. m_pInstance is not set here; walks
    // over instance elements, such as the one in layer_depth, test that pointer before use.
    CLayerInstanceElement* e = LayerNewInstanceElement();
    e->m_instanceID = id;
    e->m_id = LayerNextElementId();
    LayerInsertElementFront(layer, e);
    LayerEnterElement(&rl, e);
}

bool InstanceIsOrInherits(const CInstance* instance, int32_t objectIndex) {
    if (instance->i_objindex == objectIndex) return true;
    return instance->m_pObject != nullptr && instance->m_pObject->HasAncestor(objectIndex);
}

// The size of the second argument decides how it is read: above 99999 it is an instance id,
// otherwise an object index. So 100000 asks for that one instance, while 99999 asks for an
// instance of object 99999 or of an object that inherits from it. A hit gives 1; a miss gives the
// same -1 as an error.
void F_LayerHasInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 2, "layer_has_instance")) return;
    CLayer* layer = LB_FindLayer(LayerGetTargetRoom(), args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_has_instance() - could not find specified layer in current room\n");
        return;
    }
    const int32_t value = ZRGetInt32(args, 1);
    if (value > 99999) {
        CInstance* instance = Instance_Find(value);
        if (instance == nullptr) {
            DebugConsole->Output("layer_has_instance() - could not find specified instance\n");
            return;
        }
        // Answered from the instance's own record without walking the layer. i_layer counts only
        // while i_onlayer is set.
        if (instance->i_onlayer && instance->i_layer == layer->m_id) LB_SetReal(result, 1.0);
        return;
    }
    for (CLayerElementBase* e = layer->m_pFront; e != nullptr; e = e->m_pNext) {
        if (e->m_type != eLayerElementType_Instance) continue;
        CInstance* instance = static_cast<CLayerInstanceElement*>(e)->m_pInstance;
        if (instance != nullptr && InstanceIsOrInherits(instance, value)) {
            LB_SetReal(result, 1.0);
            return;
        }
    }
}

void F_LayerSetVisible(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 2, "layer_set_visible")) return;
    CLayer* layer = LB_FindLayer(LayerGetTargetRoom(), args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_set_visible() - could not find specified layer in current room\n");
        return;
    }
    layer->m_visible = ZRGetBool(args, 1);
}

void F_LayerGetVisible(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, 0.0);
    if (!LB_CheckCount(argc, 1, "layer_get_visible")) return;
    CLayer* layer = LB_FindLayer(LayerGetTargetRoom(), args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_get_visible() - could not find specified layer in current room\n");
        return;
    }
    LB_SetReal(result, layer->m_visible ? 1.0 : 0.0);
}

void F_LayerExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, 0.0);
    if (!LB_CheckCount(argc, 1, "layer_exists")) return;
    if (LB_FindLayer(LayerGetTargetRoom(), args, 0) != nullptr) LB_SetReal(result, 1.0);
}

// Wrappers that tie a script name to a field. The name here is used only in the error text, so
// keep it equal to the one in the table below.
void F_LayerX(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { SetLayerFloat(r, argc, a, "layer_x", &CLayer::m_xoffset); }
void F_LayerY(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { SetLayerFloat(r, argc, a, "layer_y", &CLayer::m_yoffset); }
void F_LayerHSpeed(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { SetLayerFloat(r, argc, a, "layer_hspeed", &CLayer::m_hspeed); }
void F_LayerVSpeed(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { SetLayerFloat(r, argc, a, "layer_vspeed", &CLayer::m_vspeed); }
void F_LayerGetX(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { GetLayerFloat(r, argc, a, "layer_get_x", &CLayer::m_xoffset); }
void F_LayerGetY(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { GetLayerFloat(r, argc, a, "layer_get_y", &CLayer::m_yoffset); }
void F_LayerGetHSpeed(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { GetLayerFloat(r, argc, a, "layer_get_hspeed", &CLayer::m_hspeed); }
void F_LayerGetVSpeed(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { GetLayerFloat(r, argc, a, "layer_get_vspeed", &CLayer::m_vspeed); }

using LayerIntField = int32_t CLayer::*;

// Serves the script and the shader setters, told apart by the script flag. A script value other
// than -1 also calls LayerEnsureScriptInstance; -1 and shader values only set the field.
void SetLayerScript(RValue& result, int argc, RValue* args, const char* name, LayerIntField field, bool script) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 2, name)) return;
    CLayer* layer = LB_FindLayer(LayerGetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    const int32_t value = ZRGetInt32(args, 1);
    layer->*field = value;
    if (script && value != -1) LayerEnsureScriptInstance();
}

// A missing layer gives -1, which is also the value the setter stores without asking for a script
// instance, so the two read the same.
void GetLayerInt(RValue& result, int argc, RValue* args, const char* name, LayerIntField field) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 1, name)) return;
    CLayer* layer = LB_FindLayer(LayerGetTargetRoom(), args, 0);
    if (layer != nullptr) LB_SetReal(result, layer->*field);
}

void F_LayerScriptBegin(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { SetLayerScript(r, argc, a, "layer_script_begin", &CLayer::m_beginScript, true); }
void F_LayerScriptEnd(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { SetLayerScript(r, argc, a, "layer_script_end", &CLayer::m_endScript, true); }
void F_LayerShader(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { SetLayerScript(r, argc, a, "layer_shader", &CLayer::m_shaderID, false); }
void F_LayerGetScriptBegin(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { GetLayerInt(r, argc, a, "layer_get_script_begin", &CLayer::m_beginScript); }
void F_LayerGetScriptEnd(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { GetLayerInt(r, argc, a, "layer_get_script_end", &CLayer::m_endScript); }
void F_LayerGetShader(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { GetLayerInt(r, argc, a, "layer_get_shader", &CLayer::m_shaderID); }

// Keeps an index, not a room; later built-ins get the room through LayerGetTargetRoom. No result
// is written, and a call without arguments is ignored without an error.
void F_LayerSetTargetRoom(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    LayerSetTargetRoomIndex(ZRGetInt32(args, 0));
}

void F_LayerGetTargetRoom(RValue& result, CInstance*, CInstance*, int, RValue*) {
    LB_SetReal(result, LayerGetTargetRoomIndex());
}

void F_LayerResetTargetRoom(RValue&, CInstance*, CInstance*, int, RValue*) { LayerSetTargetRoomIndex(-1); }

void F_LayerGetAll(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCountText(argc, 0, "layer_get_all() - doesn't take any arguments")) return;
    CRoom* room = LayerGetTargetRoom();
    if (room == nullptr) return;
    std::vector<double> ids;
    for (CLayer* l = room->m_layers.m_pFirst; l != nullptr; l = l->m_pNext) {
        if (!l->m_dynamic) ids.push_back(l->m_id);
    }
    CreateRealArray(&result, static_cast<int>(ids.size()), ids.data());
}

// Ids of all element kinds are listed from front to back, so a script needs layer_get_element_type
// to tell them apart. An empty layer gives a count of 0, not -1.
void F_LayerGetAllElements(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCountText(argc, 1, "layer_get_all_elements() - takes one argument")) return;
    CRoom* room = LayerGetTargetRoom();
    if (room == nullptr) return;
    CLayer* layer = LB_FindLayer(room, args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_get_all_elements() - can't find specified layer\n");
        return;
    }
    std::vector<double> ids;
    for (CLayerElementBase* e = layer->m_pFront; e != nullptr; e = e->m_pNext) ids.push_back(e->m_id);
    CreateRealArray(&result, static_cast<int>(ids.size()), ids.data());
}

// A layer that is found gives a string even when m_pName is null, while a missing layer leaves the
// number -1, so the kind of the result tells them apart.
void F_LayerGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCountText(argc, 1, "layer_get_name() - takes a layer name or ID")) return;
    CLayer* layer = LB_FindLayer(LayerGetTargetRoom(), args, 0);
    if (layer != nullptr) LB_SetString(result, layer->m_pName != nullptr ? layer->m_pName : "");
}

void F_LayerDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCountText(argc, 2, "layer_depth() - wrong number of parameters")) return;
    CRoom* room = LayerGetTargetRoom();
    if (room == nullptr) return;
    CLayer* layer = LB_FindLayer(room, args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_depth() - can't find specified layer\n");
        return;
    }
    const int32_t depth = ZRGetInt32(args, 1);
    // Without this exit an unchanged depth would still go through LayerSetDepth and queue the
    // layer's instances.
    if (depth == layer->m_depth) return;
    LayerSetDepth(room, layer, depth);
    // Instances hold a depth of their own that has to follow the layer's. If the layer goes from
    // 100 to 50, each instance on it gets i_depth 50 and is queued on g_DepthChangeList. Elements
    // of other kinds get no update here.
    for (CLayerElementBase* e = layer->m_pFront; e != nullptr; e = e->m_pNext) {
        if (e->m_type != eLayerElementType_Instance) continue;
        CInstance* instance = static_cast<CLayerInstanceElement*>(e)->m_pInstance;
        if (instance == nullptr) continue;
        instance->i_depth = static_cast<float>(depth);
        ChangeList_Add(&g_DepthChangeList, instance);
    }
}

// Front half shared by the element getters. A bad count raises an error with countText, whereas a
// missing room or element only prints a console line with name. Null comes back in all these cases
// and the caller's preset result stands.
CLayerElementBase* FindElementReporting(int argc, RValue* args, const char* name, const char* countText) {
    if (!LB_CheckCountText(argc, 1, countText)) return nullptr;
    CRoom* room = LayerGetTargetRoom();
    if (room == nullptr) {
        DebugConsole->Output("%s() - room is invalid\n", name);
        return nullptr;
    }
    CLayerElementBase* e = LayerFindElement(room, ZRGetInt32(args, 0));
    if (e == nullptr) DebugConsole->Output("%s() - can't find specified element\n", name);
    return e;
}

void F_LayerGetElementLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    CLayerElementBase* e = FindElementReporting(argc, args, "layer_get_element_layer",
                                                "layer_get_element_layer() - takes a single parameter");
    if (e == nullptr) return;
    // An element can be found in the room and still have no layer, so the pointer is tested before
    // its id is read.
    if (e->m_pLayer == nullptr) {
        DebugConsole->Output("layer_get_element_layer() - element is not on a valid layer\n");
        return;
    }
    LB_SetReal(result, e->m_pLayer->m_id);
}

void F_LayerGetElementType(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    CLayerElementBase* e = FindElementReporting(argc, args, "layer_get_element_type",
                                                "layer_get_element_type() - takes a single parameter");
    if (e != nullptr) LB_SetReal(result, e->m_type);
}

void F_LayerElementMove(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCountText(argc, 2, "layer_element_move() - takes two parameters")) return;
    CRoom* room = LayerGetTargetRoom();
    if (room == nullptr) {
        DebugConsole->Output("layer_element_move() - room is invalid\n");
        return;
    }
    CLayerElementBase* e = LayerFindElement(room, ZRGetInt32(args, 0));
    if (e == nullptr) {
        DebugConsole->Output("layer_element_move() - can't find specified element\n");
        return;
    }
    // The target is looked up by id only; a layer name is not resolved here as it is in the
    // built-ins that use LB_FindLayer.
    CLayer* target = LayerFind(room, ZRGetInt32(args, 1));
    if (target == nullptr) {
        DebugConsole->Output("layer_element_move() - can't find target layer\n");
        return;
    }
    if (e->m_pLayer != target) LayerMoveElement(room, e, target);
}

void F_LayerForceDrawDepth(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!LB_CheckCountText(argc, 2, "layer_force_draw_depth() - takes two parameters")) return;
    LayerForceDrawDepth(ZRGetBool(args, 0), ZRGetInt32(args, 1));
}

void F_LayerIsDrawDepthForced(RValue& result, CInstance*, CInstance*, int, RValue*) {
    LB_SetReal(result, LayerIsDrawDepthForced() ? 1.0 : 0.0);
}

void F_LayerGetForcedDepth(RValue& result, CInstance*, CInstance*, int, RValue*) {
    LB_SetReal(result, LayerGetForcedDepth());
}

// Failure gives -4, not the -1 that the layer lookups leave. The stored m_instanceID is read
// instead of m_pInstance, so it also answers for an element without an instance pointer, like the
// ones layer_add_instance makes outside the current room.
void F_LayerInstanceGetInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -4.0);
    if (!LB_CheckCount(argc, 1, "layer_instance_get_instance")) return;
    CLayerElementBase* e = LB_FindElementOfKind(args, 0, eLayerElementType_Instance);
    if (e != nullptr) LB_SetReal(result, static_cast<CLayerInstanceElement*>(e)->m_instanceID);
}

}  // namespace

// A const array at namespace scope is private to its file by default. The extern declaration in
// layer_builtins.h gives this one external linkage, so the include has to stay for other files to
// link against it.
const BuiltinEntry kLayerGeneralBuiltins[] = {
    {"layer_get_id", F_LayerGetId, 1, 1},
    {"layer_get_id_at_depth", F_LayerGetIdAtDepth, 1, 1},
    {"layer_get_depth", F_LayerGetDepth, 1, 1},
    {"layer_create", F_LayerCreate, 2, 1},
    {"layer_destroy", F_LayerDestroy, 1, 1},
    {"layer_destroy_instances", F_LayerDestroyInstances, 1, 1},
    {"layer_add_instance", F_LayerAddInstance, 2, 1},
    {"layer_has_instance", F_LayerHasInstance, 2, 1},
    {"layer_set_visible", F_LayerSetVisible, 2, 1},
    {"layer_get_visible", F_LayerGetVisible, 1, 1},
    {"layer_exists", F_LayerExists, 1, 1},
    {"layer_x", F_LayerX, 2, 1},
    {"layer_y", F_LayerY, 2, 1},
    {"layer_get_x", F_LayerGetX, 1, 1},
    {"layer_get_y", F_LayerGetY, 1, 1},
    {"layer_hspeed", F_LayerHSpeed, 2, 1},
    {"layer_vspeed", F_LayerVSpeed, 2, 1},
    {"layer_get_hspeed", F_LayerGetHSpeed, 1, 1},
    {"layer_get_vspeed", F_LayerGetVSpeed, 1, 1},
    {"layer_script_begin", F_LayerScriptBegin, 2, 1},
    {"layer_script_end", F_LayerScriptEnd, 2, 1},
    {"layer_shader", F_LayerShader, 2, 1},
    {"layer_get_script_begin", F_LayerGetScriptBegin, 1, 1},
    {"layer_get_script_end", F_LayerGetScriptEnd, 1, 1},
    {"layer_get_shader", F_LayerGetShader, 1, 1},
    {"layer_set_target_room", F_LayerSetTargetRoom, 1, 1},
    {"layer_get_target_room", F_LayerGetTargetRoom, 0, 1},
    {"layer_reset_target_room", F_LayerResetTargetRoom, 0, 1},
    {"layer_get_all", F_LayerGetAll, 0, 1},
    {"layer_get_all_elements", F_LayerGetAllElements, 1, 1},
    {"layer_get_name", F_LayerGetName, 1, 1},
    {"layer_depth", F_LayerDepth, 2, 1},
    {"layer_get_element_layer", F_LayerGetElementLayer, 1, 1},
    {"layer_get_element_type", F_LayerGetElementType, 1, 1},
    {"layer_element_move", F_LayerElementMove, 2, 1},
    {"layer_force_draw_depth", F_LayerForceDrawDepth, 2, 1},
    {"layer_is_draw_depth_forced", F_LayerIsDrawDepthForced, 0, 1},
    {"layer_get_forced_depth", F_LayerGetForcedDepth, 0, 1},
};
// The header declares the array without a bound, so its size can be taken only here. The count
// follows by itself when an entry is added.
const int32_t kLayerGeneralBuiltinCount = sizeof(kLayerGeneralBuiltins) / sizeof(kLayerGeneralBuiltins[0]);

const BuiltinEntry kLayerGeneralTailBuiltins[] = {
    {"layer_instance_get_instance", F_LayerInstanceGetInstance, 1, 1},
};
// Written by hand: an entry added to the tail table is not registered until this number is raised.
const int32_t kLayerGeneralTailBuiltinCount = 1;

// The order of groups is the registration order, and the tail table exists so that its entry comes
// after the tile group.
void InitLayerFunctions() {
    const struct {
        const BuiltinEntry* table;
        int32_t count;
    } groups[] = {
        {kLayerGeneralBuiltins, kLayerGeneralBuiltinCount},     {kLayerBackgroundBuiltins, kLayerBackgroundBuiltinCount},
        {kLayerSpriteBuiltins, kLayerSpriteBuiltinCount},       {kTilemapBuiltins, kTilemapBuiltinCount},
        {kLayerTileBuiltins, kLayerTileBuiltinCount},           {kLayerGeneralTailBuiltins, kLayerGeneralTailBuiltinCount},
    };
    for (const auto& g : groups) Function_AddTable(g.table, static_cast<size_t>(g.count));
}

// These tag the result as KIND_BOOL, whereas LB_SetReal names no kind. The handlers above return
// their yes or no through LB_SetReal.
void Result_True(RValue& result) { Result_SetNumber(result, 1.0, KIND_BOOL); }
void Result_False(RValue& result) { Result_SetNumber(result, 0.0, KIND_BOOL); }
