/*
 * Counts matching polls in a row, reporting a wait every second one.
 */
#include "idle_watch.hpp"

namespace efr32 {

bool IdleWatch::count_poll(bool continuing)
{
    polls_ = continuing ? polls_ + 1 : 1;
    if (polls_ < spin_polls) {
        return false;
    }
    polls_ = 0;
    return true;
}

} // namespace efr32
