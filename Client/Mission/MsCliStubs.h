// Entry points of modules being built beside this one, declared here until their owners land.
#pragma once

void AcctCliOnGameDisconnect();  // owned by the account module (Client/Acct)
void CommCliClearSent();         // owned by the chat module (Client/Chat)
