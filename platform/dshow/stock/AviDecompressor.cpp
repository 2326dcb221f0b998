/*
 * Supplies an AVI Decompressor filter that is nothing but a set of format lists handed to
 * VideoConvertFilter, which does the converting, and enters it in the filter registry with a class
 * factory and pin types that mirror those lists.
 */
#include "platform/dshow/stock/AviDecompressor.h"

#include "platform/com/ComApi.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/VideoConversion.h"

namespace win {

namespace {

// Thread contract: as VideoConvertFilter.
class AviDecompressor final : public VideoConvertFilter {
public:
    AviDecompressor()
        : VideoConvertFilter(CLSID_AVIDec,
                             {VideoFormat::YUY2, VideoFormat::UYVY, VideoFormat::I420, VideoFormat::YV12,
                              VideoFormat::NV12, VideoFormat::MJPG},
                             {VideoFormat::RGB32, VideoFormat::RGB24}, false) {}
};

}  // namespace

void RegisterAviDecompressor() {
    // The initialiser of a function-local static runs once even when threads race here, so the
    // entry is registered a single time; the stored result is not used further.
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = CLSID_AVIDec;
        entry.factory = ComClassFactory<AviDecompressor>();
        entry.friendlyName = u"AVI Decompressor";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        entry.merit = MERIT_NORMAL;
        // IYUV and I420 are two subtypes for one plane layout, so both are listed here although
        // the constructor names only I420.
        RegFilterPin input{PINDIR_INPUT,
                           {{MEDIATYPE_Video, MEDIASUBTYPE_YUY2},
                            {MEDIATYPE_Video, MEDIASUBTYPE_UYVY},
                            {MEDIATYPE_Video, MEDIASUBTYPE_I420},
                            {MEDIATYPE_Video, MEDIASUBTYPE_IYUV},
                            {MEDIATYPE_Video, MEDIASUBTYPE_YV12},
                            {MEDIATYPE_Video, MEDIASUBTYPE_NV12},
                            {MEDIATYPE_Video, MEDIASUBTYPE_MJPG}}};
        RegFilterPin output{PINDIR_OUTPUT,
                            {{MEDIATYPE_Video, MEDIASUBTYPE_RGB32}, {MEDIATYPE_Video, MEDIASUBTYPE_RGB24}}};
        entry.pins = {std::move(input), std::move(output)};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace win
