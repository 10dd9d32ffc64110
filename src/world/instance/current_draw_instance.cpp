/*
 * Defines the shared draw instance pointer, null until something sets it.
 */
#include "world/instance/current_draw_instance.h"

CInstance* CurrentDrawInstance = nullptr;
