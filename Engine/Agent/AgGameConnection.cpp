#include <atomic>

#include "Engine/Agent/AgApi.h"

namespace {

// One tracker for now: the session task is the only one that plays.
std::atomic<MsgConn*> s_gameConnection{nullptr};

}  // namespace

void AgSetGameConnection(MsgConn* conn) {
    s_gameConnection.store(conn);
}

MsgConn* AgGetGameConnection() {
    return s_gameConnection.load();
}
