// The steam_ugc_* built-in routines, registered with the other steam_*
// built-ins.
#pragma once
#include "value/abi/builtin.h"

// The routines declared here share one signature, so a single function pointer type can hold them.
// The value goes back through result, and argc says how many entries args has. Changing one
// parameter list alone would give that routine a different type from its neighbours.
void F_SteamUGCDownload(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Steam creates an item asynchronously: the new item's id comes with a later call result, not from
// the call that asked for it.
void F_SteamUGCCreateItem(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A Steam item update is a sequence on one handle: start the update, set the fields that change,
// then submit. Fields that are not set keep their published values.
void F_SteamUGCStartItemUpdate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCSetItemTitle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCSetItemDescription(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCSetItemVisibility(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCSetItemTags(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCSetItemContent(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCSetItemPreview(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Until the submit, the values set on the handle have not changed the published item. A submitted
// handle is spent, so further changes need a new update.
void F_SteamUGCSubmitItemUpdate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCGetItemUpdateProgress(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCSubscribeItem(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCUnsubscribeItem(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCNumSubscribedItems(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCGetSubscribedItems(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCGetItemInstallInfo(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCGetItemUpdateInfo(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCRequestItemDetails(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Steam queries also work through a handle: create it, set its options, then send it. Options set
// after sending come too late for that request.
void F_SteamUGCCreateQueryUser(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCCreateQueryUserEx(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCCreateQueryAll(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCCreateQueryAllEx(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCQuerySetCloudFilenameFilter(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Steam by default wants an item to carry all the required tags; this option accepts an item with
// one of them.
void F_SteamUGCQuerySetMatchAnyTag(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCQuerySetSearchText(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCQuerySetRankedByTrendDays(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCQueryAddRequiredTag(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCQueryAddExcludedTag(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCQuerySetReturnLongDescription(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCQuerySetReturnTotalOnly(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCQuerySetAllowCachedResponse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SteamUGCSendQuery(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
