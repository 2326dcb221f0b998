// The guard of the component's methods and of each step of its teardown: an
// exception a step raises is swallowed, so the next step still runs and no
// exception leaves the component. Any thread.
#pragma once

#include "platform/com/Guard.h"

namespace pixhaul {

using win::SwallowingExceptions;

}  // namespace pixhaul
