// The request classes of every kind (request-layer sources and their tests only).
#pragma once
#include <cstring>
#include <initializer_list>
#include "Base/rtl/Array.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Net/Session/GcInternal.h"

// Declares the CGcRequest subclasses behind the public request functions, each holding what its
// message sends and what its event returns. Constructors fix the kind, its flag bits and the
// server; the creating function fills the fields, Send reads them, and the OnText and OnAddress
// overrides store parts of the reply until Complete posts the event. Fields start zeroed, so
// optional arguments can be left unset. Several kinds share a class when only their message number
// or event differs.
void GcBuildGameOpening(const GcGameConnectedRecord& record, u8* out64);

// Kind 0.
struct GcReqCreateAccount : CGcRequest {
    GcReqCreateAccount() : CGcRequest(GC_KIND_ALWAYS | 0, GC_SERVER_AUTH) {}
    bool Start() override;
    void Send() override;
    void Complete() override;
    void OnText(const char16_t* text) override;
    void OnAddress(const u8* address24, u32 territory) override;
    char16_t account[64] = {};
    u8 digest[20] = {};
    char16_t text[26] = {};
    GcAccountCreatedRecord record{};
};

// Kind 1.
struct GcReqLogin : CGcRequest {
    GcReqLogin() : CGcRequest(GC_KIND_ALWAYS | 1, GC_SERVER_AUTH) {}
    // Covers requests destroyed before Send, which otherwise does the wiping.
    ~GcReqLogin() override { std::memset(password, 0, sizeof password); }
    bool Start() override;
    void Send() override;
    void Complete() override;
    void OnAddress(const u8* address24, u32 territory) override;
    char16_t account[64] = {};
    char16_t password[101] = {};
    char16_t character[20] = {};
    char16_t secondName[20] = {};
    u8 digest[20] = {};
    // Set when the caller gave no character at all, even if a stored name was filled in instead.
    bool noCharacter = false;
    bool portal = false;
    u8 userId[16] = {};
    u8 token[16] = {};
    u32 features[50] = {};
    // Number of entries of features in use; it is passed with the array to GcReplaceFeatures after
    // a successful login.
    u32 featureCount = 0;
    GcLoginRecord record{};
};

// Kind 2.
struct GcReqChangeAccountName : CGcRequest {
    GcReqChangeAccountName() : CGcRequest(GC_KIND_ALWAYS | 2, GC_SERVER_AUTH) {}
    void Send() override;
    void Complete() override;
    u8 currentDigest[20] = {};
    u8 newDigest[20] = {};
    // Stays empty when the new name equals the current one, unlike record.newName, which is filled
    // in either case.
    char16_t sendName[64] = {};
    // Event 16: the result, the old name, then the new one, as the account screens read it.
    struct {
        u32 result;
        char16_t oldName[64];
        char16_t newName[64];
    } record{};
};

// Kind 5.
struct GcReqPassword : CGcRequest {
    GcReqPassword() : CGcRequest(GC_KIND_ALWAYS | 5, GC_SERVER_AUTH) {}
    void Send() override;
    void Complete() override;
    u8 oldDigest[20] = {};
    u8 newDigest[20] = {};
    struct {
        u32 result;
        char16_t account[64];
    } record{};
};

// Kinds whose message is fixed when they are made and whose record is the result and a few words.
struct GcReqSimple : CGcRequest {
    explicit GcReqSimple(u32 kindWord) : CGcRequest(kindWord, GC_SERVER_AUTH) {}
    void Send() override;
    void Complete() override;
    void SetSlots(std::initializer_list<uptr> values) {
        // The slots hold plain addresses, and the message may be sent later than this call. Texts
        // must therefore lie inside the request, in record or secret, and not in the caller's
        // memory.
        ASSERT(values.size() <= 8);
        slotCount = 0;
        for (uptr v : values)
            slots[slotCount++] = v;
    }
    uptr slots[8] = {};
    u32 slotCount = 0;
    u32 eventType = 0;
    u32 recordSize = 4;
    // Large enough for the biggest simple record, the name check, with a result of 4 bytes and 64
    // units of text.
    alignas(4) u8 record[132] = {};
    alignas(4) u8 secret[32] = {};  // texts that travel with the message, cleared once sent
};

// Kind 7.
struct GcReqPrefs : CGcRequest {
    GcReqPrefs() : CGcRequest(GC_KIND_ALWAYS | 7, GC_SERVER_AUTH) {}
    void Send() override;
    void Complete() override;
    u32 size = 0;
    u8 data[GC_ACCOUNT_PREFS_MAX] = {};
};

// Kinds 9 and 10.
extern const u32 kGcDetailUnits[7];
struct GcReqDetails : CGcRequest {
    explicit GcReqDetails(u32 kindNumber) : CGcRequest(GC_KIND_ALWAYS | kindNumber, GC_SERVER_AUTH) {}
    void Send() override;
    void Complete() override;
    // The rows are as wide as the largest entry of kGcDetailUnits; a wider text there needs wider
    // rows here.
    char16_t texts[7][32] = {};
};

// Kinds 12, 17, 18, 19.
struct GcReqCharacter : CGcRequest {
    // Kept beside the kind number because both renames are kind 19 and only this value separates
    // them.
    enum class Op { Delete, Select, Create, Rename, RenamePaid };
    GcReqCharacter(u32 kindNumber, Op operation)
        : CGcRequest(GC_KIND_ALWAYS | kindNumber, GC_SERVER_AUTH), op(operation) {}
    void Send() override;
    void Complete() override;
    void OnAddress(const u8* address24, u32 territory) override;
    Op op;
    char16_t name[20] = {};
    char16_t newName[20] = {};
    u8 characterRecord[16] = {};
    u32 appearanceLength = 0;
    // Posted and stored at full size, so bytes past appearanceLength must remain zero.
    u8 appearance[64] = {};
    u8 address[24] = {};
    u32 territory = 0;
};

// Kind 14.
struct GcReqDistricts : CGcRequest {
    // The family bit lets a new mission or game connection request cancel this one.
    GcReqDistricts() : CGcRequest(GC_KIND_ALWAYS | GC_KIND_GAME_FAMILY | 14, GC_SERVER_AUTH) {}
    void Send() override;
    void Complete() override;
    GcDistrictCountsRecord record{};
};

// Kind 15.
struct GcReqMission : CGcRequest {
    GcReqMission() : CGcRequest(GC_KIND_ALWAYS | GC_KIND_GAME_FAMILY | 15, GC_SERVER_AUTH) {}
    void Send() override;
    void Complete() override;
    void OnAddress(const u8* address24, u32 territory) override;
    // Serves as both question and answer: the creating function fills it, Send reads it, and
    // OnAddress overwrites address and territory.
    GcMissionServerRecord record{};
};

// Kind 16.
struct GcReqGameConnect : CGcRequest {
    // The only class here bound to the game server instead of the authentication server.
    GcReqGameConnect() : CGcRequest(GC_KIND_ALWAYS | GC_KIND_GAME_FAMILY | 16, GC_SERVER_GAME) {}
    bool Start() override;
    void Complete() override;
    GcGameConnectedRecord record{};
};

// Kind 22.
struct GcReqFriend : CGcRequest {
    GcReqFriend() : CGcRequest(GC_KIND_ALWAYS | 22, GC_SERVER_AUTH) {}
    void Send() override;
    void Complete() override;
    void OnText(const char16_t* text) override;
    bool two = false;
    u32 value = 0;
    char16_t name[20] = {};
    // The name for the event, which a reply may replace, while name keeps what was sent.
    char16_t recordName[20] = {};
    char16_t secondName[20] = {};
};

// Kind 29.
struct GcReqCatalogue : CGcRequest {
    explicit GcReqCatalogue(bool unlinkedAccount)
        : CGcRequest(GC_KIND_ALWAYS | 29, GC_SERVER_AUTH), unlinked(unlinkedAccount),
          record(new GcCatalogueRecord{}) {}
    // The request is the sole owner of the record, so it must not be copied, or both copies would
    // delete it.
    ~GcReqCatalogue() override { delete record; }
    void Send() override;
    void Complete() override;
    bool unlinked;
    GcCatalogueRecord* record;
};

// Kinds 30 to 35 (and their replies S28, S30, S31, S36 fill `record`).
struct GcReqStoreText : CGcRequest {
    GcReqStoreText(u32 kindNumber, u32 eventType, u32 recordSize);
    ~GcReqStoreText() override;
    void Send() override;
    void Complete() override;
    u8* AddBytes(u32 size);
    char16_t* AddText(const char16_t* text, u32 units);
    u32* AddWords(const u32* words, u32 count);
    u32 eventType;
    u32 recordSize;
    u32 s28Value = 0;
    // Sized for the store quote, whose 168 bytes are the largest record given to this class.
    alignas(4) u8 record[168] = {};
    // Values and buffer addresses in message order. The longest message, the purchase, uses 25
    // slots: 2 for number and serial, 5 values, the block, 13 texts and 4 for the two arrays.
    Array<uptr> slots{32};
    // Owns the memory the slots point to; each block is freed once, by Send or by the destructor.
    Array<u8*> buffers{8};
};
