// The cinematic module (scripts, tracks and messages come with their own step).
#pragma once

void CiCliResetForMap();
