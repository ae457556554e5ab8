// The ordinary lock of every module: a recursive critical section.
#pragma once
#include <pthread.h>
#include "Base/rtl/Types.h"

struct OsCritSect {
    pthread_mutex_t mutex;
};

void OsCritSectInit(OsCritSect* cs);
void OsCritSectEnter(OsCritSect* cs);
void OsCritSectLeave(OsCritSect* cs);
void OsCritSectDelete(OsCritSect* cs);

// Scoped holder for C++ callers.
class OsCritSectHold {
public:
    explicit OsCritSectHold(OsCritSect* cs) : m_cs(cs) { OsCritSectEnter(m_cs); }
    ~OsCritSectHold() { OsCritSectLeave(m_cs); }
    OsCritSectHold(const OsCritSectHold&) = delete;
    OsCritSectHold& operator=(const OsCritSectHold&) = delete;

private:
    OsCritSect* m_cs;
};
