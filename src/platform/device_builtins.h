// The raw mouse device and virtual key built-ins of the platform group: each
// is registered under its Zarn_ name and its device_ or virtual_key_ name.
#pragma once

// The virtual keys: the four Zarn_ names, then the four virtual_key_ names.
void InitVirtualKeyFunctions();
// The device mouse names: the Zarn_ forms and the device_ forms are two
// sections of the group (other device families sit between them).
void InitDeviceMouseZarnFunctions();
void InitDeviceMouseFunctions();

// A device's raw window position; 0 for a device outside 0 to 9.
int DeviceMouseRawX(int device);
int DeviceMouseRawY(int device);
