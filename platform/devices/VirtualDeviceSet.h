// The virtual device set as the process starts with it: the device table
// listed in the system device enumerator, and the full filters of the
// virtual devices installed as their kinds' factories. This is the one
// place that knows every device; the devices know only the table.
//
// Thread contract: any thread, static initialisers included.
#pragma once

#include <vector>

#include "platform/devices/Devices.h"

namespace win::devices {

// The virtual device set the process starts with.
std::vector<Device> DefaultDevices();

// Does the above once; the devices library runs it as a program starts.
void RegisterVirtualDevices();

}  // namespace win::devices
