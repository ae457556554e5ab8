// Least form until the trade module lands: no trade session exists yet.
#include "Client/Trade/TrdCliApi.h"

void TrdCliReset() {}
