// Shared inside the camera's library only.
#pragma once
#include "Game/Camera/GmCam.h"

const GmCamHost& GmCamHostGet();
