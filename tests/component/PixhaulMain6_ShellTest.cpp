// The component shell: construction and its process services, defaults,
// errors, joining the graph, registration, form streaming and teardown.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "component/PixhaulMain6.h"
#include "platform/com/ComApi.h"
#include "platform/devices/Devices.h"
#include "platform/devices/VirtualDeviceSet.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Interfaces_Vmr9.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/NullRenderer.h"
#include "platform/gdiplus/GdiPlus.h"
#include "platform/vcl/FloatFormat.h"
#include "platform/vcl/Palette.h"

namespace pixhaul {
namespace {

using Component = std::unique_ptr<TMWPixhaul6>;

// The null owner makes the returned pointer the sole owner, so a test chooses the moment of
// destruction by reset() or by leaving a scope.
Component NewComponent() {
    return std::make_unique<TMWPixhaul6>(nullptr);
}

// Runs Body on a thread of its own, so that it starts with no COM
// initialisation of its own, and waits for it.
template <class Body>
void OnFreshThread(Body body) {
    // The body may capture the caller's locals by reference, because join() returns only after it
    // has finished. A fatal assertion inside it leaves the body, not the calling test.
    std::thread thread(body);
    thread.join();
}

// An entry of the filter table for the test's life, made from the Null
// Renderer's factory under another class and name. An entry the table held
// under that class before is put back afterwards.
class TestFilterEntry {
public:
    // The entry under clsid is taken out before the Null Renderer is looked up, so clsid must not
    // be the Null Renderer's own class. Fatal assertions can't be used in a constructor, hence the
    // EXPECT followed by a plain return.
    TestFilterEntry(const win::CLSID& clsid, win::WideString name, win::GUID category) : clsid_(clsid) {
        previous_ = win::FilterRegistry::Find(clsid);
        if (previous_) win::FilterRegistry::Unregister(clsid);
        const auto nullRenderer = win::FilterRegistry::Find(win::CLSID_NullRenderer);
        EXPECT_TRUE(nullRenderer.has_value());
        if (!nullRenderer) return;
        // Works on a copy, so the Null Renderer's own entry keeps its class, name and categories.
        // The fields not set below, the factory among them, carry over.
        win::RegisteredFilter entry = *nullRenderer;
        entry.clsid = clsid;
        entry.friendlyName = std::move(name);
        entry.categories = {category};
        // Remembers whether the table took the entry. After a refusal or the early return above,
        // the destructor removes nothing and just restores the earlier entry.
        registered_ = win::FilterRegistry::Register(entry);
        EXPECT_TRUE(registered_);
    }
    // Removal comes before restoring because both entries go by the same class id.
    ~TestFilterEntry() {
        if (registered_) win::FilterRegistry::Unregister(clsid_);
        if (previous_) win::FilterRegistry::Register(*previous_);
    }

private:
    win::CLSID clsid_;
    // Empty when the table had no entry under the class, and then there is nothing to put back.
    std::optional<win::RegisteredFilter> previous_;
    bool registered_ = false;
};

// Takes a class out of the filter table for the test's life.
class RemovedFilterEntry {
public:
    // For a class that was not registered this does nothing, here and in the destructor, so a test
    // can use it whether or not the machine's table has the entry.
    explicit RemovedFilterEntry(const win::CLSID& clsid) : previous_(win::FilterRegistry::Find(clsid)) {
        if (previous_) win::FilterRegistry::Unregister(clsid);
    }
    ~RemovedFilterEntry() {
        if (previous_) win::FilterRegistry::Register(*previous_);
    }

private:
    std::optional<win::RegisteredFilter> previous_;
};

// ---- Construction -------------------------------------------------------------------------

struct SizeCase {
    // The size asked for, followed by the size the panel should end up with.
    win::Integer width, height;
    win::Integer expectedWidth, expectedHeight;
};

TEST(PixhaulShellConstruction, PanelSmallerThanFiveInBothDirectionsBecomes40x40) {
    // The limit is tried from both sides: 4x4 is the largest size replaced, while 5x1 and 1x5 stay
    // because one direction reaches five. 4x300 stays too, which shows that one small side is not
    // enough.
    const SizeCase cases[] = {
        {0, 0, 40, 40}, {4, 4, 40, 40}, {5, 1, 5, 1}, {1, 5, 1, 5}, {4, 300, 4, 300}, {320, 240, 320, 240},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // The rectangle takes edges, not a size: the 320x240 case passes (10, 20, 330, 260). The
        // origin is away from zero so that the checks below can tell a kept position from a reset
        // one.
        TMWPixhaul6 panel(nullptr, win::Rect(10, 20, 10 + c.width, 20 + c.height));
        EXPECT_EQ(panel.Width(), c.expectedWidth);
        EXPECT_EQ(panel.Height(), c.expectedHeight);
        EXPECT_EQ(panel.Left(), 10);
        EXPECT_EQ(panel.Top(), 20);
    }
}

TEST(PixhaulShellConstruction, PanelLooksBlackWithoutBorderOrBevels) {
    Component c = NewComponent();
    EXPECT_EQ(c->Color(), win::clBlack);
    // With the parent's colour or background in use, the black set above would give way to
    // whatever the panel is placed on.
    EXPECT_FALSE(c->ParentColor());
    EXPECT_FALSE(c->ParentBackground());
    EXPECT_FALSE(c->TabStop());
    EXPECT_TRUE(c->ControlStyle().Contains(win::TControlStyleItem::csOpaque));
    EXPECT_EQ(c->BorderStyle(), win::TBorderStyle::bsNone);
    EXPECT_EQ(c->BorderWidth(), 0);
    EXPECT_EQ(c->BevelInner(), win::TPanelBevel::bvNone);
    EXPECT_EQ(c->BevelOuter(), win::TPanelBevel::bvNone);
    EXPECT_EQ(c->BevelWidth(), 1);
}

TEST(PixhaulShellConstruction, MakesEveryPersistentObjectAndNoRun) {
    Component c = NewComponent();
    // PIPMixer exists from construction like the others here, yet it does not outlast a run: the
    // Stop test further down expects it to be gone.
    EXPECT_TRUE(c->Renderer && c->QuerySource && c->AudioEffectsHost && c->GraphCallbacks &&
                c->AudioFrameCallback && c->CustomProfile && c->PIPMixer);
    EXPECT_TRUE(c->AudioCodecEnum && c->VideoCodecEnum && c->FilterEnum && c->AudioInputEnum &&
                c->VideoInputEnum && c->AudioRendererEnum && c->TVTunerEnum && c->CrossbarEnum);
    EXPECT_TRUE(c->VideoFilterNames && c->PIPSources && c->OSDLayers && c->MultiScreens &&
                c->CrossbarConnections && c->DeviceProfiles && c->FrameBitmap && c->PreviousFrame &&
                c->BackgroundBitmap);
    for (const auto& list : c->SpecialFilters)
        EXPECT_TRUE(list);
    EXPECT_EQ(c->AudioFrameCallback->Owner(), c.get());
    // These belong to a run and stay null until one is built. Tests that need a graph therefore
    // create FilterGraph themselves.
    EXPECT_FALSE(c->FilterGraph);
    EXPECT_FALSE(c->MediaControl);
    EXPECT_FALSE(c->TuneChannelsThread);
    EXPECT_FALSE(c->BackgroundImageSet);
    EXPECT_EQ(c->Frame_Save_ZoomRatio(), 1.0);
    EXPECT_EQ(c->AudioOutputVolume, 700);
    EXPECT_EQ(c->AudioOutputBalance, 0);
}

TEST(PixhaulShellConstruction, InternalProfileNamesInTheirOrder) {
    Component c = NewComponent();
    // Fatal, because the reads below go up to index 16, the last of 17 entries.
    ASSERT_EQ(c->WMInternalProfileNames->GetCount(), 17);
    EXPECT_EQ(c->WMInternalProfileNames->Get(0), u"Windows Media Video 9 for Dial-up Modems (28,8 kbps)");
    // Names are compared character by character, so the two spaces before the bracket count, as
    // does the comma in "28,8" above. A profile chosen by name has to match this spelling.
    EXPECT_EQ(c->WMInternalProfileNames->Get(3),
              u"Windows Media Video 9 for LAN,Cable Modem, or xDSL  (100 to 768kbps)");
    EXPECT_EQ(c->WMInternalProfileNames->Get(7), u"Windows Media Video 9 for Local Network (768 kbps)");
    EXPECT_EQ(c->WMInternalProfileNames->Get(16), u"Windows Media Audio 9 High (320K)");
}

TEST(PixhaulShellConstruction, ReadsTheEmbeddedDeviceProfiles) {
    Component c = NewComponent();
    // Fatal, so that Items(0) is not read from an empty list.
    ASSERT_GT(c->DeviceProfiles->Count(), 0);
    EXPECT_NE(dynamic_cast<TDSDeviceProfile*>(c->DeviceProfiles->Items(0)), nullptr);
    // A second component reads its own copy.
    Component other = NewComponent();
    EXPECT_EQ(other->DeviceProfiles->Count(), c->DeviceProfiles->Count());
}

// ---- Process services: COM, GDI+, the decimal separator -------------------------------------------

TEST(PixhaulShellServices, TwoComponentsEachStartTheServicesAndOneGoingLeavesTheOther) {
    // Needs a new thread: on one that already had COM initialised, the first component would get
    // S_FALSE or a refusal instead of S_OK.
    OnFreshThread([] {
        // The start-up count belongs to the process and other code may hold GDI+ open, so the
        // checks below compare with this value rather than with zero.
        const int gdiplusBefore = win::Gdiplus::GdiplusStartupCount();
        // Set to a comma first, so that the point found afterwards can only come from the
        // constructor. It is set again before the second component to show that the constructor
        // does this each time.
        win::set_DecimalSeparator(',');
        auto first = NewComponent();
        EXPECT_EQ(win::DecimalSeparator(), '.');
        EXPECT_EQ(first->ComInitResult, win::S_OK);
        EXPECT_NE(first->GdiplusToken, 0u);

        win::set_DecimalSeparator(',');
        auto second = NewComponent();
        EXPECT_EQ(win::DecimalSeparator(), '.');
        // S_FALSE means the thread was already initialised in the same mode. It still counts as a
        // success and needs its own CoUninitialize, so two components leave two to undo.
        EXPECT_EQ(second->ComInitResult, win::S_FALSE);
        EXPECT_NE(second->GdiplusToken, 0u);
        EXPECT_NE(second->GdiplusToken, first->GdiplusToken);
        EXPECT_EQ(win::Gdiplus::GdiplusStartupCount(), gdiplusBefore + 2);

        // The first one made goes first, so the services must not hang on the oldest component.
        // The GDI+ count drops from two above the start to one above it.
        first.reset();
        // The thread is still in its apartment and GDI+ still runs for the other.
        EXPECT_EQ(win::CoInitializeEx(nullptr, win::COINIT_MULTITHREADED), win::RPC_E_CHANGED_MODE);
        EXPECT_TRUE(win::Gdiplus::GdiplusRunning());
        EXPECT_EQ(win::Gdiplus::GdiplusStartupCount(), gdiplusBefore + 1);
        // The other still works: its lists refill, it joins wrappers to a graph, it stops.
        second->RefreshLists(true, true, true);
        EXPECT_GT(second->FilterNames->GetCount(), 0);
        // Creating the graph is itself a check, since CoCreateInstance fails on a thread without
        // COM. It also gives InitFilter below a graph to join.
        EXPECT_EQ(win::CoCreateInstance(win::CLSID_FilterGraph, nullptr, win::CLSCTX_INPROC_SERVER,
                                        win::IID_IFilterGraph2, second->FilterGraph.put_void()),
                  win::S_OK);
        TDSSmartTee tee;
        EXPECT_TRUE(second->InitFilter(&tee));
        second->Stop();
        EXPECT_EQ(second->Status(), TMWStatus::Status_FREE);

        second.reset();
        EXPECT_EQ(win::Gdiplus::GdiplusStartupCount(), gdiplusBefore);
        // Both initialisations were undone: the thread may choose a mode afresh.
        EXPECT_EQ(win::CoInitializeEx(nullptr, win::COINIT_MULTITHREADED), win::S_OK);
        win::CoUninitialize();
    });
}

TEST(PixhaulShellServices, ComIsUninitialisedOnlyWhenTheComponentsInitialisationCounted) {
    OnFreshThread([] {
        // The thread is in the multithreaded apartment already: the component's
        // apartment-threaded CoInitialize is refused and must not be undone.
        ASSERT_EQ(win::CoInitializeEx(nullptr, win::COINIT_MULTITHREADED), win::S_OK);
        auto c = NewComponent();
        // This is a failure code, and COM counts successful calls only. A CoUninitialize in the
        // destructor would therefore take away the initialisation made by the thread itself.
        EXPECT_EQ(c->ComInitResult, win::RPC_E_CHANGED_MODE);
        c.reset();
        // The thread's own initialisation still stands.
        EXPECT_EQ(win::CoInitializeEx(nullptr, win::COINIT_MULTITHREADED), win::S_FALSE);
        win::CoUninitialize();
        win::CoUninitialize();
    });
}

// ---- Errors ---------------------------------------------------------------------------------------

TEST(PixhaulShellErrors, RaisingHandlerDoesNotStopTheOperation) {
    // The integer stands for exceptions not derived from std::exception, which a catch of that
    // type alone would let through. Nothing is the control case.
    enum class Raise { StdException, Integer, Nothing };
    for (Raise raise : {Raise::StdException, Raise::Integer, Raise::Nothing}) {
        SCOPED_TRACE(static_cast<int>(raise));
        Component c = NewComponent();
        std::vector<win::WideString> texts;
        c->OnError = [&](win::WideString text) {
            // Recorded before the throw, so a raising handler still leaves its text, and the
            // second text proves that the first exception did not end the reporting.
            texts.push_back(text);
            if (raise == Raise::StdException) throw std::runtime_error("handler");
            if (raise == Raise::Integer) throw 7;
        };
        EXPECT_NO_THROW(c->OnErrorS(u"first"));
        EXPECT_NO_THROW(c->OnErrorS(u"second"));
        EXPECT_EQ(texts, (std::vector<win::WideString>{u"first", u"second"}));

        // A wrapper that reports through the copied handler goes on too.
        TDSCatFilter cat;
        // The exception now starts inside the wrapper, which calls its own copy of the handler,
        // and not in OnErrorS. Only the absence of an exception is checked, not the result of
        // InitFilter.
        cat.FriendlyName = u"No Such Filter";
        EXPECT_NO_THROW(c->InitFilter(&cat));
        EXPECT_NO_THROW(c->Stop());
    }
}

TEST(PixhaulShellErrors, HandlerRunsOnTheThreadThatReports) {
    // The handler is called directly on the reporting thread and is not passed to the one that
    // made the component. A handler that touches windows or shared data has to arrange that
    // itself.
    Component c = NewComponent();
    std::thread::id handlerThread;
    c->OnError = [&](win::WideString) { handlerThread = std::this_thread::get_id(); };
    std::thread::id reporter;
    std::thread worker([&] {
        reporter = std::this_thread::get_id();
        c->OnErrorS(u"from a worker");
    });
    // Besides waiting, the join makes both ids written by the worker visible to this thread, so
    // they can be compared without a lock.
    worker.join();
    EXPECT_EQ(handlerThread, reporter);
}

TEST(PixhaulShellErrors, WithoutHandlerEverythingIsSilentAndReturns) {
    Component c = NewComponent();
    ASSERT_FALSE(c->OnError);
    EXPECT_NO_THROW(c->OnErrorS(u"nobody listens"));
    // The casts pick the overload, as a bare nullptr would fit both. A null wrapper is answered
    // with false rather than followed.
    EXPECT_FALSE(c->InitFilter(static_cast<TDSBaseFilter*>(nullptr)));
    EXPECT_FALSE(c->InitFilter(static_cast<TDSSimpleBaseFilter*>(nullptr)));
    TDSSmartTee tee;  // no graph: Init fails without a text
    EXPECT_FALSE(c->InitFilter(&tee));
    EXPECT_NO_THROW(c->Clear());
    EXPECT_NO_THROW(c->Stop());
    EXPECT_NO_THROW(c->RefreshLists(true, true, true));
}

// ---- Defaults and published properties ---------------------------------------------------------------

TEST(PixhaulShellProperties, DefaultsAfterConstruction) {
    Component c = NewComponent();
    // Values are in the form used for saving: enumerators by name and strings in single quotes, so
    // an empty string is two quotes. The doubled backslashes are C++ escapes, and the value holds
    // single ones.
    const std::pair<const char*, const char*> expected[] = {
        {"Mode", "Mode_Video_Capture"}, {"Output_Format", "Format_AVI"},  {"Output_Filename", "''"},
        {"Status", "Status_FREE"},      {"Control_Version", "'6.0.1.0'"}, {"Debug_Mode", "False"},
        {"Debug_Dir", "'c:\\mw\\'"},
    };
    for (const auto& [name, text] : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(TMWPixhaul6::Properties().GetPropertyText(*c, name), std::optional<std::string>(text));
    }
    EXPECT_EQ(c->Status(), TMWStatus::Status_FREE);
    EXPECT_EQ(c->Control_Version(), u"6.0.1.0");
    EXPECT_EQ(c->Debug_Dir(), u"c:\\mw\\");
    EXPECT_TRUE(c->Output_Filename().empty());
}

TEST(PixhaulShellProperties, StatusAndControlVersionAreReadOnly) {
    Component c = NewComponent();
    const auto errors =
        TMWPixhaul6::Properties().LoadText(*c, "Status = Status_WORK\nControl_Version = 'x'\n");
    // One error for each of the two lines: a refused line is reported, and loading goes on to the
    // next.
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_EQ(c->Status(), TMWStatus::Status_FREE);
    EXPECT_EQ(c->Control_Version(), u"6.0.1.0");
}

TEST(PixhaulShellProperties, VideoRendererDefaultFollowsTheVmr9Probe) {
    {
        // Puts VMR9 in the table whatever the machine has. The entry makes a Null Renderer, so
        // what counts for the probe is that the class can be found, not how a real VMR9 behaves.
        TestFilterEntry vmr9(win::CLSID_VideoMixingRenderer9, u"Video Mixing Renderer 9",
                             win::CLSID_LegacyAmFilterCategory);
        Component c = NewComponent();
        EXPECT_TRUE(c->Filter_Supported_VMR9());
        EXPECT_EQ(c->Video_Renderer(), TMWVideoRenderer::VR_VMR9);
    }
    {
        // Declared before the component and so destroyed after it: the class stays out of the
        // table for the component's whole life. The block above has already put back what it
        // changed.
        RemovedFilterEntry noVmr9(win::CLSID_VideoMixingRenderer9);
        Component c = NewComponent();
        EXPECT_FALSE(c->Filter_Supported_VMR9());
        EXPECT_EQ(c->Video_Renderer(), TMWVideoRenderer::VR_VideoRenderer);
    }
}

TEST(PixhaulShellProperties, FormStreamingRoundTripOfEveryPublishedProperty) {
    Component c = NewComponent();
    c->set_Mode(TMWMode::Mode_Screen_Preview);
    c->set_Output_Format(TMWOutputFormat::Format_WebM);
    // Chosen to be hard to save: the quotes inside are the same marks that enclose a string value,
    // and two letters lie outside ASCII.
    c->set_Output_Filename(u"caf\u00e9 'take' \u65e5.avi");
    c->set_Debug_Mode(true);
    c->set_Debug_Dir(u"/tmp/debug dir/");
    c->set_Video_Renderer(TMWVideoRenderer::VR_EVR);
    const auto& table = TMWPixhaul6::Properties();
    const std::string saved = table.SaveText(*c);

    // Takes the text of each table entry, read-only ones included, so that the comparison after
    // loading is not limited to the six properties set above.
    std::vector<std::pair<std::string, std::string>> before;
    for (const auto& p : table.Entries())
        before.emplace_back(p.Name(), p.GetText(*c));

    // Change everything, then load the saved text back.
    c->set_Mode(TMWMode::Mode_Audio_Capture);
    c->set_Output_Format(TMWOutputFormat::Format_DV);
    c->set_Output_Filename(u"other.avi");
    c->set_Debug_Mode(false);
    c->set_Debug_Dir(u"x");
    c->set_Video_Renderer(TMWVideoRenderer::VR_NONE);
    EXPECT_TRUE(table.LoadText(*c, saved).empty());
    for (const auto& [name, text] : before) {
        SCOPED_TRACE(name);
        EXPECT_EQ(table.GetPropertyText(*c, name), std::optional<std::string>(text));
    }
    // Read as a value too, because a character lost in making the text would be missing on both
    // sides of the comparisons above and go unnoticed.
    EXPECT_EQ(c->Output_Filename(), u"caf\u00e9 'take' \u65e5.avi");

    // A fresh component takes the same settings; read-only ones are not saved.
    Component fresh = NewComponent();
    EXPECT_TRUE(table.LoadText(*fresh, saved).empty());
    EXPECT_EQ(table.SaveText(*fresh), saved);
    // A search of the whole text, so it would also fail if a saved value or a longer property name
    // contained the word.
    EXPECT_EQ(saved.find("Status"), std::string::npos);
    EXPECT_EQ(saved.find("Control_Version"), std::string::npos);
}

// ---- Registration
// ------------------------------------------------------------------------------------------

TEST(PixhaulShellRegistration, RegistersTheComponentOnThePalettePageMorwick) {
    Register();
    const auto entry = win::FindRegisteredComponent("TMWPixhaul6");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->Page, "Morwick");
    ASSERT_TRUE(entry->ComponentClass.Create);
    // Created without an owner through the registered class, as a form designer would do it, so
    // the unique_ptr must free it. The cast then checks that the entry makes this component and
    // not another one.
    std::unique_ptr<win::TComponent> made(entry->ComponentClass.Create(nullptr));
    auto* component = dynamic_cast<TMWPixhaul6*>(made.get());
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->Status(), TMWStatus::Status_FREE);
}

TEST(PixhaulShellRegistration, OwnerFreesTheComponent) {
    win::TComponent owner(nullptr);
    // Kept as a raw pointer on purpose: the owner deletes it, and a unique_ptr beside that would
    // free it twice.
    auto* c = new TMWPixhaul6(&owner);
    EXPECT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owner.Components(0), c);
    // The owner's destructor frees it (the sanitizer build checks nothing leaks).
}

// ---- Joining the graph
// -----------------------------------------------------------------------------------------

// A wrapper that records its Init and reports through the handlers it was given.
template <class Base>
class RecordingWrapper : public Base {
public:
    // Reports one text and one name before answering, so the test sees both handlers at work
    // whatever the answer is. Handlers must be in place before Init runs, or these reports would
    // be lost.
    win::Boolean Init(win::IFilterGraph2* Graph) override {
        ++calls;
        graph = Graph;
        // The base depends on the template parameter, so without this-> the compiler would not
        // look for the handler there.
        if (this->OnError) this->OnError(u"init text");
        if (this->OnFilterAdded) this->OnFilterAdded(u"init name", nullptr);
        return answer;
    }
    void Clear() override {}

    win::Boolean answer = true;
    int calls = 0;
    win::IFilterGraph2* graph = nullptr;
};

// Runs with both answers, since InitFilter has to hand over the handlers and return what Init said
// in either case. Base decides which InitFilter overload is called.
template <class Base>
void CheckInitFilterCopiesHandlersAndCallsInit() {
    for (bool answer : {true, false}) {
        SCOPED_TRACE(answer);
        Component c = NewComponent();
        ASSERT_EQ(win::CoCreateInstance(win::CLSID_FilterGraph, nullptr, win::CLSCTX_INPROC_SERVER,
                                        win::IID_IFilterGraph2, c->FilterGraph.put_void()),
                  win::S_OK);
        std::vector<win::WideString> errors, names;
        c->OnError = [&](win::WideString text) { errors.push_back(text); };
        c->OnFilterAdded = [&](win::WideString name, win::IInterface*) { names.push_back(name); };
        RecordingWrapper<Base> wrapper;
        wrapper.answer = answer;
        EXPECT_EQ(c->InitFilter(&wrapper), answer);
        EXPECT_EQ(wrapper.calls, 1);
        EXPECT_EQ(wrapper.graph, c->FilterGraph.get());
        EXPECT_EQ(errors, std::vector<win::WideString>{u"init text"});
        EXPECT_EQ(names, std::vector<win::WideString>{u"init name"});
        // The handlers were copied: the wrapper keeps them after the component's change.
        c->OnError = nullptr;
        ASSERT_TRUE(wrapper.OnError);
        wrapper.OnError(u"later");
        EXPECT_EQ(errors.back(), u"later");
    }
}

TEST(PixhaulShellInitFilter, FilterWrapperGetsHandlersAndInit) {
    CheckInitFilterCopiesHandlersAndCallsInit<TDSBaseFilter>();
}

TEST(PixhaulShellInitFilter, ChainGetsHandlersAndInit) {
    CheckInitFilterCopiesHandlersAndCallsInit<TDSSimpleBaseFilter>();
}

TEST(PixhaulShellInitFilter, RealWrapperJoinsTheComponentsGraph) {
    Component c = NewComponent();
    ASSERT_EQ(win::CoCreateInstance(win::CLSID_FilterGraph, nullptr, win::CLSCTX_INPROC_SERVER,
                                    win::IID_IFilterGraph2, c->FilterGraph.put_void()),
              win::S_OK);
    auto tee = std::make_unique<TDSInfTee>();
    // Set before InitFilter, because the filter enters the graph under this name, and the search
    // below relies on it.
    tee->Name = u"Video Inf Tee";
    ASSERT_TRUE(c->InitFilter(tee.get()));
    win::ComPtr<win::IBaseFilter> found;
    EXPECT_EQ(c->FilterGraph->FindFilterByName(u"Video Inf Tee", found.put()), win::S_OK);
    // Hands the wrapper over to the component, which from here on owns it. Clear can then release
    // it together with the graph.
    c->VideoInfTee = std::move(tee);
    c->Clear();
    EXPECT_FALSE(c->VideoInfTee);
    EXPECT_FALSE(c->FilterGraph);
}

// ---- Teardown: Stop and Clear
// -------------------------------------------------------------------------------

// A Smart Tee wrapper that says when it is cleared and freed.
class WatchedTee : public TDSSmartTee {
public:
    // Both pointers refer to variables of the test, which must outlive the wrapper because its
    // destructor still writes through one of them.
    WatchedTee(int* cleared, bool* freed) : cleared_(cleared), freed_(freed) {}
    ~WatchedTee() override { *freed_ = true; }
    void Clear() override {
        // Counts the call and then lets the real Clear do its work, so the watched wrapper still
        // releases its filter.
        ++*cleared_;
        TDSSmartTee::Clear();
    }

private:
    int* cleared_;
    bool* freed_;
};

TEST(PixhaulShellTeardown, StopEndsTheRunAndReleasesEveryPerRunObject) {
    Component c = NewComponent();
    ASSERT_EQ(win::CoCreateInstance(win::CLSID_FilterGraph, nullptr, win::CLSCTX_INPROC_SERVER,
                                    win::IID_IFilterGraph2, c->FilterGraph.put_void()),
              win::S_OK);
    win::ComPtr<win::IMediaControl> control;
    // The test keeps a reference of its own, so it can still ask the graph for its state after the
    // component has dropped both of its pointers.
    ASSERT_EQ(c->FilterGraph->QueryInterface(win::IID_IMediaControl, control.put_void()), win::S_OK);
    c->MediaControl = control;
    int cleared = 0;
    bool freed = false;
    c->VideoSmartTee = std::make_unique<WatchedTee>(&cleared, &freed);
    ASSERT_TRUE(c->InitFilter(c->VideoSmartTee.get()));
    // Gives the component a pin to hold, so the check that Stop lets go of CurrentVideoPin has
    // something to prove.
    ASSERT_TRUE(c->VideoSmartTee->GetOut(c->CurrentVideoPin));
    // These two never go through InitFilter, so Stop is also tried on wrappers that did not join
    // the graph.
    c->AudioInfTee = std::make_unique<TDSInfTee>();
    c->VUMeter = std::make_unique<TDSVUMeter>();
    // Run may return S_FALSE while filters are still changing state, so success is tested and not
    // S_OK.
    ASSERT_TRUE(win::SUCCEEDED(control->Run()));

    c->Stop();
    EXPECT_TRUE(c->StopRequested);
    EXPECT_EQ(c->Status(), TMWStatus::Status_FREE);
    // Starts at a value that is no filter state. State_Stopped is zero, so a variable starting at
    // zero would pass even if GetState wrote nothing.
    win::OAFilterState state = -1;
    EXPECT_EQ(control->GetState(0, &state), win::S_OK);
    EXPECT_EQ(state, win::State_Stopped);
    // Exactly once: freeing the wrapper after clearing it must not lead to a second Clear.
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(freed);
    EXPECT_FALSE(c->VideoSmartTee || c->AudioInfTee || c->VUMeter || c->PIPMixer);
    EXPECT_FALSE(c->FilterGraph || c->MediaControl || c->CurrentVideoPin || c->CaptureGraphBuilder);
    // The persistent objects stay.
    EXPECT_TRUE(c->Renderer && c->QuerySource && c->AudioEffectsHost && c->GraphCallbacks);
}

TEST(PixhaulShellTeardown, ClearTwiceAndStopWithoutRunAreHarmless) {
    Component c = NewComponent();
    // The bytes and their count are separate members, so the test sets both by hand, as if a frame
    // of 12 bytes had been caught.
    c->FrameBuffer.assign(12, 0xAB);
    c->FrameBufferSize = 12;
    c->Clear();
    EXPECT_EQ(c->FrameBufferSize, 12) << "the last frame stays for Frame_Save until the next run";
    EXPECT_NO_THROW(c->Clear());
    EXPECT_NO_THROW(c->Stop());
    EXPECT_NO_THROW(c->Stop());
    EXPECT_EQ(c->Status(), TMWStatus::Status_FREE);
}

TEST(PixhaulShellTeardown, DestroyingARunningComponentStopsAndFreesTheRun) {
    int cleared = 0;
    bool freed = false;
    // Declared outside the block with the counters, so that all three can be read after the
    // component is gone.
    win::ComPtr<win::IMediaControl> control;
    {
        Component c = NewComponent();
        ASSERT_EQ(win::CoCreateInstance(win::CLSID_FilterGraph, nullptr, win::CLSCTX_INPROC_SERVER,
                                        win::IID_IFilterGraph2, c->FilterGraph.put_void()),
                  win::S_OK);
        ASSERT_EQ(c->FilterGraph->QueryInterface(win::IID_IMediaControl, control.put_void()), win::S_OK);
        c->MediaControl = control;
        c->AudioSmartTee = std::make_unique<WatchedTee>(&cleared, &freed);
        ASSERT_TRUE(c->InitFilter(c->AudioSmartTee.get()));
        // The block ends with the graph running and Stop not called, so stopping is left to the
        // destructor.
        ASSERT_TRUE(win::SUCCEEDED(control->Run()));
    }
    win::OAFilterState state = -1;
    EXPECT_EQ(control->GetState(0, &state), win::S_OK);
    EXPECT_EQ(state, win::State_Stopped);
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(freed);
}

TEST(PixhaulShellTeardown, DestroyWaitsForTheChannelScanThread) {
    auto c = NewComponent();
    // The component owns the thread object while the thread holds a plain pointer back to the
    // component. Destruction therefore has to wait for the thread before anything it may use goes
    // away.
    c->TuneChannelsThread = std::make_unique<TMWTuneChannelsThread>(c.get());
    c->TuneChannelsThread->Start();
    c.reset();  // must neither hang nor free the thread while it runs (the sanitizer build checks)
    SUCCEED();
}

// ---- Device and codec lists
// ---------------------------------------------------------------------------------

class PixhaulShellLists : public ::testing::Test {
protected:
    void SetUp() override {
        // Replaces the process's device set with known names before a component exists, because
        // the constructor already fills the lists. TearDown puts the default set back for later
        // tests.
        win::devices::InstallDevices({
            win::devices::MakeDevice(win::devices::DeviceKind::Webcam, u"Cam A", u"\\\\?\\usb#cam-a"),
            win::devices::MakeDevice(win::devices::DeviceKind::Webcam, u"Cam B", u"\\\\?\\usb#cam-b"),
            win::devices::MakeDevice(win::devices::DeviceKind::Microphone, u"Mic A", u"\\\\?\\usb#mic-a"),
            win::devices::MakeDevice(win::devices::DeviceKind::TvTuner, u"Tuner A", u"\\\\?\\pci#tuner-a"),
        });
    }
    void TearDown() override { win::devices::InstallDevices(win::devices::DefaultDevices()); }

    // Copies the list so that a single comparison covers order, length and duplicates.
    static std::vector<win::WideString> Items(const TMWWideStringList& list) {
        std::vector<win::WideString> items;
        for (win::Integer i = 0; i < list.GetCount(); ++i)
            items.push_back(list.Get(i));
        return items;
    }
    static bool Has(const TMWWideStringList& list, const win::WideString& name) {
        // IndexOf gives a negative number for a name that is not in the list; zero is a hit on the
        // first entry.
        return list.IndexOf(name) >= 0;
    }
};

TEST_F(PixhaulShellLists, DeviceListsHoldTheInstalledDevicesOnceEachAfterARefresh) {
    Component c = NewComponent();
    const std::vector<win::WideString> cams = {u"Cam A", u"Cam B"};
    // No refresh has been asked for yet, so these three checks show that construction alone fills
    // the lists.
    EXPECT_EQ(Items(*c->VideoCaptureDeviceNames), cams);
    EXPECT_EQ(Items(*c->AudioCaptureDeviceNames), std::vector<win::WideString>{u"Mic A"});
    EXPECT_EQ(Items(*c->TVTunerDeviceNames), std::vector<win::WideString>{u"Tuner A"});

    // A refresh replaces the lists; a device plugged in since shows up.
    const auto id =
        win::devices::PlugDevice(win::devices::MakeDevice(win::devices::DeviceKind::Webcam, u"Cam C", u"c"));
    // The first flag covers the devices; codecs and filters are left alone.
    c->RefreshLists(true, false, false);
    EXPECT_EQ(Items(*c->VideoCaptureDeviceNames),
              (std::vector<win::WideString>{u"Cam A", u"Cam B", u"Cam C"}));
    win::devices::UnplugDevice(id);
    c->RefreshLists(true, false, false);
    // Back to two entries after three, so a refresh drops names that have gone and does not merely
    // add new ones.
    EXPECT_EQ(Items(*c->VideoCaptureDeviceNames), cams);
}

TEST_F(PixhaulShellLists, CodecAndFilterListsLeaveOutUnnamedAndDmoEntries) {
    const win::CLSID named = win::GUID::Parse("{6C2B8E51-0E1F-4C63-9E0A-3A3C1F1E5A01}");
    const win::CLSID dmo = win::GUID::Parse("{6C2B8E51-0E1F-4C63-9E0A-3A3C1F1E5A02}");
    const win::CLSID unnamed = win::GUID::Parse("{6C2B8E51-0E1F-4C63-9E0A-3A3C1F1E5A03}");
    // The three entries are registered before the component is made, since its constructor reads
    // the table. They are declared first and so also outlive it.
    TestFilterEntry a(named, u"Shell Test Codec", win::CLSID_AudioCompressorCategory);
    TestFilterEntry b(dmo, u"Shell Test DMO Codec", win::CLSID_AudioCompressorCategory);
    // The name is two spaces, so a name of blanks has to count as unnamed. The checks below look
    // for the placeholder "[no name]", which must not appear in the lists.
    TestFilterEntry v(unnamed, u"  ", win::CLSID_VideoCompressorCategory);
    Component c = NewComponent();
    EXPECT_TRUE(Has(*c->AudioCodecNames, u"Shell Test Codec"));
    // Left out because of its name alone: the entry is built just like the first one, from the
    // same factory and in the same category.
    EXPECT_FALSE(Has(*c->AudioCodecNames, u"Shell Test DMO Codec"));
    EXPECT_FALSE(Has(*c->VideoCodecNames, u"[no name]"));
    // The all-filters list keeps "DMO" names but not unnamed entries.
    EXPECT_TRUE(Has(*c->FilterNames, u"Shell Test Codec"));
    EXPECT_TRUE(Has(*c->FilterNames, u"Shell Test DMO Codec"));
    EXPECT_FALSE(Has(*c->FilterNames, u"[no name]"));
    // Refreshing only the codecs leaves the other lists alone.
    const auto filtersBefore = Items(*c->FilterNames);
    c->RefreshLists(false, true, false);
    EXPECT_EQ(Items(*c->FilterNames), filtersBefore);
    EXPECT_TRUE(Has(*c->AudioCodecNames, u"Shell Test Codec"));
}

}  // namespace
}  // namespace pixhaul
