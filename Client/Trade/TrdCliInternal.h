// What the trade module's request and message files share.
#pragma once
#include "Client/Trade/TrdCliApi.h"

// The send entry of a client code (a code the module does not send is the program's own misuse).
const MsgSendEntry& TrdCliSendEntry(u32 code);
// Gold 0 and the entries freed.
void TrdCliEmptyOffer(TrdCliOffer* offer);
