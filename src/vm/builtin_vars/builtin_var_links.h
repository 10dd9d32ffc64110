// The built-in variables of arguments, game-wide state and instances reach
// the state they read and write through its owners. Owners that are built on
// top of this module install their entries here when they start; an unset
// entry knows nothing: its variables read their start values and writes to
// them change nothing.
#pragma once
#include <cstdint>

class CInstance;
struct RefString;

// The game-wide values of the run-time commands: score, lives and health,
// their display flags and captions, and the cursor sprite. The owner keeps
// one record and points the links at it.
struct GameScoreState {
    int32_t score;
    int32_t lives;
    double health;
    bool showScore;
    bool showLives;
    bool showHealth;
    // Reference-counted texts, null for none; the record holds one reference
    // to each.
    RefString* captionScore;
    RefString* captionLives;
    RefString* captionHealth;
    bool captionSet;  // raised by show_score and action_set_caption; saved games keep it
    int32_t cursorSprite;
};

// Start values: score 0, lives -1, health 100, only the score shown,
// captions "Score: ", "Lives: " and "Health: ", cursor sprite -1.
void GameScoreState_Init(GameScoreState* state);
// Releases the captions and clears the record.
void GameScoreState_Free(GameScoreState* state);

struct BuiltinVariableLinks {
    // The run-time commands' record (score, lives, health, captions, cursor).
    GameScoreState* scoreState;
    // Main loop: frames counted in the last whole wall-clock second (fps).
    int32_t (*framesLastSecond)();
    // Graphics device: the measured frame rate (fps_real) and the
    // application surface's id (0xFEEEDEAD while there is none).
    float (*measuredFrameRate)();
    int32_t (*applicationSurfaceId)();
    // Main loop: microseconds between the starts of this step and the
    // previous one (delta_time).
    int64_t (*frameDelta)();
    // Date functions: true while their time zone is UTC, false for local time.
    bool (*dateTimeZoneUtc)();

    // Instance geometry: recomputes the bounding box of a dirty instance and
    // clears its dirty flag.
    void (*computeBBox)(CInstance* instance);
    // Sprites: the size and origin of a sprite; false when no sprite has the
    // index.
    bool (*spriteGeometry)(int32_t sprite, int32_t* width, int32_t* height, int32_t* xorigin, int32_t* yorigin);
    // Layers of the current room. An instance on a layer whose depth differs
    // from the integer part of its new depth is moved by depth (the first
    // run-time layer of that depth, made when missing).
    void (*layerDepthChanged)(CInstance* instance);
    // -1 when the current room has no layer of the id, 1 for a layer the
    // room made by itself to hold instances of one depth, 0 for others.
    int32_t (*layerKind)(int32_t layerId);
    // Detaches the instance from its layer (LayerDetachInstance).
    void (*layerDetachInstance)(CInstance* instance);
    // Adds the instance to the layer of the id (LayerAddInstance); false,
    // with nothing changed, when the room has no such layer.
    bool (*layerAddInstance)(int32_t layerId, CInstance* instance);
};
extern BuiltinVariableLinks g_BuiltinVariableLinks;

// The rows of the neighbouring groups, registered in their places among
// these rows: the physics and remaining instance variables (between the
// timeline rows and layer), the room identity rows (room to
// transition_steps, after undefined) and the room, background and view rows
// (room_width to view_camera, after instance_id).
struct BuiltinVariableInserts {
    void (*instanceTail)();
    void (*roomIdentity)();
    void (*roomViewsBackgrounds)();
};
extern BuiltinVariableInserts g_BuiltinVariableInserts;
