#include "Client/Mission/MsCliStubs.h"

// Owned by the account module (Client/Acct).
void AcctCliOnGameDisconnect() {}
// Owned by the chat module (Client/Chat).
void CommCliClearSent() {}
