// Stand-ins for neighbours other parts of the shell are building; removed when they land.
#include "Ui/UiApi.h"

// The download indicator: nothing to switch yet.
void DnStatSetEnabled(bool) {}
