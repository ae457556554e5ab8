// The binding to the publisher's account portal: an outside library that performs the portal login
// and hands back a game token for the ordinary login request. Nothing delivered in the archive is
// ever loaded: only an in-process implementation of the twelve functions (a test double) can be
// installed; without one, loading fails and the ordinary login runs.
#pragma once
#include "Base/rtl/Types.h"

struct ExeAddr;

inline constexpr u32 GC_PORTAL_FILE_ID = 376457;
inline constexpr u32 GC_PORTAL_DEFAULT_PORT = 6600;
inline constexpr u32 GC_PORTAL_ACCOUNT_UNITS = 64;

enum : u32 {
    GC_PORTAL_NOTIFY_LOGIN = 0,
    GC_PORTAL_NOTIFY_VALUE = 1,
    GC_PORTAL_NOTIFY_TOKEN = 2,
    GC_PORTAL_NOTIFY_ACCOUNTS = 4,
    GC_PORTAL_NOTIFY_IGNORED = 6,
};

// The record of notifications 0 and 2 (u16 result first; the token at byte 8).
struct GcPortalResultRecord {
    u16 result;
    u16 reserved[3];
    u8 token[16];
};
// The record of notification 4 and of PortalGetGameAccountList: the names at byte 8, the count at
// byte 12 in the library's layout; here a pointer-sized field and the count after it.
struct GcPortalAccountList {
    u32 reserved[2];
    const char16_t (*names)[GC_PORTAL_ACCOUNT_UNITS];
    u32 count;
};

using PortalNotifyProc = void (*)(u32 code, void* argument);

// The twelve functions, in binding order.
struct GcPortalFunctions {
    void (*initialize)();
    void (*initializeWithParams)(u32 one, u32 zero, const ExeAddr* server, const char16_t* game);
    void (*startCleanup)();
    void (*destroy)();
    void (*registerNotify)(PortalNotifyProc proc, u32 zero);
    void (*login)(const char16_t* account, const char16_t* password, const char16_t* language);
    void (*loginSecondaryAuth)();
    const u8* (*getUserId)();  // 16 bytes
    void (*listGameAccounts)(const char16_t* game);
    void (*requestGameToken)(const char16_t* game, const char16_t* account);
    void (*cancelLogin)(u32 one);
    void (*getGameAccountList)(GcPortalAccountList* out);
};

// Installs (or with null removes) the in-process implementation. A table with a missing function
// makes loading fail as a missing export does.
void GcPortalSetFunctions(const GcPortalFunctions* functions);
// Loads the binding with the text of the "portal" switch -> whether it succeeded.
bool PortalLoad(const char16_t* text);
bool GcPortalIsLoaded();
// The notification procedure the library calls. Called on another thread, it copies what the
// notification carries and hands it to the session task as event GC_EVENT_PORTAL_HANDOVER.
void PortalNotify(u32 code, void* argument);
inline constexpr u32 GC_EVENT_PORTAL_HANDOVER = 0x504E;
// The session task's half of a handed-over notification (the data of that event).
void GcPortalHandover(const void* data, u32 size);
// Name of a notification code in the unknown-code message.
const char* GcPortalCodeName(u32 code);
// The language text for a session language (null for any other value).
const char16_t* GcPortalLanguageText(u32 language);
// Choosing among several game accounts.
void GcGetPortalAccounts(const char16_t (**outNames)[GC_PORTAL_ACCOUNT_UNITS], u32* outCount);
void GcChoosePortalAccount(const char16_t* name);
