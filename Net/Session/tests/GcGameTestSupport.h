// The game session's side of a hand-driven test task: started on the task with the local game
// server's port, and stopped again inside it, for the tests that talk to that server.
#pragma once
#include "Net/Session/GcApi.h"
#include "Net/Session/GcConn.h"
#include "Net/Session/GcGame.h"
#include "Net/Session/GcInternal.h"
#include "Net/Session/tests/GcConnTestSupport.h"

inline u16 g_gameTestPort = 0;

// Runs as the task's start: the game channel, the connection manager on the server's port and the
// session's event handler.
inline void GcGameTestSessionStart() {
    GcSetSessionTaskForTest(EvtGetCurrentTask());
    GcGameStart();
    GcConnStart(EvtGetCurrentTask(), g_gameTestPort);
    EvtRegisterHandler(EVT_GROUP_APP, GcSessionEvent, 1);
}

// Inside the task: every connection drained, the game channel's session entries gone.
inline void GcGameTestSessionStop() {
    RunInTask([] {
        GcResetForTest();
        GcConnStop();
        GcRegistryDestroyAll();
        GcConnWaitDrained();
        GcGameStop();
        EvtUnregisterHandler(EVT_GROUP_APP, GcSessionEvent);
    });
}
