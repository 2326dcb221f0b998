#include "platform/dshow/Errors.h"

namespace win {

void RegisterDShowErrorNames() {
    // A function-local static: the names go in once, on first use, whatever
    // the order in which the program's static objects are made.
    static const bool registered = [] {
#define WIN_DSHOW_REGISTER_CODE(name, value) RegisterHResultName(name, #name);
        WIN_DSHOW_RESULT_CODES(WIN_DSHOW_REGISTER_CODE)
#undef WIN_DSHOW_REGISTER_CODE
        return true;
    }();
    (void)registered;
}

}  // namespace win
