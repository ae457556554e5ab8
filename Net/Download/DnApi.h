// The download dialogs: framework, controls, drawing and the download error window.
#pragma once
#include "Net/Download/DnDialog.h"
#include "Net/Download/DnAlert.h"
