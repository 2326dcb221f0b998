/*
 * Supplies the RGB format lists for a VideoConvertFilter and enters the resulting filter in the
 * registry table; the conversion itself is left to the base class.
 */
#include "platform/dshow/stock/ColorSpaceConverter.h"

#include "platform/com/ComApi.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/VideoConversion.h"

namespace win {

namespace {

// Thread contract: as VideoConvertFilter.
class ColorSpaceConverter final : public VideoConvertFilter {
public:
    // The second list is in the output's order of preference, so reordering it changes which type
    // is offered first.
    ColorSpaceConverter()
        : VideoConvertFilter(
              CLSID_Colour,
              {VideoFormat::RGB24, VideoFormat::RGB32, VideoFormat::RGB555, VideoFormat::RGB565},
              {VideoFormat::RGB32, VideoFormat::RGB24, VideoFormat::RGB565, VideoFormat::RGB555}, true) {}
};

// Shared by both pins, so the registered input and output types cannot drift apart.
std::vector<RegPinMediaType> RgbTypes() {
    return {{MEDIATYPE_Video, MEDIASUBTYPE_RGB32},
            {MEDIATYPE_Video, MEDIASUBTYPE_RGB24},
            {MEDIATYPE_Video, MEDIASUBTYPE_RGB565},
            {MEDIATYPE_Video, MEDIASUBTYPE_RGB555}};
}

}  // namespace

void RegisterColorSpaceConverter() {
    // The static's initializer runs once even if threads race here. Its result is kept whatever it
    // is, so a failed registration is not tried again.
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = CLSID_Colour;
        entry.factory = ComClassFactory<ColorSpaceConverter>();
        entry.friendlyName = u"Color Space Converter";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        entry.merit = MERIT_UNLIKELY + 1;
        entry.pins = {RegFilterPin{PINDIR_INPUT, RgbTypes()}, RegFilterPin{PINDIR_OUTPUT, RgbTypes()}};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace win
