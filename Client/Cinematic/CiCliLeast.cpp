// Least form until the cinematic module lands: no cinematic can be playing yet.
#include "Client/Cinematic/CiCliApi.h"

void CiCliResetForMap() {}
