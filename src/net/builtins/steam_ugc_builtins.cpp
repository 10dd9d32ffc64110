// The steam_ugc_* built-ins: workshop items, queries, subscriptions and
// downloads. Ids, update and query handles are 64-bit integers.
#include "net/builtins/builtin_values.h"
#include "net/builtins/steam_ugc_builtins.h"

#include <string>
#include <vector>

#include "net/steam/steam_core.h"
#include "net/steam/steam_modules.h"
#include "value/rvalue_array.h"
#include "value/rvalue_convert.h"

namespace {

// One null test on this covers both Steam not having started and a missing interface. It is asked
// again on every call, so no pointer is kept between calls.
ISteamUGC* Ugc() { return SteamIsInitialised() ? SteamUGC() : nullptr; }

// The text is returned by value. In a call such as Text(args, 1).c_str() the temporary lives until
// the end of that full expression, so the pointer is valid during the call but must not be stored.
std::string Text(RValue* args, int index) {
    const char* t = ZRGetString(args, index);
    return t != nullptr ? t : "";
}

// The cast keeps all 64 bits, so an id above the signed range arrives as a negative number and
// turns back into the same id.
uint64_t Id(RValue* args, int index) { return static_cast<uint64_t>(ZRGetInt64(args, index)); }

}  // namespace

// Unlike the functions in steam_builtins.cpp, these are defined outside the unnamed namespace,
// because the registration table in that file refers to them by name.
#define UGC_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int, RValue* args)
// A setter on an update or query handle: (handle, value) -> 1 or 0.
#define UGC_SETTER(name, call)                      \
    UGC_BUILTIN(name) {                             \
        ISteamUGC* ugc = Ugc();             \
        if (ugc == nullptr) return SetReal(result, -1); \
        SetReal(result, (call) ? 1 : 0);            \
    }

UGC_BUILTIN(F_SteamUGCDownload) {
    // The test is for the remote storage interface and not for Ugc(), since Steam offers downloads
    // by content handle there.
    if (!SteamIsInitialised() || SteamRemoteStorage() == nullptr) return SetReal(result, -1);
    const uint64_t content = Id(args, 0);
    // Argument 0 is a content handle, and argument 1 is the text handed over with it.
    SetReal(result, SteamUGC_Download(content, Text(args, 1).c_str()));
}

UGC_BUILTIN(F_SteamUGCCreateItem) {
    if (Ugc() == nullptr) return SetReal(result, -1);
    // The application id is read as a signed integer and cast, which keeps its 32 bits; argument 1
    // goes on as a plain integer.
    SetReal(result, SteamUGC_CreateItem(static_cast<uint32_t>(ZRGetInt32(args, 0)), ZRGetInt32(args, 1)));
}

// Writes no result without Steam.
UGC_BUILTIN(F_SteamUGCStartItemUpdate) {
    ISteamUGC* ugc = Ugc();
    if (ugc == nullptr) return;
    const uint32_t app = static_cast<uint32_t>(ZRGetInt32(args, 0));
    // The returned handle is what the item setters and the submit take as argument 0. Steam's
    // invalid handle has all bits set, so the script sees it as -1.
    SetInt64(result, static_cast<int64_t>(ugc->StartItemUpdate(app, Id(args, 1))));
}

// The second macro argument is pasted into the generated body, which is why it can use ugc and
// args. It is evaluated only after the null test on ugc.
UGC_SETTER(F_SteamUGCSetItemTitle, ugc->SetItemTitle(Id(args, 0), Text(args, 1).c_str()))
UGC_SETTER(F_SteamUGCSetItemDescription, ugc->SetItemDescription(Id(args, 0), Text(args, 1).c_str()))
UGC_SETTER(F_SteamUGCSetItemVisibility,
           ugc->SetItemVisibility(Id(args, 0), static_cast<ERemoteStoragePublishedFileVisibility>(ZRGetInt32(args, 1))))

// The tags are the string elements of the array's first row; a value that
// is not an array holds no tags.
UGC_BUILTIN(F_SteamUGCSetItemTags) {
    ISteamUGC* ugc = Ugc();
    if (ugc == nullptr) return SetReal(result, -1);
    const uint64_t update = Id(args, 0);
    // The vector holds borrowed pointers into the script's strings and copies no text, so the
    // array must stay unchanged until SetItemTags returns.
    std::vector<const char*> texts;
    // The argument is taken directly, because the array itself is needed and not a number or text
    // made from it.
    const RValue& value = args[1];
    // The order of the tests matters: the kind has to be known before pArray is read, and pArray
    // has to be non-null before its row fields are.
    if (RValue_Kind(value) == KIND_ARRAY && value.pArray != nullptr && value.pArray->rowCount > 0 &&
        value.pArray->rows != nullptr) {
        const RValueArrayRow& row = value.pArray->rows[0];
        // A row without storage ends the loop at once, even if its length is above zero.
        for (int32_t i = 0; i < row.length && row.values != nullptr; ++i) {
            // Other kinds are skipped and not converted: an array of "a", 5 and "b" gives the two
            // tags "a" and "b".
            if (RValue_Kind(row.values[i]) == KIND_STRING && RValue_StringText(row.values[i]) != nullptr)
                texts.push_back(RValue_StringText(row.values[i]));
        }
    }
    // Without a usable tag the library is not called, so an empty array does not clear the tags of
    // an item; it only answers 0.
    if (texts.empty()) return SetReal(result, 0);
    // The structure points into the vector's storage, so nothing may be added to texts after this
    // line.
    const SteamParamStringArray_t tags{texts.data(), static_cast<int32_t>(texts.size())};
    SetReal(result, ugc->SetItemTags(update, &tags) ? 1 : 0);
}

UGC_BUILTIN(F_SteamUGCSetItemContent) {
    if (Ugc() == nullptr) return SetReal(result, -1);
    const uint64_t update = Id(args, 0);
    // The module takes the place of a direct interface call here, and its own number is the
    // answer, not a 1 or 0 made from a bool.
    SetReal(result, SteamUGC_SetItemContent(update, Text(args, 1).c_str()));
}

UGC_BUILTIN(F_SteamUGCSetItemPreview) {
    if (Ugc() == nullptr) return SetReal(result, -1);
    const uint64_t update = Id(args, 0);
    SetReal(result, SteamUGC_SetItemPreview(update, Text(args, 1).c_str()));
}

UGC_BUILTIN(F_SteamUGCSubmitItemUpdate) {
    if (Ugc() == nullptr) return SetReal(result, -1);
    const uint64_t update = Id(args, 0);
    // This ends the sequence for an update: start, set the fields, then submit. Setters have to
    // run before it, because Steam takes changes only on a handle that has not been submitted.
    // Argument 1 is the text sent along.
    SetReal(result, SteamUGC_SubmitItemUpdate(update, Text(args, 1).c_str()));
}

UGC_BUILTIN(F_SteamUGCGetItemUpdateProgress) {
    if (Ugc() == nullptr) return SetReal(result, -1);
    // The handle selects the update, and the integer in argument 1 is handed on to the module.
    SetReal(result, SteamUGC_GetItemUpdateProgress(Id(args, 0), ZRGetInt32(args, 1)));
}

UGC_BUILTIN(F_SteamUGCSubscribeItem) {
    if (Ugc() == nullptr) return SetReal(result, -1);
    // Subscribing and unsubscribing share one module function; the flag is the only difference
    // between the two built-ins.
    SetReal(result, SteamUGC_Subscribe(Id(args, 0), true));
}

UGC_BUILTIN(F_SteamUGCUnsubscribeItem) {
    if (Ugc() == nullptr) return SetReal(result, -1);
    SetReal(result, SteamUGC_Subscribe(Id(args, 0), false));
}

UGC_BUILTIN(F_SteamUGCNumSubscribedItems) {
    (void)args;
    ISteamUGC* ugc = Ugc();
    if (ugc == nullptr) return SetReal(result, -1);
    // This is a count only; the ids come from the next built-in.
    SetReal(result, ugc->GetNumSubscribedItems());
}

UGC_BUILTIN(F_SteamUGCGetSubscribedItems) {
    if (Ugc() == nullptr) return SetReal(result, -1);
    SetReal(result, SteamUGC_GetSubscribedItems(ZRGetInt32(args, 0)));
}

UGC_BUILTIN(F_SteamUGCGetItemInstallInfo) {
    if (Ugc() == nullptr) return SetReal(result, -1);
    SetReal(result, SteamUGC_GetItemInstallInfo(Id(args, 0), ZRGetInt32(args, 1)));
}

UGC_BUILTIN(F_SteamUGCGetItemUpdateInfo) {
    if (Ugc() == nullptr) return SetReal(result, -1);
    SetReal(result, SteamUGC_GetItemUpdateInfo(Id(args, 0), ZRGetInt32(args, 1)));
}

UGC_BUILTIN(F_SteamUGCRequestItemDetails) {
    if (Ugc() == nullptr) return SetReal(result, -1);
    // The second argument is reinterpreted as unsigned, so a negative number becomes a very large
    // one: -1 turns into 4294967295.
    SetReal(result, SteamUGC_RequestDetails(Id(args, 0), static_cast<uint32_t>(ZRGetInt32(args, 1))));
}

UGC_BUILTIN(F_SteamUGCCreateQueryUser) {
    ISteamUGC* ugc = Ugc();
    // The user interface is needed as well, because the query is made for the signed-in account.
    // The Ex form takes the account from the script and can do without it.
    if (ugc == nullptr || SteamUser() == nullptr) return SetInt64(result, -1);
    const SteamAccountId account = SteamUser()->GetSteamID().GetAccountID();
    // The script's order differs from the library's: the page is argument 3 but goes last. The
    // creating application is left at 0, and the consuming one is the running application.
    SetInt64(result, static_cast<int64_t>(ugc->CreateQueryUserUGCRequest(
                         account, static_cast<EUserUGCList>(ZRGetInt32(args, 0)),
                         static_cast<EUGCMatchingUGCType>(ZRGetInt32(args, 1)),
                         static_cast<EUserUGCListSortOrder>(ZRGetInt32(args, 2)), 0, Steam_AppId(),
                         static_cast<uint32_t>(ZRGetInt32(args, 3)))));
}

UGC_BUILTIN(F_SteamUGCCreateQueryUserEx) {
    ISteamUGC* ugc = Ugc();
    if (ugc == nullptr) return SetInt64(result, -1);
    // Arguments 0 to 3 mean the same as in the short form, with account, creating and consuming
    // application added as 4, 5 and 6. The page, argument 3, is still passed last.
    SetInt64(result, static_cast<int64_t>(ugc->CreateQueryUserUGCRequest(
                         static_cast<SteamAccountId>(ZRGetInt32(args, 4)), static_cast<EUserUGCList>(ZRGetInt32(args, 0)),
                         static_cast<EUGCMatchingUGCType>(ZRGetInt32(args, 1)),
                         static_cast<EUserUGCListSortOrder>(ZRGetInt32(args, 2)),
                         static_cast<uint32_t>(ZRGetInt32(args, 5)), static_cast<uint32_t>(ZRGetInt32(args, 6)),
                         static_cast<uint32_t>(ZRGetInt32(args, 3)))));
}

UGC_BUILTIN(F_SteamUGCCreateQueryAll) {
    ISteamUGC* ugc = Ugc();
    if (ugc == nullptr) return SetInt64(result, -1);
    // The page is argument 2 and goes last, after the creating application 0 and the running
    // application. As with updates, Steam's invalid query handle reaches the script as -1.
    SetInt64(result, static_cast<int64_t>(ugc->CreateQueryAllUGCRequest(
                         static_cast<EUGCQuery>(ZRGetInt32(args, 0)), static_cast<EUGCMatchingUGCType>(ZRGetInt32(args, 1)),
                         0, Steam_AppId(), static_cast<uint32_t>(ZRGetInt32(args, 2)))));
}

UGC_BUILTIN(F_SteamUGCCreateQueryAllEx) {
    ISteamUGC* ugc = Ugc();
    if (ugc == nullptr) return SetInt64(result, -1);
    // The script gives the page as argument 2, before the creating and consuming applications in 3
    // and 4, while the library wants it after them.
    SetInt64(result, static_cast<int64_t>(ugc->CreateQueryAllUGCRequest(
                         static_cast<EUGCQuery>(ZRGetInt32(args, 0)), static_cast<EUGCMatchingUGCType>(ZRGetInt32(args, 1)),
                         static_cast<uint32_t>(ZRGetInt32(args, 3)), static_cast<uint32_t>(ZRGetInt32(args, 4)),
                         static_cast<uint32_t>(ZRGetInt32(args, 2)))));
}

// These setters work on a handle from one of the create built-ins. The yes-or-no ones compare a
// real with 0, so 0.5 or -1 counts as yes.
UGC_SETTER(F_SteamUGCQuerySetCloudFilenameFilter, ugc->SetCloudFileNameFilter(Id(args, 0), Text(args, 1).c_str()))
UGC_SETTER(F_SteamUGCQuerySetMatchAnyTag, ugc->SetMatchAnyTag(Id(args, 0), ZRGetReal(args, 1) != 0))
UGC_SETTER(F_SteamUGCQuerySetSearchText, ugc->SetSearchText(Id(args, 0), Text(args, 1).c_str()))
UGC_SETTER(F_SteamUGCQuerySetRankedByTrendDays,
           ugc->SetRankedByTrendDays(Id(args, 0), static_cast<uint32_t>(ZRGetInt32(args, 1))))
UGC_SETTER(F_SteamUGCQueryAddRequiredTag, ugc->AddRequiredTag(Id(args, 0), Text(args, 1).c_str()))
UGC_SETTER(F_SteamUGCQueryAddExcludedTag, ugc->AddExcludedTag(Id(args, 0), Text(args, 1).c_str()))
UGC_SETTER(F_SteamUGCQuerySetReturnLongDescription, ugc->SetReturnLongDescription(Id(args, 0), ZRGetReal(args, 1) != 0))
UGC_SETTER(F_SteamUGCQuerySetReturnTotalOnly, ugc->SetReturnTotalOnly(Id(args, 0), ZRGetReal(args, 1) != 0))
UGC_SETTER(F_SteamUGCQuerySetAllowCachedResponse,
           ugc->SetAllowCachedResponse(Id(args, 0), static_cast<uint32_t>(ZRGetInt32(args, 1))))

UGC_BUILTIN(F_SteamUGCSendQuery) {
    if (Ugc() == nullptr) return SetReal(result, -1);
    // Filters and options have to be set on the handle before this call, since Steam applies them
    // only to a query that has not been sent.
    SetReal(result, SteamUGC_SendQuery(Id(args, 0)));
}
