// pixhaul: the command-line program over the capture component.
#include <cstdio>
#include <memory>
#include <string>

#include "Version.h"
#include "component/PixhaulMain6.h"
#include "filters/maker/MakerFilters.h"
#include "platform/win32/WinString.h"

int main() {
    // Installs the maker's filters, which the component reaches through COM.
    filters::RegisterMakerFilters();
    // The component reports its own version; the program's comes from the build.
    const auto component = std::make_unique<pixhaul::TMWPixhaul6>(nullptr);
    const std::string control = win::WideToUtf8(component->Control_Version());
    std::printf("pixhaul %s\n", PIXHAUL_PROGRAM_VERSION);
    std::printf("Control_Version %s\n", control.c_str());
    return 0;
}
