// The agent engine: what the process frame and the sessions call today.
#pragma once
#include "Base/rtl/Types.h"

// Closing pass over the current task's agents; with 1 the tracking state is reset around it.
void AgShutdown(u32 flag);

struct MsgConn;
// The game-server message connection of the agent tracker (null when there is none). The session
// layer sets it when the game handshake finishes and clears it when the connection is released.
void AgSetGameConnection(MsgConn* conn);
MsgConn* AgGetGameConnection();
