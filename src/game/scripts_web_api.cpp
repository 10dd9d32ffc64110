// The score and trophy web API client: credentials, the player's name and
// token from the command line, and four signed GET requests. Every value put
// into a query is percent-encoded, and the signature is the digest of the
// address exactly as it is sent, joined with the private key.
#include <cstdlib>
#include <string>

#include "game/unit_form.h"
#include "game/web_api.h"
#include "value/ds/ds_entry.h"

namespace {

// No such service is run for this game: requests go to a name that never
// resolves unless the player or a test names a real one.
const char kDefaultBase[] = "https://scores.skorvania.invalid";
std::string s_base = kDefaultBase;

std::string PercentEncode(const char* text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        const unsigned char c = *p;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A value inserted directly: its text when it is a string, nothing otherwise.
std::string Field(RValue* v) {
    if ((v->kind & KIND_MASK) != KIND_STRING || v->pRefString == nullptr || v->pRefString->text == nullptr) return "";
    return PercentEncode(v->pRefString->text);
}

// A value inserted through string().
std::string StringField(CInstance* self, CInstance* other, RValue* v) {
    UValue text;
    Fn(self, other, &text, FN_string, v);
    return Field(&text);
}

// The part every query starts with.
std::string Query(const char* path) {
    return s_base + path + "?game_id=" + Field(GlobalSlot(GV_gj_gameid)) + "&username=" +
           Field(GlobalSlot(GV_gj_user)) + "&user_token=" + Field(GlobalSlot(GV_gj_token));
}

// Signs the address, sends it and records the request as type 2. Before
// gj_init (no private key, no request map) nothing is sent and the answer
// is -1.
RValue& Send(UnitFrame& unit_frame_, int32_t line, CInstance* self, CInstance* other, RValue& result,
             const std::string& unsigned_url) {
    RValue* key = GlobalSlot(GV_gj_privatekey);
    if ((key->kind & KIND_MASK) != KIND_STRING) {
        SetReal(&result, -1);
        return result;
    }
    UValue url, joined, digest, request;
    LN(line);
    SetString(&url, unsigned_url.c_str());
    ValueAdd(&joined, &url, key);
    FN(&digest, FN_md5_string_utf8, &joined);
    ValueAddAssignCString(&url, "&signature=");
    ValueAddAssign(&url, &digest);
    LN(line + 1);
    FN(&request, FN_http_get, &url);
    LN(line + 2);
    {
        RValue two = RValue_Real(2);
        DsMapAddDirect(NumInt(GlobalSlot(GV_gj_handletypemap)), &request, &two);
    }
    LN(line + 3);
    return ReturnValue(result, &request);
}

}  // namespace

const char* GameWebApi_GetBase() { return s_base.c_str(); }
void GameWebApi_SetBase(const char* base) { s_base = base != nullptr ? base : kDefaultBase; }

GAME_SCRIPT(qnl_Script_gj_init) {
    UNIT_SCRIPT_ENTER(qnl_Script_gj_init);
    LN(3);
    SetString(GlobalSlot(GV_gj_user), "");
    LN(4);
    SetString(GlobalSlot(GV_gj_token), "");
    LN(5);
    ValueAssign(GlobalSlot(GV_gj_gameid), args[0]);
    LN(6);
    ValueAssign(GlobalSlot(GV_gj_privatekey), args[1]);
    LN(7);
    FN(GlobalSlot(GV_gj_handletypemap), FN_ds_map_create);
    LN(8);
    FN(GlobalSlot(GV_gj_infomap), FN_ds_map_create);
    LN(9);
    SetString(GlobalSlot(GV_gj_tempuser), "");
    LN(10);
    SetString(GlobalSlot(GV_gj_temptoken), "");
    return result;
}

GAME_SCRIPT(qnl_Script_gj_user_autologin) {
    UNIT_SCRIPT_ENTER(qnl_Script_gj_user_autologin);
    UValue count, i, p, key, pos, len, one, eq, rest;
    LN(4);
    if (Ge(FN(&count, FN_parameter_count), 2)) {
        LN(25);
        for (SetReal(&i, 1); UnitCompare(&i, FN(&count, FN_parameter_count)) < 0; StepUp(&i)) {
            LN(27);
            FN(&p, FN_parameter_string, &i);
            LN(28);
            SetString(&eq, "=");
            FN(&pos, FN_string_pos, &eq, &p);
            ValueSubInt(&len, &pos, 1);
            FN(&key, FN_string_copy, &p, K<1>(), &len);
            RValue_Free(&len);
            RValue_SetUndefined(&len);
            const char* k = (key.kind & KIND_MASK) == KIND_STRING && key.pRefString != nullptr && key.pRefString->text
                                ? key.pRefString->text
                                : "";
            if (std::string(k) == "gjapi_username") {
                LN(31);
                FN(&pos, FN_string_pos, &eq, &p);
                FN(&rest, FN_string_delete, &p, K<1>(), &pos);
                ValueAssign(GlobalSlot(GV_gj_user), &rest);
            } else if (std::string(k) == "gjapi_token") {
                LN(34);
                FN(&pos, FN_string_pos, &eq, &p);
                FN(&rest, FN_string_delete, &p, K<1>(), &pos);
                ValueAssign(GlobalSlot(GV_gj_token), &rest);
            }
            LN(25);
        }
        LN(39);
        SetReal(&result, 1);
        return result;
    }
    LN(41);
    SetReal(&result, 0);
    return result;
}

GAME_SCRIPT(qnl_Script_gj_session_open) {
    UNIT_SCRIPT_ENTER(qnl_Script_gj_session_open);
    LN(3);
    return Send(unit_frame_, 4, self, other, result, Query("/api/game/v1/sessions/open/"));
}

GAME_SCRIPT(qnl_Script_gj_session_ping) {
    UNIT_SCRIPT_ENTER(qnl_Script_gj_session_ping);
    LN(3);
    std::string url = Query("/api/game/v1/sessions/ping/");
    if (Truth(args[0])) {
        LN(4);
        url += "&status=active";
    } else {
        LN(6);
        url += "&status=idle";
    }
    return Send(unit_frame_, 7, self, other, result, url);
}

GAME_SCRIPT(qnl_Script_gj_trophy_add) {
    UNIT_SCRIPT_ENTER(qnl_Script_gj_trophy_add);
    LN(3);
    return Send(unit_frame_, 4, self, other, result,
                Query("/api/game/v1/trophies/add-achieved/") + "&trophy_id=" + Field(args[0]));
}

GAME_SCRIPT(qnl_Script_gj_scores_add) {
    UNIT_SCRIPT_ENTER(qnl_Script_gj_scores_add);
    LN(3);
    const std::string url = Query("/api/game/v1/scores/add/") + "&table_id=" + Field(args[0]) +
                            "&score=" + StringField(self, other, args[1]) + "&sort=" +
                            StringField(self, other, args[2]) + "&extra_data=" + Field(args[3]);
    return Send(unit_frame_, 4, self, other, result, url);
}
