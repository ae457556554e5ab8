/*
 * Redirects the client's host lookups and first port to a loopback server, and clears both
 * overrides again; the socket registration stays in place.
 */
#include "Net/FileClient/tests/FcTestClient.h"

#include <cstring>

#include "Net/FileClient/FcInternal.h"
#include "Os/OsSock.h"
#include "Os/Platform/Net/OsNet.h"

void FcTestPointClientAt(const LocalFileServer& server) {
    W9xSocketRegister();
    PlatHostEntry e{};
    std::strcpy(e.pattern, "File*");
    e.addr[0] = 127;
    e.addr[3] = 1;
    OsNetHostsSet(&e, 1);
    FcSrvSetPortsForTest(server.Port(), 0);
}

void FcTestRestoreClient() {
    OsNetHostsReset();
    FcSrvSetPortsForTest(0, 0);
}
