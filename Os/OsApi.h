// The operating-system layer in one include.
#pragma once
#include "Os/OsLock.h"
