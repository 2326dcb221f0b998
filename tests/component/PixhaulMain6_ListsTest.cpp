// The device queries of a run: the capture pin's dropped and delivered
// frames.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/com/Unknown.h"
#include "tests/component/PixhaulMain6_RunTestSupport.h"

namespace pixhaul::run_test {
namespace {

class ListsTest : public ComponentRunTest {};

// A capture pin's counts, answering as told.
class FakeDroppedFrames : public win::ComObject<win::IAMDroppedFrames> {
public:
    win::HRESULT droppedResult = win::S_OK;
    win::HRESULT notDroppedResult = win::S_OK;
    win::LONG dropped = 0;
    win::LONG notDropped = 0;

    win::HRESULT GetNumDropped(win::LONG* plDropped) override {
        // A failing device may still scribble on the argument.
        *plDropped = win::SUCCEEDED(droppedResult) ? dropped : -99;
        return droppedResult;
    }
    win::HRESULT GetNumNotDropped(win::LONG* plNotDropped) override {
        *plNotDropped = win::SUCCEEDED(notDroppedResult) ? notDropped : -99;
        return notDroppedResult;
    }
    win::HRESULT GetDroppedInfo(win::LONG, win::LONG*, win::LONG*) override { return win::E_NOTIMPL; }
    win::HRESULT GetAverageFrameSize(win::LONG*) override { return win::E_NOTIMPL; }
};

TEST_F(ListsTest, DroppedFramesComeFromTheCaptureSourceAndOnlyWhenTheyAnswer) {
    constexpr win::Integer kUntouched = 7;
    const struct {
        const char* name;
        bool hasSource;
        bool hasInterface;
        win::HRESULT droppedResult, notDroppedResult;
        win::Integer dropped, notDropped;
    } cases[] = {
        {"outside a run", false, false, win::S_OK, win::S_OK, kUntouched, kUntouched},
        {"a device without the interface", true, false, win::S_OK, win::S_OK, kUntouched, kUntouched},
        {"both counts", true, true, win::S_OK, win::S_OK, 3, 120},
        {"the dropped count fails", true, true, win::E_FAIL, win::S_OK, kUntouched, 120},
        {"the delivered count fails", true, true, win::S_OK, win::E_UNEXPECTED, 3, kUntouched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        component->CaptureSource.reset();
        if (c.hasSource) component->CaptureSource = std::make_unique<TDSVideoCaptureSource>();
        if (c.hasInterface) {
            win::ComPtr<FakeDroppedFrames> counts = win::MakeCom<FakeDroppedFrames>();
            counts->dropped = 3;
            counts->notDropped = 120;
            counts->droppedResult = c.droppedResult;
            counts->notDroppedResult = c.notDroppedResult;
            component->CaptureSource->DroppedFrames = counts.get();
        }
        win::Integer dropped = kUntouched;
        win::Integer notDropped = kUntouched;
        component->Video_CaptureDevice_Get_DroppedFramesCountFromDevice(dropped, notDropped);
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_EQ(notDropped, c.notDropped);
    }
    component->CaptureSource.reset();
}

TEST_F(ListsTest, ARunningCameraCountsItsDeliveredFramesUntilStop) {
    component->set_Mode(TMWMode::Mode_Video_Preview);
    component->Start();
    ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
    win::Integer dropped = -1;
    win::Integer notDropped = -1;
    EXPECT_TRUE(WaitFor([&] {
        component->Video_CaptureDevice_Get_DroppedFramesCountFromDevice(dropped, notDropped);
        return notDropped > 0;
    }));
    EXPECT_GE(dropped, 0);
    component->Stop();
    dropped = -1;
    notDropped = -1;
    component->Video_CaptureDevice_Get_DroppedFramesCountFromDevice(dropped, notDropped);
    EXPECT_EQ(dropped, -1);
    EXPECT_EQ(notDropped, -1);
}

}  // namespace
}  // namespace pixhaul::run_test
