#include "room/camera/camera_builtins.h"

#include <cmath>
#include <cstdio>

#include "value/abi/builtin_result.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "graphics/frame.h"
#include "room/camera/camera.h"
#include "room/room.h"
#include "sprite/shapes/result_arrays.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

void SetReal(RValue& result, double d) { Result_SetNumber(result, d); }
void SetUndefined(RValue& result) {
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    RValue_SetUndefined(&result);
}

void ReportError(const char* name, const char* what) {
    char text[256];
    std::snprintf(text, sizeof text, "%s() - %s", name, what);
    Error_Show_Action(text, false);
}

// The common start of the camera built-ins: result -1, the argument count
// checked, then the camera of argument 0 (null: nothing more to do).
CCamera* Begin(RValue& result, const char* name, int argc, int want, RValue* args) {
    SetReal(result, -1.0);
    if (argc != want) {
        ReportError(name, "wrong number of arguments");
        return nullptr;
    }
    return g_CameraManager.GetCamera(ZRGetInt32(args, 0));
}

#define CAMERA_BUILTIN(fn, name, want)                                         \
    void fn(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { \
        CCamera* cam = Begin(result, name, argc, want, args);                  \
        if (cam == nullptr) return;

void F_CameraCreate(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    SetReal(result, -1.0);
    if (argc != 0) {
        ReportError("camera_create", "doesn't take any arguments");
        return;
    }
    SetReal(result, g_CameraManager.CreateCamera()->GetID());
}

void F_CameraCreateView(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, -1.0);
    if (argc < 4) {
        ReportError("camera_create_view", "must have at least 4 arguments");
        return;
    }
    CCamera* c = g_CameraManager.CreateCamera();
    c->SetViewX(ZRGetFloat(args, 0));
    c->SetViewY(ZRGetFloat(args, 1));
    c->SetViewWidth(ZRGetFloat(args, 2));
    c->SetViewHeight(ZRGetFloat(args, 3));
    c->SetAngle(argc > 4 ? ZRGetFloat(args, 4) : 0.0f);
    c->SetTarget(argc > 5 ? ZRGetInt32(args, 5) : -1);
    c->SetSpeedX(argc > 6 ? ZRGetFloat(args, 6) : -1.0f);
    c->SetSpeedY(argc > 7 ? ZRGetFloat(args, 7) : -1.0f);
    c->SetBorderX(argc > 8 ? ZRGetFloat(args, 8) : 0.0f);
    c->SetBorderY(argc > 9 ? ZRGetFloat(args, 9) : 0.0f);
    c->Rebuild();
    SetReal(result, c->GetID());
}

void F_CameraDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, -1.0);
    if (argc != 1) {
        ReportError("camera_destroy", "wrong number of arguments");
        return;
    }
    g_CameraManager.DestroyCamera(ZRGetInt32(args, 0));
}

CAMERA_BUILTIN(F_CameraApply, "camera_apply", 1)
    cam->Apply();
}

void F_CameraGetActive(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    SetReal(result, -1.0);
    if (argc != 0) {
        ReportError("camera_get_active", "wrong number of arguments");
        return;
    }
    if (CCamera* c = g_CameraManager.GetActiveCamera()) SetReal(result, c->GetID());
}

void F_CameraGetDefault(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    SetReal(result, -1.0);
    if (argc != 0) {
        ReportError("camera_get_default", "wrong number of arguments");
        return;
    }
    if (g_CameraManager.GetCamera(g_DefaultCamera) != nullptr) SetReal(result, g_DefaultCamera);
}

void F_CameraSetDefault(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, -1.0);
    if (argc != 1) {
        ReportError("camera_set_default", "wrong number of arguments");
        return;
    }
    SetUndefined(result);
    if (CCamera* cam = g_CameraManager.GetCamera(ZRGetInt32(args, 0))) g_DefaultCamera = cam->GetID();
}

// Reads the 16 entries of row 0 of an array argument; false after the error.
bool ReadMatrix(const char* name, RValue* arg, float out[16]) {
    if (RValue_Kind(*arg) != KIND_ARRAY || arg->pArray == nullptr) {
        ReportError(name, "array invalid (has it been created properly?)");
        return false;
    }
    const RValueArray* a = arg->pArray;
    if (a->rowCount < 1 || a->rows[0].length != 16) {
        ReportError(name, "must be 16 entries in array");
        return false;
    }
    for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(RValue_ToReal(&a->rows[0].values[i]));
    return true;
}

CAMERA_BUILTIN(F_CameraSetViewMat, "camera_set_view_mat", 2)
    float m[16];
    if (ReadMatrix("camera_set_view_mat", &args[1], m)) cam->SetViewMat(m);
}
CAMERA_BUILTIN(F_CameraSetProjMat, "camera_set_proj_mat", 2)
    float m[16];
    if (ReadMatrix("camera_set_proj_mat", &args[1], m)) cam->SetProjMat(m);
}
CAMERA_BUILTIN(F_CameraSetUpdateScript, "camera_set_update_script", 2)
    cam->SetUpdateScript(ZRGetInt32(args, 1));
}
CAMERA_BUILTIN(F_CameraSetBeginScript, "camera_set_begin_script", 2)
    cam->SetBeginScript(ZRGetInt32(args, 1));
}
CAMERA_BUILTIN(F_CameraSetEndScript, "camera_set_end_script", 2)
    cam->SetEndScript(ZRGetInt32(args, 1));
}
CAMERA_BUILTIN(F_CameraSetViewPos, "camera_set_view_pos", 3)
    cam->SetViewX(ZRGetFloat(args, 1));
    cam->SetViewY(ZRGetFloat(args, 2));
    cam->SetDirty();
}
CAMERA_BUILTIN(F_CameraSetViewSize, "camera_set_view_size", 3)
    cam->SetViewWidth(ZRGetFloat(args, 1));
    cam->SetViewHeight(ZRGetFloat(args, 2));
    cam->SetDirty();
}
CAMERA_BUILTIN(F_CameraSetViewSpeed, "camera_set_view_speed", 3)
    cam->SetSpeedX(ZRGetFloat(args, 1));
    cam->SetSpeedY(ZRGetFloat(args, 2));
}
CAMERA_BUILTIN(F_CameraSetViewBorder, "camera_set_view_border", 3)
    cam->SetBorderX(ZRGetFloat(args, 1));
    cam->SetBorderY(ZRGetFloat(args, 2));
}
CAMERA_BUILTIN(F_CameraSetViewAngle, "camera_set_view_angle", 2)
    cam->SetAngle(ZRGetFloat(args, 1));
    cam->SetDirty();
}
CAMERA_BUILTIN(F_CameraSetViewTarget, "camera_set_view_target", 2)
    cam->SetTarget(ZRGetInt32(args, 1));
}

void MatrixResult(RValue& result, const float m[16]) {
    double d[16];
    for (int i = 0; i < 16; ++i) d[i] = m[i];
    CreateRealArray(&result, 16, d);
}

CAMERA_BUILTIN(F_CameraGetViewMat, "camera_get_view_mat", 1)
    float m[16];
    cam->GetViewMat(m);
    MatrixResult(result, m);
}
CAMERA_BUILTIN(F_CameraGetProjMat, "camera_get_proj_mat", 1)
    float m[16];
    cam->GetProjMat(m);
    MatrixResult(result, m);
}

#define CAMERA_GETTER(fn, name, expr) \
    CAMERA_BUILTIN(fn, name, 1)       \
        SetReal(result, cam->expr);   \
    }

CAMERA_GETTER(F_CameraGetUpdateScript, "camera_get_update_script", GetUpdateScript())
CAMERA_GETTER(F_CameraGetBeginScript, "camera_get_begin_script", GetBeginScript())
CAMERA_GETTER(F_CameraGetEndScript, "camera_get_end_script", GetEndScript())
CAMERA_GETTER(F_CameraGetViewX, "camera_get_view_x", GetViewX())
CAMERA_GETTER(F_CameraGetViewY, "camera_get_view_y", GetViewY())
CAMERA_GETTER(F_CameraGetViewWidth, "camera_get_view_width", GetViewWidth())
CAMERA_GETTER(F_CameraGetViewHeight, "camera_get_view_height", GetViewHeight())
CAMERA_GETTER(F_CameraGetViewSpeedX, "camera_get_view_speed_x", GetSpeedX())
CAMERA_GETTER(F_CameraGetViewSpeedY, "camera_get_view_speed_y", GetSpeedY())
CAMERA_GETTER(F_CameraGetViewBorderX, "camera_get_view_border_x", GetBorderX())
CAMERA_GETTER(F_CameraGetViewBorderY, "camera_get_view_border_y", GetBorderY())
CAMERA_GETTER(F_CameraGetViewAngle, "camera_get_view_angle", GetAngle())
CAMERA_GETTER(F_CameraGetViewTarget, "camera_get_view_target", GetTarget())

// The view of argument 0 in the current room; indices outside 0..7 are view 0.
CView* ViewArg(RValue* args) {
    if (g_pCurrentRoom == nullptr) return nullptr;
    int32_t n = ZRGetInt32(args, 0);
    if (n < 0 || n >= ROOM_VIEW_COUNT) n = 0;
    return &g_pCurrentRoom->m_views[n];
}

int32_t RoundedArg(RValue* args) {
    return RealToInt32(std::nearbyint(ZRGetReal(args, 1)));
}

// The view built-ins read exactly their arguments: a call with another count
// (only malformed bytecode makes one) is reported as the camera built-ins
// report it, and reads none.
#define VIEW_GETTER(fn, name, expr)                                              \
    void fn(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {  \
        if (argc != 1) {                                                        \
            SetReal(result, -1.0);                                              \
            ReportError(name, "wrong number of arguments");                     \
            return;                                                             \
        }                                                                       \
        CView* v = ViewArg(args);                                               \
        SetReal(result, v != nullptr ? static_cast<double>(expr) : -1.0);        \
    }
#define VIEW_SETTER(fn, name, stmt, markBounds)                                  \
    void fn(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {  \
        SetUndefined(result);                                                   \
        if (argc != 2) {                                                        \
            ReportError(name, "wrong number of arguments");                     \
            return;                                                             \
        }                                                                       \
        CView* v = ViewArg(args);                                               \
        if (v == nullptr) return;                                               \
        const int32_t value = RoundedArg(args);                                 \
        stmt;                                                                   \
        if (markBounds) MarkViewBoundsDirty();                                  \
    }

VIEW_GETTER(F_ViewGetCamera, "view_get_camera", v->cameraId)
VIEW_GETTER(F_ViewGetVisible, "view_get_visible", v->visible ? 1 : 0)
VIEW_GETTER(F_ViewGetXPort, "view_get_xport", v->portX)
VIEW_GETTER(F_ViewGetYPort, "view_get_yport", v->portY)
VIEW_GETTER(F_ViewGetWPort, "view_get_wport", v->portW)
VIEW_GETTER(F_ViewGetHPort, "view_get_hport", v->portH)
VIEW_GETTER(F_ViewGetSurfaceId, "view_get_surface_id", v->surface)
VIEW_SETTER(F_ViewSetCamera, "view_set_camera", v->cameraId = value, false)
VIEW_SETTER(F_ViewSetVisible, "view_set_visible", v->visible = value > 0, false)
VIEW_SETTER(F_ViewSetXPort, "view_set_xport", v->portX = value, true)
VIEW_SETTER(F_ViewSetYPort, "view_set_yport", v->portY = value, true)
VIEW_SETTER(F_ViewSetWPort, "view_set_wport", v->portW = value, true)
VIEW_SETTER(F_ViewSetHPort, "view_set_hport", v->portH = value, true)
VIEW_SETTER(F_ViewSetSurfaceId, "view_set_surface_id", v->surface = value, false)

const BuiltinEntry kEntries[] = {
    {"camera_create", F_CameraCreate, 0, 1},
    {"camera_create_view", F_CameraCreateView, 4, 1},
    {"camera_destroy", F_CameraDestroy, 1, 1},
    {"camera_apply", F_CameraApply, 1, 1},
    {"camera_get_active", F_CameraGetActive, 0, 1},
    {"camera_get_default", F_CameraGetDefault, 0, 1},
    {"camera_set_default", F_CameraSetDefault, 1, 1},
    {"camera_set_view_mat", F_CameraSetViewMat, 2, 1},
    {"camera_set_proj_mat", F_CameraSetProjMat, 2, 1},
    {"camera_set_update_script", F_CameraSetUpdateScript, 2, 1},
    {"camera_set_begin_script", F_CameraSetBeginScript, 2, 1},
    {"camera_set_end_script", F_CameraSetEndScript, 2, 1},
    {"camera_set_view_pos", F_CameraSetViewPos, 3, 1},
    {"camera_set_view_size", F_CameraSetViewSize, 3, 1},
    {"camera_set_view_speed", F_CameraSetViewSpeed, 3, 1},
    {"camera_set_view_border", F_CameraSetViewBorder, 3, 1},
    {"camera_set_view_angle", F_CameraSetViewAngle, 2, 1},
    {"camera_set_view_target", F_CameraSetViewTarget, 2, 1},
    {"camera_get_view_mat", F_CameraGetViewMat, 1, 1},
    {"camera_get_proj_mat", F_CameraGetProjMat, 1, 1},
    {"camera_get_update_script", F_CameraGetUpdateScript, 1, 1},
    {"camera_get_begin_script", F_CameraGetBeginScript, 1, 1},
    {"camera_get_end_script", F_CameraGetEndScript, 1, 1},
    {"camera_get_view_x", F_CameraGetViewX, 1, 1},
    {"camera_get_view_y", F_CameraGetViewY, 1, 1},
    {"camera_get_view_width", F_CameraGetViewWidth, 1, 1},
    {"camera_get_view_height", F_CameraGetViewHeight, 1, 1},
    {"camera_get_view_speed_x", F_CameraGetViewSpeedX, 1, 1},
    {"camera_get_view_speed_y", F_CameraGetViewSpeedY, 1, 1},
    {"camera_get_view_border_x", F_CameraGetViewBorderX, 1, 1},
    {"camera_get_view_border_y", F_CameraGetViewBorderY, 1, 1},
    {"camera_get_view_angle", F_CameraGetViewAngle, 1, 1},
    {"camera_get_view_target", F_CameraGetViewTarget, 1, 1},
    {"view_get_camera", F_ViewGetCamera, 1, 1},
    {"view_get_visible", F_ViewGetVisible, 1, 1},
    {"view_get_xport", F_ViewGetXPort, 1, 1},
    {"view_get_yport", F_ViewGetYPort, 1, 1},
    {"view_get_wport", F_ViewGetWPort, 1, 1},
    {"view_get_hport", F_ViewGetHPort, 1, 1},
    {"view_get_surface_id", F_ViewGetSurfaceId, 1, 1},
    {"view_set_camera", F_ViewSetCamera, 2, 1},
    {"view_set_visible", F_ViewSetVisible, 2, 1},
    {"view_set_xport", F_ViewSetXPort, 2, 1},
    {"view_set_yport", F_ViewSetYPort, 2, 1},
    {"view_set_wport", F_ViewSetWPort, 2, 1},
    {"view_set_hport", F_ViewSetHPort, 2, 1},
    {"view_set_surface_id", F_ViewSetSurfaceId, 2, 1},
};

}  // namespace

void InitCameraFunctions() {
    Function_AddTable(kEntries);
}
