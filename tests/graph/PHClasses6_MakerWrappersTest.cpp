// The wrappers of the maker's video filters against recording fakes of the
// three filters, entered in the filter table under the filters' class
// identifiers for each test, and the screen-capture wrapper once with the
// real screen-capture source in a graph.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "filters/maker/MakerFilters.h"
#include "graph/PHClasses6_MakerWrappers.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Uuids.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Monitor.h"
#include "tests/graph/PHClasses6_WrappersTestSupport.h"
#include "tests/platform/dshow/stock/StockTestSupport.h"

namespace pixhaul {
namespace {

using win::ComPtr;
using win::HRESULT;
using win::REFIID;
using win::S_OK;
using win::ULONG;
using wrapper_test::NewGraph;

// The calls the fakes received, in order, as text: "Name(arg, arg)".
// Thread contract: the test's thread (the wrappers call on it).
std::vector<std::string>* g_calls = nullptr;
// The interfaces the video-effects fake leaves out.
std::set<win::GUID>* g_missing = nullptr;

void Record(const std::string& call) {
    if (g_calls != nullptr) g_calls->push_back(call);
}
std::string Args() {
    return "";
}
template <class T, class... Rest>
std::string Args(T first, Rest... rest) {
    std::string text;
    if constexpr (std::is_same_v<T, bool>)
        text = first ? "true" : "false";
    else if constexpr (std::is_pointer_v<T> || std::is_same_v<T, std::nullptr_t>)
        text = first == nullptr ? "nil" : "ptr";
    else
        text = std::to_string(first);
    if constexpr (sizeof...(rest) > 0) text += ", " + Args(rest...);
    return text;
}
#define RECORD(name, ...) Record(std::string(name) + "(" + Args(__VA_ARGS__) + ")")

// One interface of a fake, as a part that shares its filter's identity.
template <class I>
class Part : public I {
public:
    explicit Part(win::IUnknown& owner) : owner_(owner) {}
    HRESULT QueryInterface(win::REFIID riid, void** ppv) override { return owner_.QueryInterface(riid, ppv); }
    win::ULONG AddRef() override { return owner_.AddRef(); }
    win::ULONG Release() override { return owner_.Release(); }

private:
    win::IUnknown& owner_;
};

class ProPart final : public Part<IMWEffectsPro> {
public:
    using Part::Part;
    HRESULT SetEnabled(win::BOOL Effects, win::BOOL Motion, win::BOOL Chroma, win::BOOL Callbacks) override {
        RECORD("Pro.SetEnabled", Effects, Motion, Chroma, Callbacks);
        return S_OK;
    }
    HRESULT SetFrameCallback(TMWEffectsFrameCallback Callback) override {
        RECORD("Pro.SetFrameCallback", Callback);
        return S_OK;
    }
    HRESULT SetCallbackOption(int32_t Value) override {
        RECORD("Pro.SetCallbackOption", Value);
        return S_OK;
    }
    HRESULT SetOwner(void* Owner) override {
        RECORD("Pro.SetOwner", Owner);
        return S_OK;
    }
    HRESULT SetWindow(win::HWND Window) override {
        RECORD("Pro.SetWindow", Window);
        return S_OK;
    }
};

class ListPart final : public Part<IMWEffects45> {
public:
    using Part::Part;
    HRESULT AddEffect(CMWEffect Effect) override {
        RECORD("List.AddEffect", Effect.ID);
        return S_OK;
    }
    HRESULT UpdateEffect(CMWEffect Effect) override {
        RECORD("List.UpdateEffect", Effect.ID);
        return S_OK;
    }
    HRESULT RemoveEffect(int32_t ID) override {
        RECORD("List.RemoveEffect", ID);
        return S_OK;
    }
    HRESULT ClearEffects() override {
        RECORD("List.ClearEffects");
        return S_OK;
    }
};

class MotionPart final : public Part<IMWMotDetConfig> {
public:
    using Part::Part;
    HRESULT SetMotionCallback(TMWMotionDetCallback Callback) override {
        RECORD("Mot.SetMotionCallback", Callback);
        return S_OK;
    }
    HRESULT SetHighlightEnabled(bool Value) override {
        RECORD("Mot.SetHighlightEnabled", Value);
        return S_OK;
    }
    HRESULT SetHighlightColor(int32_t Value) override {
        RECORD("Mot.SetHighlightColor", Value);
        return S_OK;
    }
    HRESULT SetHighlightThreshold(int32_t Value) override {
        RECORD("Mot.SetHighlightThreshold", Value);
        return S_OK;
    }
    HRESULT SetMatrixWidth(int32_t Value) override {
        RECORD("Mot.SetMatrixWidth", Value);
        return S_OK;
    }
    HRESULT SetMatrixHeight(int32_t Value) override {
        RECORD("Mot.SetMatrixHeight", Value);
        return S_OK;
    }
    HRESULT SetDropFramesEnabled(bool Value) override {
        RECORD("Mot.SetDropFramesEnabled", Value);
        return S_OK;
    }
    HRESULT SetDropFramesThreshold(int32_t Value) override {
        RECORD("Mot.SetDropFramesThreshold", Value);
        return S_OK;
    }
    HRESULT SetFrameInterval(int32_t Value) override {
        RECORD("Mot.SetFrameInterval", Value);
        return S_OK;
    }
    HRESULT SetCompareChannels(bool Red, bool Green, bool Blue, bool Greyscale) override {
        RECORD("Mot.SetCompareChannels", Red, Green, Blue, Greyscale);
        return S_OK;
    }
    HRESULT SetOwner(void* Owner) override {
        RECORD("Mot.SetOwner", Owner);
        return S_OK;
    }
};

class ChromaPart final : public Part<IMWChromaKey> {
public:
    using Part::Part;
    HRESULT SetContrast(int32_t Low, int32_t High) override {
        RECORD("Chroma.SetContrast", Low, High);
        return S_OK;
    }
    HRESULT SetColor(int32_t Color) override {
        RECORD("Chroma.SetColor", Color);
        return S_OK;
    }
    HRESULT SetImage(const char16_t* FileName) override {
        Record("Chroma.SetImage(" + win::WideToAnsi(FileName == nullptr ? u"<nil>" : FileName) + ")");
        return S_OK;
    }
};

// Thread contract of the fakes: the test's thread.
class FakeEffects final : public win::BaseFilter {
public:
    FakeEffects()
        : BaseFilter(CLSID_MWVideoEffectsPro),
          pro_(*GetUnknown()),
          list_(*GetUnknown()),
          motion_(*GetUnknown()),
          chroma_(*GetUnknown()) {}

protected:
    void* FindInterface(win::REFIID riid) override {
        if (g_missing != nullptr && g_missing->count(riid) != 0) return nullptr;
        if (riid == IID_IMWEffectsPro) return static_cast<IMWEffectsPro*>(&pro_);
        if (riid == IID_IMWEffects45) return static_cast<IMWEffects45*>(&list_);
        if (riid == IID_IMWMotDetConfig) return static_cast<IMWMotDetConfig*>(&motion_);
        if (riid == IID_IMWChromaKey) return static_cast<IMWChromaKey*>(&chroma_);
        return BaseFilter::FindInterface(riid);
    }

private:
    ProPart pro_;
    ListPart list_;
    MotionPart motion_;
    ChromaPart chroma_;
};

class FakeResize final : public win::BaseFilter, public IMWResize {
public:
    FakeResize() : BaseFilter(CLSID_MWResize) {}
    WIN_FORWARD_IUNKNOWN(BaseFilter)
    HRESULT SetSize(int32_t Width, int32_t Height) override {
        RECORD("SetSize", Width, Height);
        return S_OK;
    }
    HRESULT SetMode(int32_t Mode, bool Letterbox) override {
        RECORD("SetMode", Mode, Letterbox);
        return S_OK;
    }
    HRESULT SetCrop(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) override {
        RECORD("SetCrop", Left, Top, Right, Bottom);
        return S_OK;
    }
    HRESULT SetRotateEnabled(int32_t Value) override {
        RECORD("SetRotateEnabled", Value);
        return S_OK;
    }
    HRESULT SetRotateMode(int32_t Mode) override {
        RECORD("SetRotateMode", Mode);
        return S_OK;
    }

protected:
    void* FindInterface(win::REFIID riid) override {
        if (riid == IID_IMWResize) return static_cast<IMWResize*>(this);
        return BaseFilter::FindInterface(riid);
    }
};

class FakeScreen final : public win::BaseFilter, public IMWScreenCapture, public IMWScreenCapture2 {
public:
    FakeScreen() : BaseFilter(CLSID_MWScreenCapture) {}
    WIN_FORWARD_IUNKNOWN(BaseFilter)
    HRESULT SetFrameRate(double FrameRate) override {
        RECORD("SetFrameRate", FrameRate);
        return S_OK;
    }
    HRESULT SetRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) override {
        RECORD("SetRect", Left, Top, Right, Bottom);
        return S_OK;
    }
    HRESULT SetCaptureCursor(bool Cursor) override {
        RECORD("SetCaptureCursor", Cursor);
        return S_OK;
    }
    HRESULT SetDisplayIndex(int32_t Index) override {
        RECORD("SetDisplayIndex", Index);
        return S_OK;
    }
    HRESULT SetPictureMode(int32_t Mode) override {
        RECORD("SetPictureMode", Mode);
        return S_OK;
    }
    HRESULT GetPictureMode(int32_t* Mode) override {
        *Mode = 0;
        return S_OK;
    }
    HRESULT SetOverlay(const void* Bitmap, int64_t Flags) override {
        RECORD("SetOverlay", Bitmap, Flags);
        return S_OK;
    }

    static bool second;  // whether it offers IMWScreenCapture2

protected:
    void* FindInterface(win::REFIID riid) override {
        if (riid == IID_IMWScreenCapture) return static_cast<IMWScreenCapture*>(this);
        if (riid == IID_IMWScreenCapture2) return second ? static_cast<IMWScreenCapture2*>(this) : nullptr;
        return BaseFilter::FindInterface(riid);
    }
};
bool FakeScreen::second = true;

// Puts a fake in the filter table in place of the entry of its class, and
// puts the entry back when it goes.
template <class Fake>
class FakeEntry {
public:
    explicit FakeEntry(const win::CLSID& clsid) : clsid_(clsid) {
        filters::RegisterMakerFilters();
        saved_ = win::FilterRegistry::Find(clsid);
        win::FilterRegistry::Unregister(clsid);
        win::RegisteredFilter entry;
        entry.clsid = clsid;
        entry.friendlyName = u"Fake";
        entry.categories = {win::CLSID_LegacyAmFilterCategory};
        entry.merit = win::MERIT_DO_NOT_USE;
        entry.factory = [](ComPtr<win::IUnknown>& object) -> HRESULT {
            object = win::MakeCom<Fake>()->GetUnknown();
            return S_OK;
        };
        EXPECT_TRUE(win::FilterRegistry::Register(std::move(entry)));
    }
    ~FakeEntry() {
        win::FilterRegistry::Unregister(clsid_);
        if (saved_) win::FilterRegistry::Register(*saved_);
    }

private:
    win::CLSID clsid_;
    std::optional<win::RegisteredFilter> saved_;
};

// Records the fakes' calls for one test.
class Recording : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls = &calls;
        g_missing = &missing;
        FakeScreen::second = true;
    }
    void TearDown() override {
        g_calls = nullptr;
        g_missing = nullptr;
        win::InstallVirtualScreens({});
    }
    // The calls from now on.
    void Forget() { calls.clear(); }

    std::vector<std::string> calls;
    std::set<win::GUID> missing;
    ComPtr<win::IFilterGraph2> graph = NewGraph();
};

// ---- TDSVideoEffects ---------------------------------------------------------------

int32_t FrameCallback(void*, win::HWND, void*, int32_t, int32_t, int32_t, int64_t, int64_t, bool*) {
    return 0;
}
int32_t MotionCallback(void*, const uint8_t*, int32_t, int32_t) {
    return 0;
}

class VideoEffectsWrapperTest : public Recording {
protected:
    // A wrapper with every setting distinct.
    static void Configure(TDSVideoEffects& fx) {
        fx.Owner = &fx;
        fx.WindowHandle = reinterpret_cast<win::HWND>(0x77);
        fx.FrameCallback = &FrameCallback;
        fx.MotionCallback = &MotionCallback;
        fx.MotionDetection_Compare_Red = true;
        fx.MotionDetection_Compare_Green = false;
        fx.MotionDetection_Compare_Blue = true;
        fx.MotionDetection_Compare_Greyscale = false;
        fx.MotionDetection_Highlight_Enabled = true;
        fx.MotionDetection_Highlight_Color = 255;
        fx.MotionDetection_Highlight_Threshold = 12;
        fx.MotionDetection_Matrix_Width = 8;
        fx.MotionDetection_Matrix_Height = 6;
        fx.MotionDetection_FrameInterval = 3;
        fx.MotionDetection_DropFrames_Enabled = true;
        fx.MotionDetection_DropFrames_Threshold = 40;
        fx.ChromaKey_ContrastLow = 110;
        fx.ChromaKey_ContrastHigh = 70;
        fx.ChromaKey_Color = TMWChromaColor::Chroma_Blue;
        fx.ChromaKey_ImageFilename = u"back.bmp";
    }

    FakeEntry<FakeEffects> entry{CLSID_MWVideoEffectsPro};
};

const std::vector<std::string> kEnableCalls = {"Pro.SetEnabled(-1, 0, -1, -1)", "Pro.SetOwner(ptr)",
                                               "Pro.SetWindow(ptr)", "Pro.SetFrameCallback(ptr)"};
const std::vector<std::string> kMotionCalls = {"Mot.SetMotionCallback(ptr)",
                                               "Mot.SetOwner(ptr)",
                                               "Mot.SetCompareChannels(true, false, true, false)",
                                               "Mot.SetHighlightEnabled(true)",
                                               "Mot.SetHighlightColor(255)",
                                               "Mot.SetHighlightThreshold(12)",
                                               "Mot.SetMatrixWidth(8)",
                                               "Mot.SetMatrixHeight(6)",
                                               "Mot.SetFrameInterval(3)",
                                               "Mot.SetDropFramesEnabled(true)",
                                               "Mot.SetDropFramesThreshold(40)"};
const std::vector<std::string> kChromaCalls = {"Chroma.SetContrast(110, 70)", "Chroma.SetColor(2)",
                                               "Chroma.SetImage(back.bmp)"};

TEST_F(VideoEffectsWrapperTest, SendsEverySettingInOrder) {
    TDSVideoEffects fx;
    EXPECT_EQ(fx.Name, u"MW Video Effects Pro");
    ASSERT_TRUE(fx.Init(graph.get()));
    ASSERT_TRUE(fx.InitIntf());
    EXPECT_TRUE(fx.IntfAvailable);
    Configure(fx);
    fx.SetEnabled(true, false, true, true, false);
    fx.MotionUpdate();
    fx.Chroma_Update();
    std::vector<std::string> expected = kEnableCalls;
    expected.insert(expected.end(), kMotionCalls.begin(), kMotionCalls.end());
    expected.insert(expected.end(), kChromaCalls.begin(), kChromaCalls.end());
    EXPECT_EQ(calls, expected);
}

TEST_F(VideoEffectsWrapperTest, EnablingWithoutRegisteringSendsOnlyTheFlags) {
    TDSVideoEffects fx;
    ASSERT_TRUE(fx.Init(graph.get()));
    ASSERT_TRUE(fx.InitIntf());
    Configure(fx);
    const struct {
        bool reg, other;
        std::vector<std::string> calls;
    } cases[] = {
        {false, false, {"Pro.SetEnabled(0, -1, 0, 0)"}},
        {false, true, {"Pro.SetEnabled(0, -1, 0, -1)"}},
    };
    for (const auto& c : cases) {
        Forget();
        fx.SetEnabled(false, true, false, c.reg, c.other);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(VideoEffectsWrapperTest, AFilterLackingOneInterfaceFailsButTheOthersStillAct) {
    const win::GUID cases[] = {IID_IMWEffectsPro, IID_IMWEffects45, IID_IMWMotDetConfig, IID_IMWChromaKey};
    for (const win::GUID& lacking : cases) {
        SCOPED_TRACE(lacking.ToString());
        missing = {lacking};
        TDSVideoEffects fx;
        ASSERT_TRUE(fx.Init(graph.get()));
        EXPECT_FALSE(fx.InitIntf());
        EXPECT_FALSE(fx.IntfAvailable);
        Configure(fx);
        Forget();
        fx.SetEnabled(true, false, true, true, false);
        fx.MotionUpdate();
        fx.Chroma_Update();
        std::vector<std::string> expected;
        if (lacking != IID_IMWEffectsPro)
            expected.insert(expected.end(), kEnableCalls.begin(), kEnableCalls.end());
        if (lacking != IID_IMWMotDetConfig)
            expected.insert(expected.end(), kMotionCalls.begin(), kMotionCalls.end());
        if (lacking != IID_IMWChromaKey)
            expected.insert(expected.end(), kChromaCalls.begin(), kChromaCalls.end());
        EXPECT_EQ(calls, expected);
        graph->RemoveFilter(fx.Filter.get());
    }
}

TEST_F(VideoEffectsWrapperTest, ClearDetachesTheCallbacksThenReleasesEverything) {
    TDSVideoEffects fx;
    ASSERT_TRUE(fx.Init(graph.get()));
    ASSERT_TRUE(fx.InitIntf());
    Forget();
    fx.Clear();
    EXPECT_EQ(calls, (std::vector<std::string>{"Mot.SetMotionCallback(nil)", "Pro.SetFrameCallback(nil)",
                                               "Pro.SetCallbackOption(0)"}));
    EXPECT_FALSE(fx.IntfAvailable);
    EXPECT_FALSE(fx.EffectsPro || fx.Effects45 || fx.MotDetConfig || fx.ChromaKey || fx.Filter);
    // Nothing held: the send operations and a second Clear do nothing.
    Forget();
    fx.SetEnabled(true, true, true, true, true);
    fx.MotionUpdate();
    fx.Chroma_Update();
    fx.Clear();
    EXPECT_TRUE(calls.empty());
}

TEST_F(VideoEffectsWrapperTest, WithoutAFilterNothingIsObtainedOrSent) {
    TDSVideoEffects fx;
    EXPECT_FALSE(fx.InitIntf());
    fx.SetEnabled(true, true, true, true, true);
    fx.MotionUpdate();
    fx.Chroma_Update();
    EXPECT_TRUE(calls.empty());
}

// ---- TDSResize ------------------------------------------------------------------------

class ResizeWrapperTest : public Recording {
protected:
    FakeEntry<FakeResize> entry{CLSID_MWResize};
};

TEST_F(ResizeWrapperTest, UpdateSendsTheSettingsOfItsMode) {
    const struct {
        const char* name;
        TMWResizeFilterMode filterMode;
        int width, height, srcWidth, srcHeight, left, top, right, bottom;
        std::vector<std::string> calls;
    } cases[] = {
        {"resize",
         TMWResizeFilterMode::fm_Resize,
         320,
         240,
         640,
         480,
         1,
         2,
         3,
         4,
         {"SetMode(3, true)", "SetSize(320, 240)", "SetCrop(1, 2, 3, 4)"}},
        {"no width: the source less the crop",
         TMWResizeFilterMode::fm_Resize,
         0,
         480,
         640,
         480,
         10,
         20,
         30,
         40,
         {"SetMode(0, false)", "SetSize(600, 420)", "SetCrop(10, 20, 30, 40)"}},
        {"no height",
         TMWResizeFilterMode::fm_Resize,
         320,
         0,
         640,
         480,
         0,
         0,
         0,
         0,
         {"SetMode(0, false)", "SetSize(640, 480)", "SetCrop(0, 0, 0, 0)"}},
        {"rotate",
         TMWResizeFilterMode::fm_Rotate,
         320,
         240,
         640,
         480,
         1,
         2,
         3,
         4,
         {"SetRotateEnabled(1)", "SetRotateMode(2)"}},
        // Crops that leave nothing of the source keep one pixel of it.
        {"crop past the source",
         TMWResizeFilterMode::fm_Resize,
         0,
         0,
         640,
         480,
         400,
         300,
         400,
         300,
         {"SetMode(0, false)", "SetSize(1, 1)", "SetCrop(400, 300, 239, 179)"}},
        {"negative crop",
         TMWResizeFilterMode::fm_Resize,
         0,
         0,
         640,
         480,
         -5,
         0,
         0,
         -7,
         {"SetMode(0, false)", "SetSize(640, 480)", "SetCrop(0, 0, 0, 0)"}},
        {"inverted size",
         TMWResizeFilterMode::fm_Resize,
         -320,
         -240,
         640,
         480,
         0,
         0,
         0,
         0,
         {"SetMode(3, true)", "SetSize(1, 1)", "SetCrop(0, 0, 0, 0)"}},
        {"no source size",
         TMWResizeFilterMode::fm_Resize,
         0,
         0,
         0,
         0,
         2,
         2,
         2,
         2,
         {"SetMode(0, false)", "SetSize(1, 1)", "SetCrop(2, 2, 2, 2)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDSResize resize;
        ASSERT_TRUE(resize.Init(graph.get()));
        ASSERT_TRUE(resize.InitIntf());
        EXPECT_TRUE(resize.IntfAvailable());
        resize.set_FilterMode(c.filterMode);
        resize.set_Mode(TMWResizeMode::rm_Bicubic);
        resize.set_Letterbox(true);
        resize.set_RotateMode(TMWRotateMode::rt_180);
        resize.set_width(c.width);
        resize.set_height(c.height);
        resize.set_SrcWidth(c.srcWidth);
        resize.set_SrcHeight(c.srcHeight);
        resize.set_CropLeft(c.left);
        resize.set_CropTop(c.top);
        resize.set_CropRight(c.right);
        resize.set_CropBottom(c.bottom);
        Forget();
        resize.Update();
        EXPECT_EQ(calls, c.calls);
        graph->RemoveFilter(resize.Filter.get());
    }
}

TEST_F(ResizeWrapperTest, StartsAsAResizerNamedResizeAndSendsNothingWithoutItsInterface) {
    TDSResize resize;
    EXPECT_EQ(resize.Name, u"Resize");
    EXPECT_EQ(resize.FilterMode(), TMWResizeFilterMode::fm_Resize);
    EXPECT_FALSE(resize.InitIntf());
    resize.set_width(10);
    resize.set_height(10);
    resize.Update();
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(resize.Init(graph.get()));
    ASSERT_TRUE(resize.InitIntf());
    resize.Clear();
    EXPECT_FALSE(resize.IntfAvailable());
    EXPECT_FALSE(resize.ResizeIntf || resize.Filter);
    resize.Update();
    EXPECT_TRUE(calls.empty());
}

TEST_F(ResizeWrapperTest, PublishesItsSettingsForFormStreaming) {
    TDSResize resize;
    resize.set_width(320);
    resize.set_Mode(TMWResizeMode::rm_Bilinear);
    resize.set_RotateMode(TMWRotateMode::rt_90);
    const std::string text = TDSResize::Properties().SaveText(resize);
    EXPECT_NE(text.find("width = 320\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Mode = rm_Bilinear\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("IntfAvailable"), std::string::npos) << text;  // read-only
    TDSResize copy;
    EXPECT_TRUE(TDSResize::Properties().LoadText(copy, text).empty());
    EXPECT_EQ(copy.width(), 320);
    EXPECT_EQ(copy.Mode(), TMWResizeMode::rm_Bilinear);
    EXPECT_EQ(copy.RotateMode(), TMWRotateMode::rt_90);
    EXPECT_FALSE(TDSResize::Properties().LoadText(copy, "IntfAvailable = True").empty());
}

// ---- TDSSrcScreen ---------------------------------------------------------------------

class SrcScreenWrapperTest : public Recording {
protected:
    // n screens side by side, screen i (from 1) (100 + i) x (50 + i).
    static void InstallScreens(int n) {
        std::vector<win::VirtualScreen> screens;
        win::LONG x = 0;
        for (int i = 1; i <= n; ++i) {
            screens.push_back(win::VirtualScreen{win::RECT{x, 0, x + 100 + i, 50 + i}, i == 1});
            x += 100 + i;
        }
        win::InstallVirtualScreens(screens);
    }
    TDSSrcScreen* Ready() {
        screen = std::make_unique<TDSSrcScreen>();
        EXPECT_TRUE(screen->Init(graph.get()));
        EXPECT_TRUE(screen->InitIntf());
        screen->set_Left(10);
        screen->set_Top(20);
        screen->set_Right(650);
        screen->set_Bottom(500);
        screen->set_FrameRate(12.5);
        screen->set_GrabMouseCursor(true);
        Forget();
        return screen.get();
    }

    FakeEntry<FakeScreen> entry{CLSID_MWScreenCapture};
    std::unique_ptr<TDSSrcScreen> screen;
};

TEST_F(SrcScreenWrapperTest, UpdateReportsTheSizeAndSendsTheRectangleOfTheDisplay) {
    InstallScreens(10);
    const struct {
        const char* name;
        int index;
        bool full;
        int width, height;
        std::string rect;
    } cases[] = {
        {"primary, rectangle", 0, false, 640, 480, "SetRect(10, 20, 650, 500)"},
        {"primary, full screen", 0, true, 101, 51, "SetRect(0, 0, 101, 51)"},
        {"negative index is the primary", -1, true, 101, 51, "SetRect(0, 0, 101, 51)"},
        {"monitor 1, not monitor 10", 1, true, 101, 51, "SetRect(0, 0, 101, 51)"},
        {"monitor 10", 10, true, 110, 60, "SetRect(0, 0, 110, 60)"},
        {"monitor 3, rectangle", 3, false, 640, 480, "SetRect(10, 20, 650, 500)"},
        {"no monitor 11", 11, true, 0, 0, "SetRect(0, 0, 0, 0)"},
        {"no monitor 11, rectangle", 11, false, 0, 0, "SetRect(0, 0, 0, 0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDSSrcScreen* s = Ready();
        s->set_DisplayIndex(c.index);
        s->set_FullScreen(c.full);
        win::Integer width = -1;
        win::Integer height = -1;
        s->Update(width, height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(calls, (std::vector<std::string>{
                             c.rect, "SetFrameRate(12.500000)", "SetCaptureCursor(true)",
                             "SetDisplayIndex(" + std::to_string(c.index) + ")", "SetPictureMode(0)"}));
        graph->RemoveFilter(s->Filter.get());
    }
}

TEST_F(SrcScreenWrapperTest, DisplayTwoWithoutASecondMonitorReportsNothing) {
    InstallScreens(1);
    TDSSrcScreen* s = Ready();
    s->set_DisplayIndex(2);
    s->set_FullScreen(true);
    win::Integer width = -1;
    win::Integer height = -1;
    s->Update(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "SetRect(0, 0, 0, 0)");
}

TEST_F(SrcScreenWrapperTest, PictureModeGoesOnlyToTheSecondInterface) {
    TDSSrcScreen* s = Ready();
    s->set_PictureMode(true);
    win::Integer width = 0;
    win::Integer height = 0;
    s->Update(width, height);
    EXPECT_EQ(calls.back(), "SetPictureMode(1)");

    FakeScreen::second = false;
    s = Ready();
    EXPECT_FALSE(s->ScreenCapture2);
    EXPECT_TRUE(s->IntfAvailable());
    s->set_PictureMode(true);
    s->Update(width, height);
    EXPECT_EQ(calls.back(), "SetDisplayIndex(0)");
}

TEST_F(SrcScreenWrapperTest, WithoutItsInterfaceUpdateOnlyZeroesTheSize) {
    TDSSrcScreen s;
    EXPECT_EQ(s.Name, u"Morwick Screen Capture 4");
    EXPECT_FALSE(s.PictureMode());
    EXPECT_FALSE(s.InitIntf());
    win::Integer width = 5;
    win::Integer height = 5;
    s.Update(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_TRUE(calls.empty());

    ASSERT_TRUE(s.Init(graph.get()));
    ASSERT_TRUE(s.InitIntf());
    s.Clear();
    EXPECT_FALSE(s.IntfAvailable());
    EXPECT_FALSE(s.ScreenCapture || s.ScreenCapture2 || s.Filter);
}

TEST_F(SrcScreenWrapperTest, PublishesTheFrameRateAsANumber) {
    TDSSrcScreen s;
    s.set_FrameRate(12.5);
    s.set_DisplayIndex(2);
    const std::string text = TDSSrcScreen::Properties().SaveText(s);
    EXPECT_NE(text.find("FrameRate = 12.5\n"), std::string::npos) << text;
    TDSSrcScreen copy;
    EXPECT_TRUE(TDSSrcScreen::Properties().LoadText(copy, text).empty());
    EXPECT_EQ(copy.FrameRate(), 12.5L);
    EXPECT_EQ(copy.DisplayIndex(), 2);
}

// ---- With the real screen-capture source ------------------------------------------------

TEST(SrcScreenWithTheRealSource, CapturesTheRectangleItReports) {
    filters::RegisterMakerFilters();
    win::InstallVirtualScreens({win::VirtualScreen{win::RECT{0, 0, 160, 120}, true}});
    {
        // A white mark at (20, 10) of the screen.
        win::HDC dc = win::CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
        ASSERT_NE(dc, nullptr);
        win::HBRUSH white = win::CreateSolidBrush(win::RGB(255, 255, 255));
        const win::RECT mark{20, 10, 21, 11};
        win::FillRect(dc, &mark, white);
        win::DeleteObject(white);
        win::DeleteDC(dc);
    }
    win::stock_test::TestGraph graph;
    graph.UseManualClock();
    ComPtr<win::IFilterGraph2> graph2 = graph.graph.As<win::IFilterGraph2>();
    TDSSrcScreen source;
    ASSERT_TRUE(source.Init(graph2.get()));
    ASSERT_TRUE(source.InitIntf());
    source.set_Left(16);
    source.set_Top(8);
    source.set_Right(48);
    source.set_Bottom(32);
    source.set_FrameRate(10);
    win::Integer width = 0;
    win::Integer height = 0;
    source.Update(width, height);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 24);
    ASSERT_TRUE(source.ScreenCapture2);
    EXPECT_EQ(source.ScreenCapture2->SetOverlay(nullptr, 0), S_OK);

    ComPtr<win::IPin> out;
    ASSERT_TRUE(source.GetOut(out));
    ComPtr<win::stock_test::CollectingSink> sink = win::MakeCom<win::stock_test::CollectingSink>();
    graph.Add(sink.get(), u"Sink");
    ASSERT_EQ(graph.graph->ConnectDirect(out.get(), &sink->InPin(), nullptr), S_OK);
    ASSERT_TRUE(win::SUCCEEDED(graph.control->Run()));
    ASSERT_TRUE(graph.clock->WaitForPendingAdvises(1, win::stock_test::kPatienceMs));
    graph.clock->Advance(win::UNITS / 10);
    ASSERT_TRUE(sink->WaitForCount(2));
    ASSERT_EQ(graph.control->Stop(), S_OK);

    const std::vector<win::stock_test::Received> frames = sink->Samples();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[1].start, win::UNITS / 10);
    ASSERT_EQ(frames[0].bytes.size(), 32u * 3 * 24);
    // The mark is at (4, 2) of the picture, whose rows run bottom-up.
    const std::size_t at = (24 - 1 - 2) * 32 * 3 + 4 * 3;
    EXPECT_EQ(frames[0].bytes[at], 255);
    EXPECT_EQ(frames[0].bytes[at + 3], 0);
    source.Clear();
    win::InstallVirtualScreens({});
}

}  // namespace
}  // namespace pixhaul
