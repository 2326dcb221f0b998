// Registration of the engine's own classes in the COM class registry: the
// filter graph manager (CLSID_FilterGraph), the capture graph builder
// (CLSID_CaptureGraphBuilder2) and the classes the engine's other areas
// register from here (the system device enumerator, ...).
//
// The dshow library registers them itself when a program that links it
// starts (the library's CMakeLists keeps the registering file linked in), so
// CoCreateInstance finds them from the first line of main on. Calling
// RegisterEngineClasses again is harmless: the first call does the work.
#pragma once

namespace win {

// Any thread, at any time, static initialisers included.
void RegisterEngineClasses();

}  // namespace win
