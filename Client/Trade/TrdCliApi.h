// The trade module (the trade session comes with its own step).
#pragma once

void TrdCliReset();
