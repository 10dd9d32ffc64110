// The camera_* and view_* built-in functions.
#pragma once

void InitCameraFunctions();
