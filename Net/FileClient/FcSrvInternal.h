// The file servers' side as its own tests reach it: the socket, lookup and request-layer calls it
// makes (replaceable), its callbacks, and a view of its records.
#pragma once
#include "Base/rtl/Types.h"
#include "Net/FileClient/FcInternal.h"
#include "Os/OsSock.h"

// What the server side calls in the platform. Null restores the platform's own.
struct FcSrvNetOps {
    void (*lookup)(u32* outId, ExeAddrLookupProc proc, const char16_t* host, u32 port, uptr user);
    void (*cancelLookup)(ExeAddrLookupProc proc, u32 id);
    u32 (*connect)(u32* outId, const ExeAddr* address, ExeIoSocketNotify notify, u32 user, const void* initial,
                   u32 length, u32 sendBuffer, u32 receiveBuffer);
    void (*abort)(ExeIoSocketNotify notify, u32 socketId);
    u32 (*send)(ExeIoSocket* socket, const void* bytes, u32 length);
    void (*close)(ExeIoSocket* socket, bool notify);
    void (*free)(ExeIoSocket* socket);
    void (*sleep)(u32 ms);
    bool timer;  // run the 300-ms timer (tests without it call FcSrvTimerTickForTest)
};
void FcSrvSetNetOpsForTest(const FcSrvNetOps* ops);

// What the server side tells the request layer. Null restores FcOnServerChange and the others.
struct FcSrvUpcalls {
    void (*serverChange)(u32 manifestId, u32 depTableId);
    bool (*fileReceived)(u32 dataId, u32 crc, u32 uncompressedSize, u32 transferSize, void* buffer);
    void (*cancelAnswer)(u32 dataId);
};
void FcSrvSetUpcallsForTest(const FcSrvUpcalls* upcalls);

// The callbacks the server side hands to the socket layer and the lookup.
u32 FcSrvSocketNotify(ExeIoSocket* socket, u32 type, void* record, u32* user);
void FcSrvLookupDone(uptr user, const char16_t* host, u32 count, const ExeAddr* addrs);
// One run of the 300-ms timer's procedure.
void FcSrvTimerTickForTest();

struct FcSrvServerView {
    u32 id;  // the sockets' user word
    u32 port;
    u32 group;
    u32 flags;  // FC_SRV_READY, FC_SRV_FAILED
    u32 connectHandle;
    u32 latency;
    bool connected;
    bool current;
    u32 unacknowledged;
    u8 sendSequence;
    u8 echoedSequence;
    u32 fastCount;
    u32 slowCount;
    u32 announcedWindow;
    u32 window[2];
};
enum : u32 {
    FC_SRV_READY = 1,
    FC_SRV_FAILED = 4,
};
// The record of an IPv4 address (host order); false when there is none.
bool FcSrvGetServerForTest(u32 ipHostOrder, FcSrvServerView* out);
struct FcSrvStateView {
    u32 servers;
    u32 attemptsPending;
    u32 groupConnections[3];
    u32 lookupsInFlight;  // mask of name indexes
    u8 names[12];         // group 0..2, or 3 once resolved
    u32 port;
    u32 saveCountdown;
    bool busy;
    u32 mode;
};
void FcSrvGetStateForTest(FcSrvStateView* out);
