// The Null Renderer: it takes every type, drops what it gets without
// waiting for the clock, and completes like a renderer.
#include <gtest/gtest.h>

#include <vector>

#include "platform/dshow/stock/NullRenderer.h"
#include "tests/platform/dshow/stock/StockTestSupport.h"

namespace win {
namespace {

using namespace stock_test;

TEST(NullRenderer, IsRegisteredAndTakesEveryType) {
    std::optional<RegisteredFilter> entry = FilterRegistry::Find(CLSID_NullRenderer);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->friendlyName, u"Null Renderer");
    EXPECT_EQ(entry->merit, MERIT_DO_NOT_USE);

    ComPtr<IBaseFilter> renderer = CreateFilter(CLSID_NullRenderer);
    ASSERT_TRUE(renderer);
    ComPtr<IAMFilterMiscFlags> flags = renderer.As<IAMFilterMiscFlags>();
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->GetMiscFlags(), AM_FILTER_MISC_FLAGS_IS_RENDERER);
    ComPtr<IPin> in = PinNamed(renderer.get(), u"In");
    ASSERT_TRUE(in);
    AmMediaType odd;
    odd.majortype = FourCCGuid("odd!");
    odd.subtype = FourCCGuid("ODD!");
    for (const AmMediaType& type : {SmallVideo(), MakePcmAudioType(2, 48000, 16), StreamType(), odd})
        EXPECT_EQ(in->QueryAccept(&type), S_OK);
}

TEST(NullRenderer, DropsSamplesStampedInTheFutureAtOnceAndCompletes) {
    TestGraph graph;
    graph.UseManualClock();  // it never moves: a renderer that waited would wait for ever
    std::vector<Chunk> chunks;
    for (int i = 0; i < 5; ++i)
        chunks.push_back(Chunk{Bytes(96, 7), 3600 * UNITS + i * kFrame});
    ComPtr<ScriptSource> source = MakeCom<ScriptSource>(SmallVideo(), chunks);
    ComPtr<IBaseFilter> renderer = CreateFilter(CLSID_NullRenderer);
    ASSERT_TRUE(renderer);
    graph.Add(source.get(), u"Source");
    graph.Add(renderer.get(), u"Null");
    ASSERT_EQ(graph.Connect(source.get(), u"Out", renderer.get(), u"In"), S_OK);

    EXPECT_EQ(graph.RunToCompletion(), EC_COMPLETE);
    EXPECT_EQ(graph.control->Stop(), S_OK);
}

}  // namespace
}  // namespace win
