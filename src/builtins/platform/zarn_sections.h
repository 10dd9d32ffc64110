// The sections of the Zarn group of built-ins (the platform built-ins), one
// registration function per section. The group's registration calls them
// in the group's order, which fixes every name's id; the order is kept in
// one list, RegisterZarnGroup (runner/function_groups.cpp).
#pragma once
#include <string>
#include <utility>
#include <vector>

// Addresses: Zarn_OpenURL, _ext and _full, then url_open, _ext, _full and
// url_get_domain.
void InitAddressFunctions();
// Advertising, clickable areas and rating.
void InitAdvertisingFunctions();
// The Zarn_ timer, platform, device, CPU, configuration and session-key
// names and get_timer.
void InitDeviceQueryFunctions();
// os_get_config to code_is_compiled.
void InitOsInfoFunctions();
// Display dots per inch, the GUI size and maximise mode, device positions in
// the GUI.
void InitDisplayGuiFunctions();
// The device mouse, tilt and keypad names (Zarn_ forms, then device_ forms).
void InitDeviceInputFunctions();
// The social network.
void InitSocialFunctions();
// os_is_paused, Zarn_OSPauseEvent and window_has_focus.
void InitPauseFunctions();
// Network reachability, power saving, orientation and permissions.
void InitSystemRequestFunctions();
void InitAnalyticsFunctions();
// qnl_release_mode; the application-surface names and
// application_get_position.
void InitReleaseModeFunctions();
void InitApplicationSurfaceFunctions();
// zrg_player_run, zrg_player_restarted and zrg_player_launch_args.
void InitPlayerLaunchFunctions();
// The virtual keys: InitVirtualKeyFunctions (platform/device_builtins.h).

// Where analytics events would go (no service on this platform; tests
// install a back end to see them).
using AnalyticsSendFn = void (*)(const char* name, const std::vector<std::pair<std::string, double>>& pairs);
void Analytics_SetBackEnd(AnalyticsSendFn fn);
void Analytics_SendEvent(const char* name, const std::vector<std::pair<std::string, double>>& pairs);
