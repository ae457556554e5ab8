// The portal binding. The library the archive delivers is never written out or loaded: code from
// outside does not run unchecked. Only an in-process implementation installed by its owner (today
// the tests) can be bound; without one, loading fails and the login screens use the ordinary login.
#include "Net/Session/GcPortal.h"

#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Net/Session/GcApi.h"
#include "Net/Session/GcInternal.h"
#include "Os/Evt.h"
#include "Os/OsSock.h"

namespace {

// Holds the one portal binding and runs the login conversation with it. PortalLoad copies the
// installed function table, and GcPortalLogin then starts a chain driven by notifications: a good
// login asks for the game accounts, a single account asks for a token, and the token ends in
// GcLoginWithPortalToken. PortalNotify takes notifications on whatever thread calls it, but Notify
// acts on them on the session task; from elsewhere they travel as a Handover event through
// GcPortalHandover. The chosen account and character stay in the shared binding between these
// steps.
constexpr const char16_t* GAME = u"qz1";

struct Binding {
    const GcPortalFunctions* installed = nullptr;
    // A copy of the installed table, filled by PortalLoad and cleared by GcPortalUnload; its
    // pointers are null while nothing is loaded.
    GcPortalFunctions bound{};
    bool loaded = false;
    // This and the character are stored when a token is asked for and read again when the token
    // notification arrives.
    bool noCharacter = false;
    char16_t account[GC_PORTAL_ACCOUNT_UNITS] = {};
    char16_t character[GC_CHARACTER_NAME_UNITS] = {};
};
Binding s;

// In binding order, with the names the missing-function message uses.
struct Slot {
    const char* name;
    size_t offset;
};
#define PORTAL_SLOT(n, member) {n, offsetof(GcPortalFunctions, member)}
// PortalLoad tests only the functions listed here, so a new member of GcPortalFunctions needs a
// row too; otherwise a null pointer in it would go unnoticed until the call.
const Slot SLOTS[] = {
    PORTAL_SLOT("PortalInitialize", initialize),
    PORTAL_SLOT("PortalInitializeWithParams", initializeWithParams),
    PORTAL_SLOT("PortalStartCleanup", startCleanup),
    PORTAL_SLOT("PortalDestroy", destroy),
    PORTAL_SLOT("PortalRegisterNotify", registerNotify),
    PORTAL_SLOT("PortalLogin", login),
    PORTAL_SLOT("PortalLoginSecondaryAuth", loginSecondaryAuth),
    PORTAL_SLOT("PortalGetUserId", getUserId),
    PORTAL_SLOT("PortalListGameAccounts", listGameAccounts),
    PORTAL_SLOT("PortalRequestGameToken", requestGameToken),
    PORTAL_SLOT("PortalCancelLogin", cancelLogin),
    PORTAL_SLOT("PortalGetGameAccountList", getGameAccountList),
};
#undef PORTAL_SLOT

// What a notification made on another thread carries to the session task.
struct Handover {
    u32 code;
    u32 value;
    GcPortalResultRecord result;
    u32 count;
    char16_t name[GC_PORTAL_ACCOUNT_UNITS];  // the first account name
};

// The current property set is tested first, so a thread without one counts as foreign and
// EvtGetCurrentTask is not asked there.
bool OnSessionTask() {
    return PropGetCurrent() && EvtGetCurrentTask() == GcGetSessionTask();
}

void Notify(u32 code, void* argument);

bool IsBound(const GcPortalFunctions& f, const Slot& slot) {
    void* p = nullptr;
    // Reads the member at its byte offset as a plain pointer, which lets one loop test functions
    // of different signatures.
    std::memcpy(&p, reinterpret_cast<const u8*>(&f) + slot.offset, sizeof p);
    return p != nullptr;
}

}  // namespace

void GcPortalSetFunctions(const GcPortalFunctions* functions) {
    s.installed = functions;
}

// A second call while loaded returns true at once and ignores its text. Every slot is tested
// before anything is copied, so a failed load leaves the binding as it was.
bool PortalLoad(const char16_t* text) {
    if (s.loaded) return true;
    if (!s.installed) return false;  // nothing to load: the archive's library never runs here
    for (const Slot& slot : SLOTS) {
        if (!IsBound(*s.installed, slot)) {
            LogPrintA(2, "Portal function %s not found in DLL", slot.name);
            return false;
        }
    }
    // Calls go through this copy, so a later GcPortalSetFunctions has no effect until the binding
    // is unloaded and loaded again.
    s.bound = *s.installed;
    // The text names a server, with port 6600 as the parser's default. Null or empty text takes
    // the initialization without parameters.
    if (text && *text) {
        LogPrintA(1, "Using Portal DLL %S with %u, %u, %S", u"(in-process)", 1u, 0u, text);
        ExeAddr server;
        ExeAddrParse(&server, text, GC_PORTAL_DEFAULT_PORT);
        s.bound.initializeWithParams(1, 0, &server, GAME);
    } else {
        s.bound.initialize();
    }
    s.loaded = true;
    return true;
}

bool GcPortalIsLoaded() {
    return s.loaded;
}

void GcPortalStartCleanup() {
    if (s.loaded) s.bound.startCleanup();
}

void GcPortalUnload() {
    if (!s.loaded) return;
    // Must come before the table is cleared, since the call itself goes through it. The installed
    // pointer is kept, so PortalLoad can bind again.
    s.bound.destroy();
    s.loaded = false;
    s.bound = GcPortalFunctions{};
}

const char16_t* GcPortalLanguageText(u32 language) {
    static const char16_t* const TEXTS[] = {u"en", u"ko",      u"fr",      u"de", u"it", u"es",
                                            u"zh-Hant", u"zh-Hans", u"ja", u"pl", u"ru"};
    // The table has 11 entries: language 1 gives "ko", 10 gives "ru", and 11 or more gives null.
    return language < sizeof TEXTS / sizeof TEXTS[0] ? TEXTS[language] : nullptr;
}

const char* GcPortalCodeName(u32 code) {
    switch (code) {
        case 5: return "PORTAL_NOTIFY_MIGRATE_ACCOUNT";
        case 7: return "PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE";
        case 8: return "PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE";
        case 9: return "PORTAL_NOTIFY_AUTH_PORTAL_ID";
        case 10: return "PORTAL_NOTIFY_REGISTER_PHONE";
        case 11: return "PORTAL_NOTIFY_AUTHZ_REQUEST";
        case 12: return "PORTAL_NOTIFY_GRANT_AUTHZ";
        case 13: return "PORTAL_NOTIFY_DENY_AUTHZ";
        case 14: return "PORTAL_NOTIFY_WHITELIST_IP";
        case 15: return "PORTAL_NOTIFY_PRESENCE_WHISPER";
        case 16: return "PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK";
        default: return "PORTAL_NOTIFY_UNKNOWN_CODE";
    }
}

void GcPortalLogin(const char16_t* account, const char16_t* password, const char16_t* character,
                   bool noCharacter) {
    ASSERT(s.loaded);
    // Stored before the login call, because a notification arriving on the session task is handled
    // at once and the token step reads both values.
    s.noCharacter = noCharacter;
    StrCopy(s.character, character ? character : u"", GC_CHARACTER_NAME_UNITS);
    // Registered ahead of the login, so that its result has a procedure to go to.
    s.bound.registerNotify(PortalNotify, 0);
    s.bound.login(account, password, GcPortalLanguageText(GcGetLanguage()));
}

void GcPortalRequestToken(const char16_t* character, bool noCharacter) {
    ASSERT(s.loaded);
    s.noCharacter = noCharacter;
    StrCopy(s.character, character ? character : u"", GC_CHARACTER_NAME_UNITS);
    // Uses the account kept from an earlier single-account notification or from
    // GcChoosePortalAccount.
    s.bound.requestGameToken(GAME, s.account);
}

void GcPortalCancelLogin() {
    if (s.loaded) s.bound.cancelLogin(1);
}

// Without a loaded binding the caller gets null and 0. The names are not copied here: the pointer
// is the one the library put into its list.
void GcGetPortalAccounts(const char16_t (**outNames)[GC_PORTAL_ACCOUNT_UNITS], u32* outCount) {
    ASSERT(outNames && outCount);
    *outNames = nullptr;
    *outCount = 0;
    if (!s.loaded) return;
    GcPortalAccountList list{};
    s.bound.getGameAccountList(&list);
    *outNames = list.names;
    *outCount = list.count;
}

void GcChoosePortalAccount(const char16_t* name) {
    ASSERT(s.loaded);
    // Only the account changes; the character and its flag remain as the last login or token
    // request set them.
    StrCopy(s.account, name ? name : u"", GC_PORTAL_ACCOUNT_UNITS);
    s.bound.requestGameToken(GAME, s.account);
}

void PortalNotify(u32 code, void* argument) {
    if (OnSessionTask()) {
        Notify(code, argument);
        return;
    }
    // Zero-filled, then only the field belonging to the code is set. The argument's contents are
    // copied because the event is handled after this call may have returned to the library.
    Handover h{};
    h.code = code;
    if (argument) {
        if (code == GC_PORTAL_NOTIFY_LOGIN || code == GC_PORTAL_NOTIFY_TOKEN) {
            std::memcpy(&h.result, argument, sizeof h.result);
        } else if (code == GC_PORTAL_NOTIFY_VALUE) {
            std::memcpy(&h.value, argument, 4);
        } else if (code == GC_PORTAL_NOTIFY_ACCOUNTS) {
            const auto* list = static_cast<const GcPortalAccountList*>(argument);
            h.count = list->count;
            // One name is enough, since Notify reads a name only when the count is 1. With 3
            // accounts the count 3 still travels and gives the too-many result.
            if (list->count && list->names) StrCopy(h.name, list->names[0], GC_PORTAL_ACCOUNT_UNITS);
        }
    }
    // Without a session task the notification is dropped.
    if (EvtTask* task = GcGetSessionTask()) EvtPostEvent(task, 0, GC_EVENT_PORTAL_HANDOVER, &h, sizeof h);
}

void GcPortalHandover(const void* data, u32 size) {
    Handover h;
    if (size != sizeof h) return;
    std::memcpy(&h, data, sizeof h);
    // Rebuilds the list around the carried name. The pointers lead into the local copy, so they
    // hold only during the Notify call.
    GcPortalAccountList list{};
    list.names = &h.name;
    list.count = h.count;
    void* argument = &h.result;
    if (h.code == GC_PORTAL_NOTIFY_VALUE) argument = &h.value;
    if (h.code == GC_PORTAL_NOTIFY_ACCOUNTS) argument = &list;
    Notify(h.code, argument);
}

namespace {

// The session task's handling of one notification.
void Notify(u32 code, void* argument) {
    // Runs on the session task. Each failure posts a login result, so the login screens learn how
    // the attempt ended.
    switch (code) {
        case GC_PORTAL_NOTIFY_LOGIN: {
            const auto* r = static_cast<const GcPortalResultRecord*>(argument);
            if (r && r->result == 0) {
                s.bound.listGameAccounts(GAME);
            } else {
                u32 result = r ? u32(r->result) : u32(GC_RESULT_PORTAL_UNKNOWN);
                // Result 42 gets the session layer's own refusal code; other values pass
                // unchanged, and a null record counts as unknown.
                GcPostLoginResult(result == 42 ? GC_RESULT_PORTAL_REFUSED : result, true);
            }
            return;
        }
        case GC_PORTAL_NOTIFY_VALUE: {
            u32 value = 0;
            if (argument) std::memcpy(&value, argument, 4);
            GcPostEvent(GC_NOTICE_PORTAL_VALUE, &value, 4);
            return;
        }
        case GC_PORTAL_NOTIFY_TOKEN: {
            const auto* r = static_cast<const GcPortalResultRecord*>(argument);
            if (!r || r->result != 0) {
                GcPostLoginResult(r ? u32(r->result) : u32(GC_RESULT_PORTAL_UNKNOWN), true);
                LogPrintA(1, "Portal login failure");
                return;
            }
            u8 userId[16] = {};
            // The user id stays 16 zero bytes when the library returns null.
            if (const u8* id = s.bound.getUserId()) std::memcpy(userId, id, sizeof userId);
            GcLoginWithPortalToken(userId, r->token, s.noCharacter, s.character);
            LogPrintA(1, "Portal login success");
            return;
        }
        case GC_PORTAL_NOTIFY_ACCOUNTS: {
            const auto* list = static_cast<const GcPortalAccountList*>(argument);
            u32 count = list ? list->count : 0;
            // A null list counts as 0, so its names are not touched. One account is used without
            // asking; a count of 1 with null names falls through to the no-account result.
            if (count == 1 && list->names) {
                StrCopy(s.account, list->names[0], GC_PORTAL_ACCOUNT_UNITS);
                s.bound.requestGameToken(GAME, s.account);
            } else if (count <= 1) {
                LogPrintA(2, "No Qz1 account associated with this portal account");
                GcPostLoginResult(GC_RESULT_PORTAL_NO_ACCOUNT, true);
            } else {
                LogPrintA(2, "Too many Qz1 accounts associated with this portal account (n=%u)", count);
                GcPostLoginResult(GC_RESULT_PORTAL_MANY_ACCOUNTS, true);
            }
            return;
        }
        // Accepted silently; in the default branch it would post an unknown-result login failure.
        case GC_PORTAL_NOTIFY_IGNORED:
            return;
        // Codes 3 and 5 both end here: 5 is logged by its name, 3 as the unknown code. The portal
        // flag is false, unlike in the other results posted here.
        default:
            LogPrintA(2, "Unknown PortalNotify code = %s", GcPortalCodeName(code));
            GcPostLoginResult(GC_RESULT_PORTAL_UNKNOWN, false);
            return;
    }
}

}  // namespace
