// The drag-and-drop actions: one built-in per kind of action, working on
// self, honouring the relative flag where the action says so.
#pragma once

class CInstance;
struct RValue;

// Registers the action group in its order (the particle actions come from
// the particles).
void InitActionFunctions();

#define ACTION(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
// Drawing: sprites, backgrounds, text, shapes, the colour and the font.
ACTION(F_ActionDrawVariable);
ACTION(F_ActionDrawLifeImages);
ACTION(F_ActionDrawHealth);
ACTION(F_ActionDrawSprite);
ACTION(F_ActionDrawBackground);
ACTION(F_ActionDrawText);
ACTION(F_ActionDrawTextTransformed);
ACTION(F_ActionDrawRectangle);
ACTION(F_ActionDrawGradientHor);
ACTION(F_ActionDrawGradientVert);
ACTION(F_ActionDrawEllipse);
ACTION(F_ActionDrawEllipseGradient);
ACTION(F_ActionDrawLine);
ACTION(F_ActionDrawArrow);
ACTION(F_ActionColour);
ACTION(F_ActionFont);
// The group's own switch and the motion actions.
ACTION(F_ActionSetRelative);
ACTION(F_ActionMove);
ACTION(F_ActionSetMotion);
ACTION(F_ActionSetHSpeed);
ACTION(F_ActionSetVSpeed);
ACTION(F_ActionSetGravity);
ACTION(F_ActionSetFriction);
ACTION(F_ActionMovePoint);
ACTION(F_ActionMoveTo);
ACTION(F_ActionMoveStart);
ACTION(F_ActionMoveRandom);
ACTION(F_ActionSnap);
ACTION(F_ActionWrap);
ACTION(F_ActionReverseXDir);
ACTION(F_ActionReverseYDir);
ACTION(F_ActionMoveContact);
ACTION(F_ActionBounce);
ACTION(F_ActionPath);
ACTION(F_ActionPathEnd);
ACTION(F_ActionPathPosition);
ACTION(F_ActionPathSpeed);
ACTION(F_ActionLinearStep);
ACTION(F_ActionPotentialStep);
// Instances, sprites, rooms, timelines and alarms.
ACTION(F_ActionSetSprite);
ACTION(F_ActionKillObject);
ACTION(F_ActionCreateObject);
ACTION(F_ActionCreateObjectMotion);
ACTION(F_ActionCreateObjectRandom);
ACTION(F_ActionChangeObject);
ACTION(F_ActionKillPosition);
ACTION(F_ActionSpriteSet);
ACTION(F_ActionSpriteTransform);
ACTION(F_ActionSpriteColor);
ACTION(F_ActionSound);
ACTION(F_ActionEndSound);
ACTION(F_ActionIfSound);
ACTION(F_ActionAnotherRoom);
ACTION(F_ActionCurrentRoom);
ACTION(F_ActionPreviousRoom);
ACTION(F_ActionNextRoom);
ACTION(F_ActionIfPreviousRoom);
ACTION(F_ActionIfNextRoom);
ACTION(F_ActionSetAlarm);
ACTION(F_ActionSleep);
ACTION(F_ActionSetTimeline);
ACTION(F_ActionSetTimelinePosition);
ACTION(F_ActionSetTimelineSpeed);
ACTION(F_ActionTimelineSet);
ACTION(F_ActionTimelineStart);
ACTION(F_ActionTimelinePause);
ACTION(F_ActionTimelineStop);
// Tests.
ACTION(F_ActionIfEmpty);
ACTION(F_ActionIfCollision);
ACTION(F_ActionIf);
ACTION(F_ActionIfNumber);
ACTION(F_ActionIfObject);
ACTION(F_ActionIfDice);
ACTION(F_ActionIfMouse);
ACTION(F_ActionIfAligned);
ACTION(F_ActionIfVariable);
// Game control.
ACTION(F_ActionShowInfo);
ACTION(F_ActionEndGame);
ACTION(F_ActionRestartGame);
ACTION(F_ActionSaveGame);
ACTION(F_ActionLoadGame);
ACTION(F_ActionWebpage);
ACTION(F_ActionCdPresent);
ACTION(F_ActionCdPlaying);
// Score, lives and health.
ACTION(F_ActionSetScore);
ACTION(F_ActionIfScore);
ACTION(F_ActionDrawScore);
ACTION(F_ActionHighscoreShow);
ACTION(F_ActionHighscoreClear);
ACTION(F_ActionSetLife);
ACTION(F_ActionIfLife);
ACTION(F_ActionDrawLife);
ACTION(F_ActionSetHealth);
ACTION(F_ActionIfHealth);
ACTION(F_ActionSetCaption);
// Messages, video, resources from files, code, cursor, full screen and the
// screenshot.
ACTION(F_ActionMessage);
ACTION(F_ActionIfQuestion);
ACTION(F_ActionShowVideo);
ACTION(F_ActionReplaceSprite);
ACTION(F_ActionReplaceSound);
ACTION(F_ActionReplaceBackground);
ACTION(F_ActionExecuteScript);
ACTION(F_ActionInherited);
ACTION(F_ActionSetCursor);
ACTION(F_ActionFullscreen);
ACTION(F_ActionSnapshot);
// Actions that do nothing at all.
ACTION(F_ActionNothing);
#undef ACTION
