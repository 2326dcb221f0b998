// The installed filters each keep a class of their own: a class that two
// filters claimed would leave the second out of the table (registration
// refuses a class already there), and the stage that needs it would find
// nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "filters/maker/MakerFilters.h"
#include "filters/thirdparty/ThirdPartyFilters.h"
#include "platform/dshow/FilterRegistry.h"

namespace {

TEST(FilterTable, EveryInstalledFilterIsListedUnderItsName) {
    filters::RegisterMakerFilters();
    filters::RegisterThirdPartyFilters();
    std::set<std::u16string> listed;
    for (const win::RegisteredFilter& entry : win::FilterRegistry::Entries())
        listed.insert(entry.friendlyName);
    for (const char16_t* name :
         {u"Dump", u"WAV Dest", u"Morwick Resize", u"Morwick Screen Capture 4", u"MW Video Effects Pro",
          u"MW Video Mixer", u"MW Audio Effects", u"DS FFMPEG Encoder", u"IP HTTP Source", u"IP HTTP FFMPEG Source",
          u"RTSP Source", u"RTSP FFMPEG Source", u"WM ASF Reader", u"LAME Audio Encoder", u"VP8 Encoder",
          u"Vorbis Encoder", u"Ogg Multiplexer", u"WebM Muxer", u"Matroska Muxer"})
        EXPECT_TRUE(listed.count(name)) << std::string(name, name + std::char_traits<char16_t>::length(name));
}

}  // namespace
