// The component's audio frame callback object on samples of its own: what
// OnAudioFrame is told of the data and the times.
#include <gtest/gtest.h>

#include <vector>

#include "component/PixhaulMain6.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/Allocator.h"
#include "platform/dshow/DShow.h"

namespace pixhaul {
namespace {

TEST(AudioFrameCallback, ReportsTheDataLengthTheFormatAndTheTimesInMilliseconds) {
    TMWPixhaul6 component(nullptr);
    component.AudioFrameSampleRate = 44100;
    component.AudioFrameChannels = 2;
    component.AudioFrameBits = 16;
    struct Call {
        int32_t size, rate, channels, bits, start, stop;
    };
    std::vector<Call> calls;
    component.OnAudioFrame = [&](uint8_t*, int32_t size, int32_t rate, int32_t channels, int32_t bits,
                                 int32_t start, int32_t stop) {
        calls.push_back({size, rate, channels, bits, start, stop});
    };
    win::ComPtr<win::MemAllocator> allocator = win::MakeCom<win::MemAllocator>();
    win::ALLOCATOR_PROPERTIES request{2, 100, 1, 0};
    win::ALLOCATOR_PROPERTIES actual;
    ASSERT_EQ(allocator->SetProperties(&request, &actual), win::S_OK);
    ASSERT_EQ(allocator->Commit(), win::S_OK);
    win::ComPtr<win::IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), win::S_OK);
    sample->SetActualDataLength(40);  // a buffer larger than its data
    win::REFERENCE_TIME start = 15000;
    win::REFERENCE_TIME stop = 25000;
    sample->SetTime(&start, &stop);
    win::ISampleGrabberCB* callback = component.AudioFrameCallback.get();
    EXPECT_EQ(callback->SampleCB(0, sample.get()), 0);
    sample->SetTime(nullptr, nullptr);
    EXPECT_EQ(callback->SampleCB(0, sample.get()), 0);
    EXPECT_EQ(callback->SampleCB(0, nullptr), 0);
    EXPECT_EQ(callback->BufferCB(0, nullptr, 0), 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].size, 40);
    EXPECT_EQ(calls[0].rate, 44100);
    EXPECT_EQ(calls[0].channels, 2);
    EXPECT_EQ(calls[0].bits, 16);
    EXPECT_EQ(calls[0].start, 2) << "1.5 ms to the even neighbour";
    EXPECT_EQ(calls[0].stop, 2) << "2.5 ms to the even neighbour";
    EXPECT_EQ(calls[1].start, 0) << "no times: 0, not what was in memory";
    EXPECT_EQ(calls[1].stop, 0);
    sample = nullptr;
    allocator->Decommit();
}

}  // namespace
}  // namespace pixhaul

namespace pixhaul {
namespace {

TEST(FrameCallback, TakesOnlyWholeFramesForItsOwnWindowAndRecordsEachFramesSize) {
    TMWPixhaul6 component(nullptr);
    const win::HWND window = component.Handle();
    component.FrameWindow = window;
    std::vector<uint8_t> frame(4 * 2 * 3, 7);
    const auto call = [&](void* owner, win::HWND to, void* data, int32_t size, int32_t w, int32_t h) {
        return TMWPixhaul6::VideoCallback24(owner, to, data, size, w, h, 0, 0, nullptr);
    };
    const auto other = reinterpret_cast<win::HWND>(static_cast<std::uintptr_t>(0x7777));
    EXPECT_EQ(call(&component, other, frame.data(), 24, 4, 2), 0);
    EXPECT_EQ(call(&component, window, nullptr, 24, 4, 2), 0);
    EXPECT_EQ(call(&component, window, frame.data(), 0, 4, 2), 0);
    EXPECT_EQ(call(nullptr, window, frame.data(), 24, 4, 2), 0);
    EXPECT_EQ(component.FrameBufferSize, 0) << "none of those is taken";
    EXPECT_EQ(call(&component, window, frame.data(), 24, 4, 2), 0);
    EXPECT_EQ(component.FrameBufferSize, 24);
    EXPECT_EQ(component.FrameWidth, 4);
    // A smaller frame into the same buffer: its own size is recorded.
    EXPECT_EQ(call(&component, window, frame.data(), 6, 2, 1), 0);
    EXPECT_EQ(component.FrameBufferSize, 6);
    EXPECT_EQ(component.FrameWidth, 2);
    EXPECT_EQ(component.FrameHeight, 1);
    EXPECT_NE(component.Frame_GetCurrentH(), nullptr);
    win::TBitmap* bitmap = nullptr;
    component.Frame_GetCurrent(bitmap);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 2);
}

}  // namespace
}  // namespace pixhaul
