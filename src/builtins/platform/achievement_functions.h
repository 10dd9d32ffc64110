// The achievement, leaderboard and cloud built-ins of the platform group.
// This platform has no such service: the built-ins check their arguments,
// answer "unavailable" and pass their requests to a back end that does
// nothing; the cloud's completion handler builds the asynchronous event a
// service would raise.
#pragma once
#include <cstdint>

// The group's sections, each at its place in the platform group's order:
// the Zarn_ achievement names and the achievement_ names; the three cloud
// names; the Zarn_OF_ names with their openfeint_ and achievement_ aliases.
void InitAchievementFunctions();
void InitCloudFunctions();
void InitOpenFeintFunctions();

// The handler a cloud service calls when an operation ends: posts the cloud
// event (Other 67) with "id", "errorString", "resultString", "status" and
// "description". Nothing calls it on this platform.
void Cloud_Completed(int32_t id, int32_t status, const char* data, int32_t length);
