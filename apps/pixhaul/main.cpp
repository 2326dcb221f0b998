// pixhaul: the command-line program over the capture component.
#include <cstdio>
#include <string>

#include "Version.h"
#include "component/PixhaulVersion.h"

int main() {
    std::string control;
    for (char16_t c : pixhaul::kControlVersion) control += static_cast<char>(c);  // the text is ASCII
    std::printf("pixhaul %s\n", PIXHAUL_PROGRAM_VERSION);
    std::printf("Control_Version %s\n", control.c_str());
    return 0;
}
