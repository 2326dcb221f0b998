// The video chain end to end on the virtual devices under the manual clock:
// the crop, resize and rotation stages, the frame events and the latest
// frame, saved pictures read back by FFmpeg's decoders, effects, motion
// events, picture in picture, and Stop from inside a frame handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "graph/PHClasses6_Bitmaps.h"
#include "platform/dshow/Clock.h"
#include "platform/devices/VirtualTvCard.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/win32/Gdi.h"
#include "tests/component/PixhaulMain6_RunTestSupport.h"
#include "tests/support/ImageFileDecoder.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestJpeg.h"
#include "filters/maker/NetworkSource.h"

namespace pixhaul::run_test {
namespace {

// REFERENCE_TIME counts units of 100 nanoseconds, so one second is 10,000,000 of them. A step of
// kSecond / 30 is cut to 333,333 units, and kSecond / 10 is 1,000,000.
constexpr win::REFERENCE_TIME kSecond = 10000000;

// 0x00RRGGBB of pixel (x, y) from the top of a 24-bit bitmap.
uint32_t PixelOf(win::TBitmap& bitmap, int x, int y) {
    // The row is fetched by ScanLine and not by a computed offset, since the rows of a 24-bit
    // bitmap are padded to a multiple of four bytes: 159 pixels take 477 bytes but a row occupies
    // 480.
    const auto* row = static_cast<const uint8_t*>(bitmap.ScanLine(y));
    const uint8_t* p = row + x * 3;
    // Windows stores the three bytes as blue, green, red, so p[2] goes to the top. The bytes 00 00
    // FF come out as 0x00FF0000, which is red.
    return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// What the frame handler saw of each frame. Thread contract: written on the
// streaming thread under `mutex`, read on the test's thread under it.
struct SeenFrames {
    std::mutex mutex;
    // Grows over all the runs of a test; a test that starts several runs sets it back to 0 itself.
    int count = 0;
    int width = 0;
    int height = 0;
    std::thread::id thread;
    // Start times collect over the whole test, unlike the colour sets and pixels, which hold one
    // frame.
    std::vector<int32_t> starts;
    std::set<uint32_t> rowColours;     // along the middle row of the last frame
    std::set<uint32_t> columnColours;  // along the middle column
    bool allGrey = true;               // every pixel of the last frame
    // Pixel (x, y) is at y * width + x, with no padding between rows.
    std::vector<uint32_t> pixels;      // the last frame, top row first
};

// Thread contract: the test's thread; the frame handlers run on the
// streaming thread.
class VideoChainTest : public ComponentRunTest {
protected:
    // The order matters. The base fixture comes first because the component is used right after
    // it, and SmallFormat(), whose first call starts and stops a run of its own, comes before the
    // manual clock and the recording handler, so that run neither waits for the test to move time
    // nor leaves anything in `seen`.
    void SetUp() override {
        ComponentRunTest::SetUp();
        component->set_Mode(TMWMode::Mode_Video_Preview);
        component->set_Audio_PlayAudio(false);
        component->set_Audio_RecordAudio(false);
        component->set_Video_CaptureFormat_UseBest(false);
        component->set_Video_CaptureFormat(SmallFormat());
        component->set_Video_FrameRate(30.0);
        // Time starts at 0 and moves when a test calls Advance, so the number of frames follows
        // from the steps taken and not from the speed of the machine.
        clock = win::MakeCom<win::ManualClock>(0);
        win::SetDefaultGraphClock(clock);
        component->OnVideoFrame = [this](win::TBitmap* frame, int32_t start, int32_t) {
            Record(frame, start);
        };
    }

    void TearDown() override {
        // The run ends before the default clock is taken back and before the members go, because
        // the frame handler writes to `seen` through `this` on the streaming thread.
        component->Stop();
        win::SetDefaultGraphClock(nullptr);
        ComponentRunTest::TearDown();
    }

    // The name of the webcam's RGB24 160 x 120 format, read once.
    win::WideString SmallFormat() {
        // The static outlives the fixture, so one successful lookup serves all later tests of the
        // process. An empty name is not kept: the next call looks again.
        static win::WideString name;
        if (!name.empty()) return name;
        component->Start();
        if (component->CaptureSource)
            for (win::Integer i = 0; i < component->CaptureSource->Formats.Count(); ++i) {
                // The list holds its items under a base type, so the cast gives null for an item
                // of another kind, and the next line skips it. With several matches the last one
                // wins, as the loop does not break off.
                const auto* f =
                    dynamic_cast<const TMWVideoCaptureFormat*>(component->CaptureSource->Formats.Items(i));
                if (f != nullptr && f->SubType == win::MEDIASUBTYPE_RGB24 && f->Width == 160) name = f->Name;
            }
        // The lookup leaves the component idle again, so SetUp can go on to set its options and
        // tests can start their own run.
        component->Stop();
        EXPECT_FALSE(name.empty());
        return name;
    }

    // Runs on the streaming thread for each frame and copies all that the tests need, so no test
    // has to touch the handler's bitmap after the handler returned. The lock covers the whole
    // scan; a reader sees a complete frame or the one before it, never a mixture.
    void Record(win::TBitmap* frame, int32_t start) {
        std::lock_guard lock(seen.mutex);
        ++seen.count;
        seen.width = frame->Width();
        seen.height = frame->Height();
        seen.thread = std::this_thread::get_id();
        seen.starts.push_back(start);
        seen.rowColours.clear();
        seen.columnColours.clear();
        seen.pixels.clear();
        // Grey until shown otherwise: the first pixel whose three channels differ clears it for
        // the whole frame.
        seen.allGrey = true;
        for (int y = 0; y < frame->Height(); ++y)
            for (int x = 0; x < frame->Width(); ++x) {
                const uint32_t c = PixelOf(*frame, x, y);
                seen.pixels.push_back(c);
                // For a 160 x 120 frame these are row 60 and column 80. Since they are sets, their
                // sizes tell how many different colours the line crosses.
                if (y == frame->Height() / 2) seen.rowColours.insert(c);
                if (x == frame->Width() / 2) seen.columnColours.insert(c);
                const uint32_t r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
                if (r != g || g != b) seen.allGrey = false;
            }
    }

    int SeenCount() {
        std::lock_guard lock(seen.mutex);
        return seen.count;
    }

    // Moves the clock on `frames` steps, each once the `sources` wait on it
    // again (the frame before went all the way through the chain).
    void RunFrames(int frames, std::size_t sources = 1, win::REFERENCE_TIME step = kSecond / 30) {
        // Each turn waits first and steps second: a source with a pending advise has finished its
        // last frame and is ready for the next, so one step gives one frame. With picture in
        // picture two sources must be waiting, hence the `sources` argument.
        for (int i = 0; i < frames; ++i) {
            ASSERT_TRUE(WaitFor([&] { return clock->PendingAdvises() >= sources; })) << "at frame " << i;
            clock->Advance(step);
        }
        // The wait after the last step is what lets a caller read `seen` at once: by then the last
        // frame has been delivered and the streaming side is idle until the clock moves again. A
        // failed assertion here leaves this helper, not the test that called it.
        ASSERT_TRUE(WaitFor([&] { return clock->PendingAdvises() >= sources; }));
    }

    // Waits until done() holds, dispatching posted messages too.
    static bool PumpUntil(const std::function<bool()>& done) {
        return win::WaitDispatchingSentMessages(
            [&] {
                // Posted messages are drained before done() is asked, because a condition may
                // depend on work that was posted to a window of this thread; waiting without a
                // message loop would never let it run.
                win::MSG msg;
                while (win::PeekMessageW(&msg, nullptr, 0, 0, win::PM_REMOVE))
                    win::DispatchMessageW(&msg);
                return done();
            },
            kPatienceMs);
    }

    std::set<uint32_t> PanelColours() {
        win::SurfaceImage image;
        // A picture that cannot be read gives an empty set, so a caller's lower bound on the
        // number of colours fails instead of passing on old data.
        if (!win::ReadWindowPicture(component->Handle(), image)) return {};
        return std::set<uint32_t>(image.Pixels.begin(), image.Pixels.end());
    }

    win::ComPtr<win::ManualClock> clock;
    SeenFrames seen;
};

// One component goes through all the cases, each a full run from Start to Stop. The size is
// checked in three places that must agree: the component's own fields, the bitmap given to the
// handler and the expected values.
TEST_F(VideoChainTest, FramesShowTheCropResizeAndRotationStages) {
    const struct {
        const char* what;
        std::function<void(TMWPixhaul6&)> settings;
        int width, height;
        bool barsAcross;  // the colour bars change along a row (not turned)
    } cases[] = {
        {"plain", [](TMWPixhaul6&) {}, 160, 120, true},
        {"crop only",
         [](TMWPixhaul6& c) {
             // The crop values are margins to cut off, not coordinates of a rectangle: 160 - 10 -
             // 30 leaves 120 across and 120 - 20 - 40 leaves 60 down.
             c.set_Video_ResizeOrCrop_Enabled(true);
             c.set_Video_Resize_Mode(TMWResizeMode::rm_CropOnly);
             c.set_Video_Crop_Left(10);
             c.set_Video_Crop_Top(20);
             c.set_Video_Crop_Right(30);
             c.set_Video_Crop_Bottom(40);
         },
         120, 60, true},
        {"a one-pixel crop leaves padded rows",
         [](TMWPixhaul6& c) {
             c.set_Video_ResizeOrCrop_Enabled(true);
             c.set_Video_Resize_Mode(TMWResizeMode::rm_CropOnly);
             // At 159 pixels a row no longer ends on a four-byte boundary: 477 bytes of picture
             // and 3 of padding. Code that treated the rows as packed would slant the picture and
             // mix up the bars.
             c.set_Video_Crop_Left(1);
         },
         159, 120, true},
        {"resize keeps the crop's size at 0 x 0",
         [](TMWPixhaul6& c) {
             // The new width and height are still 0 from the reset in the loop, so the cropped
             // size stands: 160 - 40 = 120 by 120.
             c.set_Video_ResizeOrCrop_Enabled(true);
             c.set_Video_Resize_Mode(TMWResizeMode::rm_Bilinear);
             c.set_Video_Crop_Right(40);
         },
         120, 120, true},
        {"resize to 80 x 60",
         [](TMWPixhaul6& c) {
             c.set_Video_ResizeOrCrop_Enabled(true);
             c.set_Video_Resize_Mode(TMWResizeMode::rm_Bilinear);
             c.set_Video_Resize_NewWidth(80);
             c.set_Video_Resize_NewHeight(60);
         },
         80, 60, true},
        {"a quarter turn", [](TMWPixhaul6& c) { c.set_Video_Rotation(TMWRotateMode::rt_90); }, 120, 160,
         false},
        {"a half turn", [](TMWPixhaul6& c) { c.set_Video_Rotation(TMWRotateMode::rt_180); }, 160, 120, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Settings stay on the component between runs and each case sets only what it changes, so
        // everything a case can touch goes back to its neutral value first.
        component->set_Video_ResizeOrCrop_Enabled(false);
        component->set_Video_Resize_Mode(TMWResizeMode::rm_NearestNeighbor);
        component->set_Video_Resize_NewWidth(0);
        component->set_Video_Resize_NewHeight(0);
        component->set_Video_Crop_Left(0);
        component->set_Video_Crop_Top(0);
        component->set_Video_Crop_Right(0);
        component->set_Video_Crop_Bottom(0);
        component->set_Video_Rotation(TMWRotateMode::rt_None);
        c.settings(*component);
        errors.clear();
        component->Start();
        ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
        // Returns once the source waits again, so the fields and `seen` below belong to finished
        // frames.
        RunFrames(2);
        EXPECT_EQ(component->VideoWidth, c.width);
        EXPECT_EQ(component->VideoHeight, c.height);
        {
            // The inner scope gives the mutex back before Stop: Record takes it on the streaming
            // thread, and a Stop that waits for that thread while the test holds the mutex would
            // hang.
            std::lock_guard lock(seen.mutex);
            ASSERT_GE(seen.count, 1);
            EXPECT_EQ(seen.width, c.width);
            EXPECT_EQ(seen.height, c.height);
            // Eight bars across the picture, one colour down a bar.
            const std::size_t across = c.barsAcross ? seen.rowColours.size() : seen.columnColours.size();
            // After a quarter turn the bars lie across the picture, so the colours are counted
            // down the middle column; the middle row would then run along a single bar.
            EXPECT_GE(across, 6u);
            // Set back so that the next case's check for at least one frame cannot be met by
            // frames of this run.
            seen.count = 0;
        }
        // The panel shows the picture.
        EXPECT_GE(PanelColours().size(), 7u);
        component->Stop();
    }
}

// Record stays installed as OnVideoFrame while a second event, OnVideoFrameH, is set as well; the
// test relies on both being raised for the same frames.
TEST_F(VideoChainTest, FrameEventsRunOnTheStreamingThreadAndTheLatestFrameIsHandedOut) {
    // Atomic because the handler stores it on the streaming thread and the test loads it on its
    // own, outside the mutex.
    std::atomic<win::HBITMAP> fromHandler{nullptr};
    component->OnVideoFrameH = [&](win::HBITMAP, int32_t, int32_t) {
        // The frame lock is its own thread's: the getter goes ahead.
        fromHandler = component->Frame_GetCurrentH();
    };
    // The getter takes the pointer by reference. It starts as null, and with no frame it must
    // still be null afterwards.
    win::TBitmap* before = nullptr;
    component->Frame_GetCurrent(before);
    EXPECT_EQ(before, nullptr) << "no frame yet";
    component->Start();
    RunFrames(3);
    // No frame comes while the clock stands: the handlers are idle now.
    std::lock_guard lock(seen.mutex);
    // The lock is held to the end of the test, which works because the clock is not moved again:
    // no handler can be waiting for it while the getters run.
    ASSERT_GE(seen.count, 3);
    EXPECT_NE(seen.thread, std::this_thread::get_id());
    for (std::size_t i = 1; i < seen.starts.size(); ++i)
        EXPECT_GT(seen.starts[i], seen.starts[i - 1]) << "the frames' own times";
    EXPECT_NE(fromHandler.load(), nullptr);
    win::TBitmap* frame = nullptr;
    component->Frame_GetCurrent(frame);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->Width(), 160);
    // A sparse grid instead of all pixels: 8 rows (0 to 119 by 17) times 13 columns (0 to 156 by
    // 13) give 104 points. Odd steps keep the points from falling on the same place of each bar.
    for (int y = 0; y < 120; y += 17)
        for (int x = 0; x < 160; x += 13)
            ASSERT_EQ(PixelOf(*frame, x, y), seen.pixels[static_cast<std::size_t>(y * 160 + x)])
                << x << "," << y;
    // Both getters must hand out the same stored bitmap, not two copies. The test frees neither,
    // so the frame stays the component's.
    EXPECT_EQ(component->Frame_GetCurrentH(), frame->Handle());
}

// A frame handler that sends to the GUI thread while it holds the frame
// lock: the GUI thread's getter, waiting for the lock, dispatches it.
TEST_F(VideoChainTest, AGetterOnTheGuiThreadDispatchesWhatAFrameHandlerSends) {
    // Off during the first frame, so RunFrames can finish without a handler that blocks on this
    // thread.
    std::atomic<bool> armed{false};
    std::atomic<bool> entered{false};
    const win::HWND window = component->Handle();
    component->OnVideoFrameI = [&](int32_t, int32_t, int32_t) {
        // The exchange tests and clears in one step: one frame sends the message and later ones
        // pass straight through, even if more arrive.
        if (!armed.exchange(false)) return;
        entered = true;
        entered.notify_all();
        // A message sent from another thread blocks the sender until the window's own thread
        // dispatches it. WM_NULL asks for nothing, so the round trip itself is what is tested.
        win::SendMessageW(window, win::WM_NULL, 0, 0);
    };
    component->Start();
    RunFrames(1);  // the run is under way: nothing else dispatches for this thread now
    // Armed before the clock moves; the other way round the frame could pass the handler before it
    // sees the flag.
    armed = true;
    clock->Advance(kSecond / 30);
    // Blocks while the value is still false and returns at once if the handler was quicker. This
    // wait dispatches no messages, so the sent message is still outstanding when the getter is
    // called.
    entered.wait(false);  // the handler holds the lock and waits for this thread
    // Each thread now needs the other: the handler needs its message answered, the getter needs
    // the frame lock. A getter that merely blocked on the lock would never return.
    EXPECT_NE(component->Frame_GetCurrentH(), nullptr);
    component->Stop();
}

// Stop is called on the streaming thread, which cannot wait for its own end. The run is therefore
// finished later on the test's thread, which has to pump messages for it.
TEST_F(VideoChainTest, StopFromInsideAFrameHandlerEndsTheRunOnceTheHandlerReturned) {
    int stops = 0;
    component->OnStop = [&] { ++stops; };
    component->OnVideoFrame = [&](win::TBitmap*, int32_t, int32_t) { component->Stop(); };
    component->Start();
    ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
    // Counts from here, so a notification raised while the run was being set up does not disturb
    // the expected total of one.
    stops = 0;
    // RunFrames is no use here: after its last step it waits for the source to ask for the clock
    // again, and a run that is ending need not do so.
    ASSERT_TRUE(WaitFor([&] { return clock->PendingAdvises() >= 1; }));
    clock->Advance(kSecond / 30);
    ASSERT_TRUE(PumpUntil([&] { return component->Status() == TMWStatus::Status_FREE; }));
    EXPECT_EQ(Graph(), nullptr);
    EXPECT_EQ(stops, 1);
    // The handler holds a reference to the local `stops`, and TearDown calls Stop once more after
    // the local is gone.
    component->OnStop = nullptr;
}

// The first frame of a run has nothing to be compared with, yet raises the event with a null
// difference and width 0. Whether more events follow depends on the threshold and on whether the
// picture moves.
TEST_F(VideoChainTest, ChangedFrameEventsFollowTheThresholdOnTheStreamingThread) {
    const struct {
        const char* what;
        bool still;  // the grey screen instead of the moving pattern
        win::Integer threshold;
        bool withDiff;
        bool laterEvents;  // beyond the first frame's
    } cases[] = {
        {"moving, 100 %, with the changed area", false, 100, true, true},
        {"moving, 0 %: nothing counts as changed", false, 0, false, false},
        {"still, 100 %: identical frames", true, 100, true, false},
    };
    // The still case has to come last: it switches the component to screen capture and nothing
    // switches it back to the camera.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        struct Event {
            bool hasDiff;
            int32_t diffWidth, frameWidth;
            double changed;
            std::thread::id thread;
        };
        std::mutex mutex;
        std::vector<Event> changes;
        component->OnChangedFrame = [&](win::HBITMAP frame, win::HBITMAP diff, int32_t, int32_t, int32_t,
                                        int32_t diffWidth, int32_t, int32_t frameWidth, double, double changed) {
            // The handler runs on the streaming thread; the reads below need no lock because Stop
            // has ended the run by then.
            std::lock_guard lock(mutex);
            changes.push_back({diff != nullptr, diffWidth, frameWidth, changed, std::this_thread::get_id()});
            EXPECT_NE(frame, nullptr);
        };
        component->set_Video_Changed_Frame_Difference_Value(c.threshold);
        component->set_Video_Changed_Frame_Get_Differential_Frame(c.withDiff);
        if (c.still) {
            const win::HDC screen = win::CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
            const win::HBRUSH grey = win::CreateSolidBrush(win::RGB(90, 90, 90));
            // The rectangle is 560 - 400 = 160 by 420 - 300 = 120, the camera's size, so the same
            // frame width is expected in all cases.
            const win::RECT rect{400, 300, 560, 420};
            win::FillRect(screen, &rect, grey);
            win::DeleteObject(grey);
            win::DeleteDC(screen);
            component->set_Mode(TMWMode::Mode_Screen_Preview);
            component->set_Screen_Capture_Left(400);
            component->set_Screen_Capture_Top(300);
            component->set_Screen_Capture_Right(560);
            component->set_Screen_Capture_Bottom(420);
        }
        component->Start();
        // The screen run moves 100 milliseconds a step, three times the camera's step.
        RunFrames(4, 1, c.still ? kSecond / 10 : kSecond / 30);
        component->Stop();
        // Cleared inside the loop because it refers to `changes` and `mutex`, which end with each
        // turn.
        component->OnChangedFrame = nullptr;
        // Stops here if no event came, as the lines below index the first one.
        ASSERT_FALSE(changes.empty());
        EXPECT_FALSE(changes[0].hasDiff) << "the first frame of a run: no difference";
        EXPECT_EQ(changes[0].diffWidth, 0);
        EXPECT_NE(changes[0].thread, std::this_thread::get_id());
        EXPECT_EQ(changes.size() > 1, c.laterEvents) << changes.size();
        for (std::size_t i = 1; i < changes.size(); ++i) {
            EXPECT_TRUE(changes[i].hasDiff);
            EXPECT_GT(changes[i].diffWidth, 0);
            EXPECT_EQ(changes[i].frameWidth, 160);
            EXPECT_GT(changes[i].changed, 0);
        }
    }
}

// With the clock standing still after two frames, all the saves work on one and the same frame, so
// each file can be compared with the pixels recorded in `seen`.
TEST_F(VideoChainTest, SavedFramesReadBackInEachFormatAtTheAskedSize) {
    component->Frame_Save(scratch.File("early.png"), TMWImageFormat::IM_PNG, 90);
    EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "early.png")) << "no frame yet";
    component->Start();
    RunFrames(2);
    std::vector<uint32_t> frame;
    {
        std::lock_guard lock(seen.mutex);
        // Copied so that the mutex is not held during the saves and decodes that follow.
        frame = seen.pixels;
    }
    const struct {
        TMWImageFormat format;
        const char* file;
        // BMP, PNG and TIFF must give back the exact values. JPEG is lossy and GIF has at most 256
        // colours in a palette, so those two may be off by up to 40 of 255.
        int tolerance;  // per channel, against the frame
    } formats[] = {
        {TMWImageFormat::IM_BMP, "f.bmp", 0},  {TMWImageFormat::IM_PNG, "f.png", 0},
        {TMWImageFormat::IM_TIFF, "f.tif", 0}, {TMWImageFormat::IM_JPEG, "f.jpg", 40},
        {TMWImageFormat::IM_GIF, "f.gif", 40},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.file);
        component->Frame_Save(scratch.File(f.file), f.format, 95);
        test_support::DecodedImage image;
        ASSERT_TRUE(test_support::DecodeImageFile((scratch.Path() / f.file).string(), &image));
        ASSERT_EQ(image.width, 160);
        ASSERT_EQ(image.height, 120);
        // The largest difference of any channel at any sampled point; one bad pixel is enough to
        // fail the format, where an average would hide it.
        int worst = 0;
        // Six rows (4 to 119 by 23) and nine columns (4 to 156 by 19) make 54 points.
        for (int y = 4; y < 120; y += 23)
            for (int x = 4; x < 160; x += 19) {
                const uint8_t* p = image.Pixel(x, y);
                const uint32_t c = frame[static_cast<std::size_t>(y * 160 + x)];
                worst = std::max({worst, std::abs(p[2] - int(c >> 16)), std::abs(p[1] - int((c >> 8) & 0xFF)),
                                  std::abs(p[0] - int(c & 0xFF))});
            }
        EXPECT_LE(worst, f.tolerance);
    }
    const struct {
        const char* what;
        // Zoom scales the frame, 160 x 120 by 0.5 giving 80 x 60, while the resize sets the final
        // size. With both on the result is 64 x 48 and not 32 x 24.
        double zoom;
        bool resize;
        int width, height;
    } sizes[] = {
        {"zoom 1.00000", 1.00000, false, 160, 120},
        {"zoom 0.5", 0.5, false, 80, 60},
        {"resized", 1.0, true, 64, 48},
        {"zoomed, then resized", 0.5, true, 64, 48},
    };
    // Set once for all the cases: the two values must have no effect while the resize switch is
    // off, as the first two cases show.
    component->set_Frame_Save_Resize_Width(64);
    component->set_Frame_Save_Resize_Height(48);
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.what);
        component->set_Frame_Save_ZoomRatio(s.zoom);
        component->set_Frame_Save_Resize(s.resize);
        component->Frame_Save(scratch.File("sized.png"), TMWImageFormat::IM_PNG, 0);
        test_support::DecodedImage image;
        ASSERT_TRUE(test_support::DecodeImageFile((scratch.Path() / "sized.png").string(), &image));
        EXPECT_EQ(image.width, s.width);
        EXPECT_EQ(image.height, s.height);
    }
    // The last frame outlives the run, until the next one starts.
    component->Stop();
    // The resize is off again but the zoom ratio keeps its last value, so this file is 160 x 0.5 =
    // 80 pixels wide.
    component->set_Frame_Save_Resize(false);
    component->Frame_Save(scratch.File("after.bmp"), TMWImageFormat::IM_BMP, 0);
    test_support::DecodedImage after;
    ASSERT_TRUE(test_support::DecodeImageFile((scratch.Path() / "after.bmp").string(), &after));
    EXPECT_EQ(after.width, 80) << "zoom 0.5 still set";
    EXPECT_NE(component->Frame_GetCurrentH(), nullptr);
    // The clock is not moved after this Start, so the new run has no frame, and the old run's
    // frame must no longer be available for saving.
    component->Start();
    component->Frame_Save(scratch.File("next.bmp"), TMWImageFormat::IM_BMP, 0);
    EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "next.bmp")) << "no frame of the new run yet";
}

// Effects are addressed by an ID of the caller's choosing, here 1 and 2. The test adds, removes
// and disables them between frames; since one more frame is enough to show each change, it must
// reach the filter without a restart.
TEST_F(VideoChainTest, EffectsChangeTheFramesAtOnceWhileRunning) {
    component->set_Video_Effects_Enabled(true);
    component->Video_Effect_Ex(1, 0, 0, true, TMWEffectType::ef_greyscale, 0, u"");
    component->Start();
    RunFrames(2);
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_TRUE(seen.allGrey) << "stored before the run";
        EXPECT_GE(seen.rowColours.size(), 7u) << "the bars stay apart";
    }
    // The handlers are idle between calls of RunFrames, so the change falls between two frames and
    // the next one must already be in colour.
    component->Video_Effects_Remove(1);
    RunFrames(1);
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_FALSE(seen.allGrey) << "removed from the running filter";
    }
    // ID 2 is not in use yet, so the call must leave nothing behind that could turn off the effect
    // added under that ID on the next line.
    component->Video_Effects_Text_Logo_Plus_Parameters_Update(2, false);  // an unknown ID: nothing
    component->Video_Effect_Ex(2, 0, 0, true, TMWEffectType::ef_greyscale, 0, u"");
    RunFrames(1);
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_TRUE(seen.allGrey) << "added to the running filter";
    }
    component->Video_Effects_Text_Logo_Plus_Parameters_Update(2, false);
    RunFrames(1);
    // This lock ends with the test's body, before TearDown stops the run.
    std::lock_guard lock(seen.mutex);
    EXPECT_FALSE(seen.allGrey) << "switched off in the running filter";
}

// Unlike the frame events, these arrive on the thread that owns the component, during the waits in
// RunFrames. That is why the handler fills plain vectors without a lock, and the set of thread IDs
// proves it.
TEST_F(VideoChainTest, MotionEventsComeForTheMovingPatternOnTheGuiThread) {
    std::vector<int32_t> levels;
    std::vector<win::WideString> matrices;
    std::set<std::thread::id> threads;
    component->OnMotion = [&](int32_t level, win::WideString matrix) {
        levels.push_back(level);
        matrices.push_back(matrix);
        threads.insert(std::this_thread::get_id());
    };
    component->set_MotionDetection_Enabled(true);
    // The width sets the number of lines and the height the number of values in a line: 3 by 2
    // gives three lines with two values each.
    component->set_MotionDetection_Matrix_Width(3);
    component->set_MotionDetection_Matrix_Height(2);
    component->Start();
    RunFrames(6);
    ASSERT_FALSE(levels.empty());
    EXPECT_TRUE(std::any_of(levels.begin(), levels.end(), [](int32_t l) { return l > 0; }));
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    // Three lines of two values, each value followed by a blank.
    const std::string text = Utf8(matrices.back());
    int lines = 0;
    // Searching on from at + 2 steps over the line break just found, so each is counted once.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 3) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), ' '), 6) << text;
    component->Stop();  // the handler's locals go with the test
}

// The counterpart to the moving pattern: a level above 0 here would mean that the detection reacts
// to something other than a change of the picture.
TEST_F(VideoChainTest, AStillScreenGivesNoMotion) {
    // The captured rectangle of the screen: one colour that does not change.
    const win::HDC screen = win::CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    const win::HBRUSH grey = win::CreateSolidBrush(win::RGB(90, 90, 90));
    const win::RECT rect{400, 300, 560, 420};
    win::FillRect(screen, &rect, grey);
    win::DeleteObject(grey);
    win::DeleteDC(screen);
    std::vector<int32_t> levels;
    component->OnMotion = [&](int32_t level, win::WideString) { levels.push_back(level); };
    component->set_Mode(TMWMode::Mode_Screen_Preview);
    component->set_Screen_Capture_Left(400);
    component->set_Screen_Capture_Top(300);
    component->set_Screen_Capture_Right(560);
    component->set_Screen_Capture_Bottom(420);
    component->set_MotionDetection_Enabled(true);
    component->Start();
    RunFrames(6, 1, kSecond / 10);
    // Needed because the check of the levels also holds for an empty list; this shows that frames
    // did go through the chain.
    EXPECT_GE(SeenCount(), 5);
    EXPECT_TRUE(std::all_of(levels.begin(), levels.end(), [](int32_t l) { return l == 0; }));
    component->Stop();
}

// A red rectangle of the screen, away from the panel, as the
// picture-in-picture source over or beside the camera.
class PictureInPictureTest : public VideoChainTest {
protected:
    void SetUp() override {
        // The camera, the manual clock and the recording handler are set up first; this fixture
        // adds just the second picture.
        VideoChainTest::SetUp();
        const win::HDC screen = win::CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
        const win::HBRUSH red = win::CreateSolidBrush(win::RGB(255, 0, 0));
        // The red area is 80 x 60, and the capture rectangle below has the same corners, so the
        // screen source shows nothing but red.
        const win::RECT rect{400, 300, 480, 360};
        win::FillRect(screen, &rect, red);
        win::DeleteObject(red);
        win::DeleteDC(screen);
        component->set_Screen_Capture_Left(400);
        component->set_Screen_Capture_Top(300);
        component->set_Screen_Capture_Right(480);
        component->set_Screen_Capture_Bottom(360);
        // The camera's rate, so that both sources are due at each step of a thirtieth of a second
        // and RunFrames can wait for two of them.
        component->set_Screen_Capture_FrameRate(30);
    }

    // Whether the last frame is red over the whole block.
    bool RedAt(int left, int top, int width, int height) {
        // Needs a recorded frame and a block that lies inside it, as the pixels are indexed
        // without a check.
        std::lock_guard lock(seen.mutex);
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x) {
                const uint32_t c = seen.pixels[static_cast<std::size_t>(y * seen.width + x)];
                // Near-red passes, to allow for small changes on the way through the mixer:
                // 0x00F01010 (240, 16, 16) counts as red, while yellow, 0x00FFFF00, fails on its
                // green.
                if ((c >> 16) < 230 || ((c >> 8) & 0xFF) > 30 || (c & 0xFF) > 30) return false;
            }
        return true;
    }
};

// Two ways of counting meet here: SetSourcePosition numbers the added sources from 1, whereas
// Delete takes the index in the list, from 0. The single entry is thus 1 for one and 0 for the
// other.
TEST_F(PictureInPictureTest, ACustomLayerShowsWhereItIsPutAndMovesAndGoesWhileRunning) {
    ASSERT_TRUE(component->PIP_Sources_Add_ScreenSource(100, 10, 40, 30));
    component->Start();
    ASSERT_TRUE(component->PIPMixer);
    // Two sources wait on the clock, the camera and the screen; stepping when just one is ready
    // could leave the layer a frame behind.
    RunFrames(3, 2);
    EXPECT_EQ(component->VideoWidth, 160);
    EXPECT_EQ(component->VideoHeight, 120);
    EXPECT_TRUE(RedAt(100, 10, 40, 30));
    EXPECT_FALSE(RedAt(0, 0, 40, 30));
    EXPECT_FALSE(component->PIP_Sources_SetSourcePosition(2, 0, 0, 40, 30)) << "no second entry";
    EXPECT_TRUE(component->PIP_Sources_SetSourcePosition(1, 0, 0, 40, 30));
    RunFrames(2, 2);
    EXPECT_TRUE(RedAt(0, 0, 40, 30));
    // The old place must show the camera again, which tells a moved layer from one drawn twice.
    EXPECT_FALSE(RedAt(100, 10, 40, 30));
    EXPECT_EQ(component->PIP_Sources_Count(), 1);
    EXPECT_TRUE(component->PIP_Sources_Delete(0));
    // The list is empty after the first delete, so index 0 is out of range as well as -1.
    EXPECT_FALSE(component->PIP_Sources_Delete(0));
    EXPECT_FALSE(component->PIP_Sources_Delete(-1));
    RunFrames(2, 2);
    EXPECT_FALSE(RedAt(0, 0, 40, 30)) << "a deleted entry's layer is gone";
}

// A network camera served on 127.0.0.1 is a layer like any other source;
// one that cannot be reached is reported and adds nothing.
TEST_F(PictureInPictureTest, ANetworkCameraJoinsTheMixerAsALayer) {
    // Solid red, 64 x 48, made in memory for the server's handler to send.
    const std::string still = testsupport::MakeJpeg(64, 48, [](int, int, unsigned char* rgb) {
        rgb[0] = 255;
        rgb[1] = 0;
        rgb[2] = 0;
    });
    testsupport::TestHttpServer camera{[&](const testsupport::TestHttpServer::Request& r,
                                           testsupport::TestHttpServer::Connection& c) {
        if (r.path == "/snapshot.jpg") c.Send(testsupport::TestHttpServer::Ok("image/jpeg", still));
    }};
    // Applies to network sources in general and not to this component alone, so it is set back at
    // the end. The short limit keeps the unreachable camera below from holding up the test.
    filters::SetNetworkSourceTimeout(std::chrono::milliseconds(300));
    component->set_IP_Camera_Type(TMWIPSource::IP_HTTP_JPEG);
    component->set_IP_Camera_URL(win::Utf8ToWide(camera.Url("/snapshot.jpg")));
    ASSERT_TRUE(component->PIP_Sources_Add_IPCamera(100, 10, 40, 30));
    // Serves twice: the first entry must still connect to the address it was added with, and the
    // entry added after the restart picks up this one.
    component->set_IP_Camera_URL(win::Utf8ToWide(camera.Url("/missing.jpg")));  // the entry keeps its copy
    component->Start();
    ASSERT_TRUE(component->PIPMixer);
    EXPECT_EQ(errors, std::vector<std::string>{});
    // A connected path in the graph from the camera's source to the mixer; this needs no frame, so
    // the clock is not moved.
    EXPECT_TRUE(Reaches(Graph(), u"IP HTTP Source", u"PIP"));
    component->Stop();

    // The entry with the working address is replaced by one that copies the address set last, for
    // which the server's handler sends nothing.
    ASSERT_TRUE(component->PIP_Sources_Delete(0));
    ASSERT_TRUE(component->PIP_Sources_Add_IPCamera(0, 0, 40, 30));
    component->Start();
    // rfind with position 0 looks at the start of the text alone, so this counts the messages
    // beginning with that prefix; what follows it is left open. One entry must give one message,
    // not one per attempt.
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& e) { return e.rfind("Unable to connect to IP camera: ", 0) == 0; }),
              1);
    EXPECT_FALSE(Reaches(Graph(), u"IP HTTP Source", u"PIP"));
    component->Stop();
    filters::SetNetworkSourceTimeout(std::chrono::milliseconds(5000));
}

// Side by side the widths add up, 160 + 80 = 240, under the greater height of 120. One above the
// other the heights add up, 120 + 60 = 180, under the greater width of 160.
TEST_F(PictureInPictureTest, TheAutomaticModesLineThePicturesUp) {
    const struct {
        TMWPIPMode mode;
        int width, height;
        int left, top;  // of the screen's picture
    } cases[] = {
        {TMWPIPMode::PM_Horizontal, 240, 120, 160, 0},
        {TMWPIPMode::PM_Vertical, 160, 180, 0, 120},
    };
    // No place or size is given: in these modes the component works out the layout and the 80 x 60
    // picture keeps its own size.
    ASSERT_TRUE(component->PIP_Sources_Add_ScreenSource(0, 0, 0, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(win::GetEnumName(c.mode)));
        component->set_PIP_Mode(c.mode);
        component->Start();
        RunFrames(3, 2);
        EXPECT_EQ(component->VideoWidth, c.width);
        EXPECT_EQ(component->VideoHeight, c.height);
        {
            std::lock_guard lock(seen.mutex);
            EXPECT_EQ(seen.width, c.width);
            EXPECT_EQ(seen.height, c.height);
        }
        EXPECT_TRUE(RedAt(c.left, c.top, 80, 60));
        // The camera must still be at the top left; otherwise a picture that is red all over would
        // pass.
        EXPECT_FALSE(RedAt(0, 0, 80, 60));
        component->Stop();
        const auto* entry = dynamic_cast<TMWPIP*>(component->PIPSources->Items(0));
        ASSERT_NE(entry, nullptr);
        EXPECT_FALSE(entry->ScreenSource->Filter) << "no filter of the released graph stays";
        EXPECT_EQ(entry->MixerLayer, 0);
        // Cleared so that the next case cannot pass on sizes left from this one.
        component->VideoWidth = 0;
        component->VideoHeight = 0;
    }
}

// The adjustments are looked up by device name. Ranges can be read from an idle device, but values
// need the device of an entry in a running graph, so the same query fails before Start, succeeds
// during the run and fails again after Stop.
TEST_F(PictureInPictureTest, ACaptureDeviceStandsBesideTheCameraAndItsPictureAdjustsWhileRunning) {
    win::Integer min = 0, max = 0, step = 0, def = 0, value = 0;
    win::Boolean automatic = false;
    EXPECT_TRUE(component->PIP_Video_CaptureDevice_VideoAdjust_GetRanges(
        u"Virtual Test Camera", TMWVideoCapAdjust::adj_Brightness, min, max, step, def, automatic))
        << "the device on its own";
    EXPECT_LT(min, max);
    EXPECT_FALSE(component->PIP_Video_CaptureDevice_VideoAdjust_GetRanges(
        u"No Such Camera", TMWVideoCapAdjust::adj_Brightness, min, max, step, def, automatic));
    ASSERT_TRUE(component->PIP_Sources_Add_VideoCaptureDevice(u"Virtual Test Camera", SmallFormat(), false, 30, u"",
                                                              0, 0, 0, 0));
    EXPECT_FALSE(component->PIP_Video_CaptureDevice_VideoAdjust_GetValue(
        u"Virtual Test Camera", TMWVideoCapAdjust::adj_Brightness, value, automatic))
        << "not in a graph while idle";
    component->set_PIP_Mode(TMWPIPMode::PM_Horizontal);
    component->Start();
    RunFrames(3, 2);
    EXPECT_EQ(component->VideoWidth, 320);
    EXPECT_EQ(component->VideoHeight, 120);
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.width, 320);
        // Both halves show the colour bars.
        std::set<uint32_t> left, right;
        // Row 60 is the middle one of 120, and column 160 is where the second picture begins.
        for (int x = 0; x < 320; ++x)
            (x < 160 ? left : right).insert(seen.pixels[static_cast<std::size_t>(60 * 320 + x)]);
        EXPECT_GE(left.size(), 6u);
        EXPECT_GE(right.size(), 6u);
    }
    // The highest value from the ranges read above is certain to be valid, and reading it back
    // shows that it reached the device.
    EXPECT_TRUE(component->PIP_Video_CaptureDevice_VideoAdjust_SetValue(
        u"Virtual Test Camera", TMWVideoCapAdjust::adj_Brightness, max, true));
    EXPECT_TRUE(component->PIP_Video_CaptureDevice_VideoAdjust_GetValue(
        u"Virtual Test Camera", TMWVideoCapAdjust::adj_Brightness, value, automatic));
    EXPECT_EQ(value, max);
    EXPECT_FALSE(component->PIP_Video_CaptureDevice_VideoAdjust_GetValue(
        u"Virtual Webcam", TMWVideoCapAdjust::adj_Brightness, value, automatic))
        << "no entry of that name";
    component->Stop();
    EXPECT_FALSE(component->PIP_Video_CaptureDevice_VideoAdjust_GetValue(
        u"Virtual Test Camera", TMWVideoCapAdjust::adj_Brightness, value, automatic))
        << "the entry's device left with the run";
}

TEST_F(PictureInPictureTest, ADeviceEntryRoutesItsCrossbarToTheInputItNames) {
    // The cards' state is shared by the process, so it is reset at both ends: for this test and
    // for those after it.
    win::devices::ResetTvCards();
    // The device's crossbar, read on a graph of its own: a device without one
    // leaves the list as it was.
    EXPECT_TRUE(component->PIP_Sources_Device_GetCrossbar(u"Virtual TV Capture"));
    const std::vector<win::WideString> routable{u"Video Tuner", u"Video Composite"};
    std::vector<win::WideString> listed;
    for (win::Integer i = 0; i < component->PIP_Sources_Device_GetCrossbar_GetCount(); ++i)
        listed.push_back(component->PIP_Sources_Device_GetCrossbar_GetItem(i));
    EXPECT_EQ(listed, routable);
    EXPECT_FALSE(component->PIP_Sources_Device_GetCrossbar(u"Virtual Webcam"));
    EXPECT_FALSE(component->PIP_Sources_Device_GetCrossbar(u"No Such Camera"));
    // Still the TV card's two inputs: the failed queries did not empty the list.
    EXPECT_EQ(component->PIP_Sources_Device_GetCrossbar_GetCount(), 2);

    ASSERT_TRUE(component->PIP_Sources_Add_VideoCaptureDevice(u"Virtual TV Capture", u"", false, 25,
                                                              u"Video Composite", 100, 10, 40, 30));
    auto* entry = dynamic_cast<TMWPIP*>(component->PIPSources->Items(0));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Video_Capture_Device_Crossbar->Count(), 2) << "the model is filled when the entry is added";
    // All four inputs of the crossbar are listed here, the audio ones too, while the list for the
    // user above holds the two video inputs.
    EXPECT_EQ(entry->Video_Capture_Device_CrossbarInputs->Count(), 4);
    ASSERT_TRUE(component->PIP_Sources_Add_VideoCaptureDevice(u"Virtual Webcam", SmallFormat(), false, 30, u"", 0,
                                                              0, 40, 30));
    EXPECT_EQ(dynamic_cast<TMWPIP*>(component->PIPSources->Items(1))->Video_Capture_Device_Crossbar->Count(), 0);

    component->Start();
    ASSERT_TRUE(entry->CaptureSource && entry->CaptureSource->Crossbar);
    // Neither an input index nor -1, which DirectShow uses for an output with nothing routed to
    // it, so a call that wrote nothing would show up.
    win::LONG video = -2, audio = -2;
    // Output 0 carries the video and output 1 the audio. Choosing a video input must also switch
    // the sound that goes with it.
    entry->CaptureSource->Crossbar->get_IsRoutedTo(0, &video);
    entry->CaptureSource->Crossbar->get_IsRoutedTo(1, &audio);
    EXPECT_EQ(video, 1) << "Video Composite to the decoder";
    EXPECT_EQ(audio, 3) << "with its related Audio Line";
    RunFrames(3, 2);
    {
        // Nothing is plugged into the composite input: the card shows its
        // blue no-signal picture in the layer.
        std::lock_guard lock(seen.mutex);
        // Pixel (120, 25) is the centre of the layer, which covers 100 to 140 across and 10 to 40
        // down.
        const uint32_t c = seen.pixels[static_cast<std::size_t>(25 * seen.width + 120)];
        EXPECT_GT(c & 0xFF, 150u);
        EXPECT_LT((c >> 16) & 0xFF, 80u);
    }
    component->Stop();
    win::devices::ResetTvCards();
}

// The missing device is first in the list and a usable screen source second, which shows that the
// first failure ends the whole stage instead of skipping one entry.
TEST_F(PictureInPictureTest, AnEntryWhoseDeviceIsMissingEndsTheStageWithoutAVideoPin) {
    ASSERT_TRUE(component->PIP_Sources_Add_VideoCaptureDevice(u"No Such Camera", u"", false, 30, u"", 0, 0, 40, 30));
    ASSERT_TRUE(component->PIP_Sources_Add_ScreenSource(0, 0, 40, 30));
    component->Start();
    EXPECT_TRUE(Reported("Unable to init PIP device.")) << ::testing::PrintToString(errors);
    EXPECT_TRUE(Reported("Unable to find PIP device video output pin."));
    EXPECT_FALSE(Reported("Unable to connect PIP filter to Screen Capture Source")) << "the stage ended before it";
    EXPECT_FALSE(component->VideoEffects) << "no video pin after the mixer: no effects stage";
    // The second entry's filter was never added to the graph.
    EXPECT_EQ(FindFilter(Graph(), u"Morwick Screen Capture 4"), nullptr);
}

// No run is started, so the calls can be judged by the stored entry alone. Sources count from 1,
// and number 0, the main picture, has no stored entry to change.
TEST_F(PictureInPictureTest, IdleChangesOnlyTouchTheStoredEntries) {
    EXPECT_FALSE(component->PIP_Sources_SetSourcePosition(1, 1, 2, 3, 4));
    ASSERT_TRUE(component->PIP_Sources_Add_ScreenSource(5, 6, 7, 8));
    EXPECT_TRUE(component->PIP_Sources_SetSourcePosition(1, 1, 2, 3, 4));
    EXPECT_FALSE(component->PIP_Sources_SetSourcePosition(0, 1, 2, 3, 4)) << "the main picture while idle";
    EXPECT_FALSE(component->PIP_Sources_SetSourceSettings(2, 10, true, true));
    EXPECT_TRUE(component->PIP_Sources_SetSourceSettings(1, 10, true, false));
    EXPECT_FALSE(component->PIP_Sources_ScreenSource_Update(2, 0, 0, false));
    auto* entry = dynamic_cast<TMWPIP*>(component->PIPSources->Items(0));
    ASSERT_NE(entry, nullptr);
    // The position was given as 1, 2, 3, 4 for left, top, width and height; checking the first and
    // the last shows that the order was kept.
    EXPECT_EQ(entry->Left, 1);
    EXPECT_EQ(entry->height, 4);
    EXPECT_EQ(entry->Transparency, 10);
    EXPECT_TRUE(entry->FlipX);
    component->PIP_Sources_Clear();
    EXPECT_EQ(component->PIP_Sources_Count(), 0);
    EXPECT_EQ(component->PIP_Sources_Device_GetCrossbar_GetCount(), 0);
    // An index outside the list gives an empty name, on both sides of the range.
    EXPECT_TRUE(component->PIP_Sources_Device_GetCrossbar_GetItem(0).empty());
    EXPECT_TRUE(component->PIP_Sources_Device_GetCrossbar_GetItem(-1).empty());
}

}  // namespace
}  // namespace pixhaul::run_test
