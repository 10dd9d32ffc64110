// Registration of the built-ins of services this platform lacks (see
// platform_stubs.cpp): each function registers one family in its order.
#pragma once

// "push_local_notification" and the three queries (after the Steam group).
void InitPushFunctions();
// The runner core's push-event hook of every asynchronous-event phase:
// nothing arrives on this platform.
void PushQueue_Process();
// The 33 tablet-service names, all on one stub (right after the Zarn group).
void InitWin8Functions();
// Sections of the Zarn group: the phone tiles, the two extension
// placeholders, and the 276 names of the other platforms' families.
void InitPhoneTileFunctions();
void InitExtensionPlaceholderFunctions();
void InitOtherPlatformFunctions();
