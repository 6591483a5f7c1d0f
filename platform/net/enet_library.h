// ENet's library, started by its first user in the process (a session or a search) and stopped by
// its last.
//
// Threads: the program's thread only.
#pragma once

#include <enet/enet.h>

namespace pf {

inline int enetUsers = 0;

// False when ENet cannot be started.
inline bool startEnet() {
    if (enetUsers == 0 && enet_initialize() != 0)
        return false;
    ++enetUsers;
    return true;
}

inline void stopEnet() {
    if (--enetUsers == 0)
        enet_deinitialize();
}

} // namespace pf
