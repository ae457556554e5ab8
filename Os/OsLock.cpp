#include "Os/OsLock.h"
#include "Base/rtl/EdError.h"

void OsCritSectInit(OsCritSect* cs) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(&cs->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    ASSERT(rc == 0);
}
void OsCritSectEnter(OsCritSect* cs) { pthread_mutex_lock(&cs->mutex); }
void OsCritSectLeave(OsCritSect* cs) { pthread_mutex_unlock(&cs->mutex); }
void OsCritSectDelete(OsCritSect* cs) { pthread_mutex_destroy(&cs->mutex); }
