// The file client's side of the loopback tests: points the client at a local file server, and the
// tests' id scheme.
#pragma once
#include "Base/rtl/Types.h"
#include "Tools/LocalPeer/LocalFileServer.h"

// The tests' id scheme: file i is asked for by name id FcTestNameId(i) and stored as data id
// FcTestDataId(i).
constexpr u32 FcTestNameId(u32 i) {
    return 0x3000 + i;
}
constexpr u32 FcTestDataId(u32 i) {
    return 0x50000 + i;
}

// Points the client at `server`: the host table maps every "File" name to 127.0.0.1, the port
// table's first port is the server's, and the socket layer is registered. FcTestRestoreClient undoes
// the first two.
void FcTestPointClientAt(const LocalFileServer& server);
void FcTestRestoreClient();
