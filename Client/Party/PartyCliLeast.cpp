// Least form until the party module lands: there is no party state to reset yet.
#include "Client/Party/PartyCliApi.h"

void PartyCliResetForMap() {}
