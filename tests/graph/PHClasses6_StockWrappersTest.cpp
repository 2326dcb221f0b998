// The stock filter wrappers: the names and classes their filters enter the
// graph with, the tee's reconnection, the file sinks' names, the audio
// renderer's volume and balance scales, the audio source's output and the
// demultiplexer's interface.
#include "graph/PHClasses6_StockWrappers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "filters/maker/MakerFilters.h"
#include "graph/PHClasses6_SysDevEnum.h"
#include "graph/PHFiltersAPI6.h"
#include "platform/com/ComApi.h"
#include "platform/devices/Devices.h"
#include "platform/devices/VirtualDeviceSet.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/StockClassIds.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/InfTee.h"
#include "platform/dshow/stock/NullRenderer.h"
#include "platform/win32/WinString.h"
#include "tests/graph/PHClasses6_WrappersTestSupport.h"

namespace pixhaul {
namespace {

using namespace wrapper_test;
using win::ComPtr;
using win::HRESULT;
using win::LONG;
using win::WideString;
namespace devices = win::devices;

// Drives the filter wrappers through a filter graph and puts small fakes in place of a filter or
// an interface where a refusal or an exact number has to be provoked. The fixtures build on
// StockWrappers, which holds the graph, the recorder of errors and notices, and the device
// enumerators. A wrapper found by name needs DevEnum and FriendlyName before Init, which puts its
// filter in the graph. InitIntf then fetches the filter's extra interface, and until it has run
// the setters store values without passing them on. Clear drops the filter together with whatever
// was taken from it.
inline constexpr win::CLSID CLSID_StockOldSink = win::GUID::Parse("{3C51E0A2-74B9-4D1E-8F26-5A0B00000101}");

// Gives GUID_NULL for a null filter or a failed GetClassID, so a test that compares classes fails
// with a readable mismatch instead of crashing.
win::CLSID ClassOf(win::IBaseFilter* filter) {
    win::CLSID clsid;
    if (filter == nullptr || win::FAILED(filter->GetClassID(&clsid))) return win::GUID_NULL;
    return clsid;
}

// The renderer's volume and balance, recorded.
class FakeBasicAudio : public win::ComObject<win::IBasicAudio> {
public:
    // Records the value before answering, so a value that putResult refuses is still in the list.
    HRESULT put_Volume(LONG lVolume) override {
        volumes.push_back(lVolume);
        return putResult;
    }
    // Writes the reported value even when getResult is a failure.
    // RefusalsAreReportedInTheirOwnWords depends on this to see whether a wrapper uses a number
    // that came with an error.
    HRESULT get_Volume(LONG* plVolume) override {
        *plVolume = reported;
        return getResult;
    }
    HRESULT put_Balance(LONG lBalance) override {
        balances.push_back(lBalance);
        return putResult;
    }
    HRESULT get_Balance(LONG* plBalance) override {
        *plBalance = reported;
        return getResult;
    }

    std::vector<LONG> volumes;
    std::vector<LONG> balances;
    HRESULT putResult = win::S_OK;
    HRESULT getResult = win::S_OK;
    // Shared by both getters, so a test sets it anew before reading whichever of the two it is
    // checking.
    LONG reported = 0;
};

// A sink that offers only the first file sink interface, and refuses names.
class OldSinkFilter : public win::BaseFilter, public win::IFileSinkFilter {
public:
    OldSinkFilter() : win::BaseFilter(CLSID_StockOldSink) {}

    // Both base classes bring in the IUnknown methods, so they are overridden here once and
    // forwarded to BaseFilter. That leaves a single reference count whichever interface a caller
    // holds.
    HRESULT QueryInterface(win::REFIID riid, void** ppvObject) override {
        return win::BaseFilter::QueryInterface(riid, ppvObject);
    }
    win::ULONG AddRef() override { return win::BaseFilter::AddRef(); }
    win::ULONG Release() override { return win::BaseFilter::Release(); }

    // Keeps the name and then refuses it, whatever it is. The test can therefore check both what
    // arrived and how the wrapper reports the failure.
    HRESULT SetFileName(win::LPCOLESTR pszFileName, const win::AM_MEDIA_TYPE*) override {
        names.emplace_back(pszFileName);
        return win::E_FAIL;
    }
    HRESULT GetCurFile(win::LPOLESTR*, win::AM_MEDIA_TYPE*) override { return win::E_FAIL; }

    std::vector<WideString> names;

protected:
    void* FindInterface(win::REFIID riid) override {
        // The cast matters because the result travels as void*: it must point at the
        // IFileSinkFilter part of the object, not at its start. Other interfaces, the newer sink
        // interface among them, are left to the base class.
        if (riid == win::IID_IFileSinkFilter) return static_cast<win::IFileSinkFilter*>(this);
        return win::BaseFilter::FindInterface(riid);
    }
};

// The name the filter was given, or nothing when it has none.
std::optional<WideString> CurrentFile(win::IBaseFilter* filter) {
    ComPtr<win::IFileSinkFilter> sink;
    // A filter without the sink interface gives the same answer as one that has no name yet.
    if (filter == nullptr || win::FAILED(filter->QueryInterface(win::IID_IFileSinkFilter, sink.put_void())))
        return std::nullopt;
    win::LPOLESTR name = nullptr;
    // Compares with S_OK exactly, so another success code counts as having no name, and so does a
    // null pointer.
    if (sink->GetCurFile(&name, nullptr) != win::S_OK || name == nullptr) return std::nullopt;
    WideString copy(name);
    // GetCurFile hands over a string allocated with the COM task allocator, which the caller must
    // free. The copy has to be made first, since the text is gone afterwards.
    win::CoTaskMemFree(name);
    return copy;
}

// googletest builds a new fixture object for each test, so no test sees another's graph or
// reports.
class StockWrappers : public testing::Test {
protected:
    // Makes the maker filters available before a test asks for one. Fixtures derived from this
    // class inherit the call, so it runs again for each of their suites in the same process.
    static void SetUpTestSuite() { filters::RegisterMakerFilters(); }
    void TearDown() override { devices::InstallDevices(devices::DefaultDevices()); }

    ComPtr<win::IFilterGraph2> graph = NewGraph();
    // Lives in the base fixture and so outlives the wrappers that derived fixtures hold as members
    // and that report into it.
    Reports reports;
    TMWSysDevEnum cameras{win::CLSID_VideoInputDeviceCategory};
    TMWSysDevEnum microphones{win::CLSID_AudioInputDeviceCategory};
    TMWSysDevEnum renderers{win::CLSID_AudioRendererCategory};
};

// ---- Names and classes ---------------------------------------------------------------------

TEST_F(StockWrappers, EachWrapperEntersItsFilterUnderItsName) {
    struct Case {
        // A factory and not a finished wrapper, so that a row's object is built when its turn
        // comes. The common return type lets different wrapper classes share one loop.
        std::function<std::unique_ptr<TDSBaseFilter>()> make;
        WideString name;
        WideString nameInGraph;
        win::CLSID clsid;
        bool notified;  // only the wrappers found by friendly name announce their filter
    };
    // Takes the wrapper by its concrete type, because DevEnum and FriendlyName are set on it
    // before it is moved into a pointer to the base class.
    const auto byName = [](auto wrapper, TMWSysDevEnum& category, const WideString& friendlyName) {
        wrapper->DevEnum = &category;
        wrapper->FriendlyName = friendlyName;
        return std::unique_ptr<TDSBaseFilter>(std::move(wrapper));
    };
    // The first name is the wrapper's own and the second is the one its filter gets in the graph.
    // They differ in the last two rows, where the filter goes in under its device's friendly name.
    const Case cases[] = {
        {[] { return std::make_unique<TDSSmartTee>(); }, u"Smart Tee", u"Smart Tee", win::CLSID_SmartTee,
         false},
        {[] { return std::make_unique<TDSInfTee>(); }, u"Inf Tee", u"Inf Tee", win::CLSID_InfTee, false},
        {[] { return std::make_unique<TDSFileWriter>(); }, u"File Writer", u"File Writer",
         win::CLSID_FileWriter, false},
        {[] { return std::make_unique<TDSDump>(); }, u"Dump", u"Dump", CLSID_MWDump, false},
        {[] { return std::make_unique<TDSNullRenderer>(); }, u"Null Renderer", u"Null Renderer",
         win::CLSID_NullRenderer, false},
        {[] { return std::make_unique<TDSMPEGDemux>(); }, u"MPEG-2 Demux", u"MPEG-2 Demux",
         win::CLSID_MPEG2Demultiplexer, false},
        {[&] { return byName(std::make_unique<TDSAudioOutput>(), renderers, u"Default DirectSound Device"); },
         u"Audio Output", u"Default DirectSound Device",
         devices::FilterClassOf(devices::DeviceKind::AudioRenderer), true},
        {[&] { return byName(std::make_unique<TDSAudioInput>(), microphones, u"Virtual Microphone"); },
         u"Audio Input", u"Virtual Microphone", devices::FilterClassOf(devices::DeviceKind::Microphone),
         true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TDSBaseFilter> wrapper = c.make();
        SCOPED_TRACE(win::WideToUtf8(c.name));
        EXPECT_EQ(wrapper->Name, c.name);
        Reports seen;
        // Listening has to start before Init, or a notice raised during Init would be missed.
        seen.Listen(*wrapper);
        // A graph of its own for each row, so that the list of names must hold exactly one entry.
        ComPtr<win::IFilterGraph2> own = NewGraph();
        ASSERT_TRUE(wrapper->Init(own.get()));
        EXPECT_EQ(FilterNames(own.get()), std::vector<WideString>{c.nameInGraph});
        EXPECT_EQ(ClassOf(wrapper->Filter.get()), c.clsid);
        EXPECT_TRUE(seen.errors.empty());
        EXPECT_EQ(seen.notices.size(), c.notified ? 1u : 0u);
        // The size check above does not stop the test, so an empty list is ruled out again before
        // its first element is read. The notice carries the wrapper's name, such as "Audio
        // Output", and not the device's.
        if (c.notified && !seen.notices.empty()) {
            EXPECT_EQ(seen.notices[0].first, c.name);
        }
    }
}

// ---- The infinite pin tee ----------------------------------------------------------------

// The default webcam wrapped and in the graph, and an Inf Tee.
class StockInfTee : public StockWrappers {
protected:
    // Both filters go into the same graph, since the tests connect one to the other. A failed
    // ASSERT here keeps the test body from running with null pins.
    void SetUp() override {
        camera.DevEnum = &cameras;
        camera.FriendlyName = u"Virtual Webcam";
        ASSERT_TRUE(camera.Init(graph.get()));
        ASSERT_TRUE(camera.GetOut(capture));
        ASSERT_TRUE(tee.Init(graph.get()));
        ASSERT_TRUE(tee.GetInPin(1, input));
    }

    TDSCatFilter camera;
    TDSInfTee tee;
    ComPtr<win::IPin> capture;
    ComPtr<win::IPin> input;
};

// Without an earlier ConnectIn there is no pin to go back to. The call has to fail and must not
// join the two free pins on its own account.
TEST_F(StockInfTee, CheckConnectionOfATeeNeverConnectedFails) {
    EXPECT_FALSE(tee.CheckConnection(graph.get()));
    EXPECT_FALSE(IsConnected(input.get()));
    EXPECT_FALSE(IsConnected(capture.get()));
}

TEST_F(StockInfTee, CheckConnectionRestoresTheInputFromTheUpstreamPin) {
    // A successful ConnectIn also remembers the pin it connected to, and CheckConnection later
    // works from that.
    ASSERT_EQ(tee.ConnectIn(graph.get(), capture.get()), win::S_OK);
    EXPECT_EQ(tee.UpstreamPin.get(), capture.get());
    EXPECT_TRUE(tee.CheckConnection(graph.get()));

    // A later stage leaves the tee's input unconnected.
    ASSERT_EQ(graph->Disconnect(capture.get()), win::S_OK);
    // The graph's Disconnect breaks one side of a connection, so it is called for the output pin
    // and again for the input pin.
    ASSERT_EQ(graph->Disconnect(input.get()), win::S_OK);
    ASSERT_FALSE(IsConnected(input.get()));
    // The input is free now, so a true result means the tee was connected again to the remembered
    // pin; the next lines check both the connection and the pin.
    EXPECT_TRUE(tee.CheckConnection(graph.get()));
    EXPECT_TRUE(IsConnected(input.get()));
    EXPECT_EQ(tee.UpstreamPin.get(), capture.get());

    // Clear forgets the upstream pin as well, which leaves the last CheckConnection nothing to
    // restore.
    tee.Clear();
    EXPECT_FALSE(tee.UpstreamPin);
    EXPECT_FALSE(tee.CheckConnection(graph.get()));
}

TEST_F(StockInfTee, AFailedConnectionKeepsNoUpstreamPin) {
    // The second tee is here just to supply an input pin, which ConnectIn must refuse as its
    // source.
    TDSSmartTee other;
    ASSERT_TRUE(other.Init(graph.get()));
    ComPtr<win::IPin> otherInput;
    ASSERT_TRUE(other.GetInPin(1, otherInput));
    // An input pin is no upstream pin.
    EXPECT_NE(tee.ConnectIn(graph.get(), otherInput.get()), win::S_OK);
    // If the refused pin were kept, a later CheckConnection would try to restore a connection that
    // never existed.
    EXPECT_FALSE(tee.UpstreamPin);
}

// ---- The file sinks -------------------------------------------------------------------------

template <class Sink>
class StockFileSinks : public StockWrappers {
protected:
    void SetUp() override {
        // Listening before Init means an error raised while the filter is being added is recorded
        // too.
        reports.Listen(sink);
        ASSERT_TRUE(sink.Init(graph.get()));
    }

    Sink sink;
};

using FileSinkTypes = testing::Types<TDSFileWriter, TDSDump>;
// The tests below run once for the file writer and once for the dump filter. Their fixture depends
// on the template argument, which is why its members are reached through this->.
TYPED_TEST_SUITE(StockFileSinks, FileSinkTypes);

TYPED_TEST(StockFileSinks, SetFileNameBeforeInitIntfOnlyStoresTheName) {
    this->sink.SetFileName(u"/tmp/early.raw");
    EXPECT_EQ(this->sink.FileName, u"/tmp/early.raw");
    // Init has run, so the filter exists and can be asked, but without InitIntf the name has not
    // been passed on to it. Setting it that early is not reported as an error either.
    EXPECT_EQ(CurrentFile(this->sink.Filter.get()), std::nullopt);
    EXPECT_TRUE(this->reports.errors.empty());
}

TYPED_TEST(StockFileSinks, TheFilterGetsTheFileNameExactlyAsGiven) {
    ASSERT_TRUE(this->sink.InitIntf());
    EXPECT_TRUE(this->sink.IntfAvailable);
    EXPECT_TRUE(this->sink.FileSink2);
    EXPECT_FALSE(this->sink.FileSink) << "the older interface is taken only when the newer is missing";
    // An unpaired surrogate would not survive the ANSI code page.
    const WideString name = u"/tmp/caf\u00e9 \U0001F3A5 \xD800.raw";
    this->sink.SetFileName(name);
    EXPECT_EQ(this->sink.FileName, name);
    // Reads the name from the filter itself, so the comparison covers the whole way through the
    // wrapper. The accented letter, the character outside the basic plane and the lone surrogate
    // must all arrive unchanged.
    EXPECT_EQ(CurrentFile(this->sink.Filter.get()), name);
    EXPECT_TRUE(this->reports.errors.empty());
}

TYPED_TEST(StockFileSinks, TakesTheOlderInterfaceAndReportsARefusedName) {
    // The test keeps its own pointer of the concrete type, because the recorded names cannot be
    // reached through IBaseFilter.
    ComPtr<OldSinkFilter> old = win::MakeCom<OldSinkFilter>();
    // The swap comes before InitIntf because that is when the wrapper asks its current Filter for
    // a sink interface.
    this->sink.Filter = ComPtr<win::IBaseFilter>(old.get());
    ASSERT_TRUE(this->sink.InitIntf());
    EXPECT_TRUE(this->sink.FileSink);
    EXPECT_FALSE(this->sink.FileSink2);
    this->sink.SetFileName(u"/no/such/folder/clip.raw");
    // One entry shows that the name was passed on once and unchanged, although the filter then
    // refused it.
    EXPECT_EQ(old->names, std::vector<WideString>{u"/no/such/folder/clip.raw"});
    EXPECT_EQ(this->reports.errors,
              std::vector<WideString>{u"Unable to set file name: /no/such/folder/clip.raw"});
}

TYPED_TEST(StockFileSinks, InitIntfNeedsAFilterWithASinkInterface) {
    // Two ways to fail are tried: no filter at all, and then a filter that exists but, being a
    // tee, has no sink interface.
    this->sink.Filter = nullptr;
    EXPECT_FALSE(this->sink.InitIntf());
    TDSSmartTee tee;
    ASSERT_TRUE(tee.Init(this->graph.get()));
    this->sink.Filter = tee.Filter;
    EXPECT_FALSE(this->sink.InitIntf());
    EXPECT_FALSE(this->sink.IntfAvailable);
}

TYPED_TEST(StockFileSinks, ClearReleasesTheSinkTwiceHarmlessly) {
    ASSERT_TRUE(this->sink.InitIntf());
    this->sink.Clear();
    EXPECT_FALSE(this->sink.Filter);
    EXPECT_FALSE(this->sink.FileSink2);
    EXPECT_FALSE(this->sink.IntfAvailable);
    // The second call finds its pointers already empty and must cope with that.
    this->sink.Clear();
    EXPECT_FALSE(this->sink.Filter);
}

TEST_F(StockWrappers, FileWriterInitExBindsAWriterByFriendlyName) {
    // This category lists registered filters, which lets the writer be found by name much as a
    // device is.
    TMWSysDevEnum filters(win::CLSID_LegacyAmFilterCategory);
    TDSFileWriter writer;
    reports.Listen(writer);
    // Each of the four refusals lacks one thing: the enumerator, the graph, a name that is not
    // blank, and a name that is in the list.
    EXPECT_FALSE(writer.InitEx(graph.get(), u"File writer")) << "no enumerator";
    writer.DevEnum = &filters;
    EXPECT_FALSE(writer.InitEx(nullptr, u"File writer"));
    EXPECT_FALSE(writer.InitEx(graph.get(), u"  "));
    EXPECT_FALSE(writer.InitEx(graph.get(), u"No such writer"));
    // A refused InitEx must not leave a filter behind in the graph.
    EXPECT_TRUE(FilterNames(graph.get()).empty());

    ASSERT_TRUE(writer.InitEx(graph.get(), u"File writer"));
    EXPECT_EQ(ClassOf(writer.Filter.get()), win::CLSID_FileWriter);
    // The filter goes in under the friendly name that was passed, with a small w, and not under
    // the "File Writer" that Init uses.
    EXPECT_EQ(FilterNames(graph.get()), std::vector<WideString>{u"File writer"});
    // Unlike Init on the audio wrappers, InitEx finds its filter by friendly name without
    // announcing it.
    EXPECT_TRUE(reports.notices.empty());
    EXPECT_TRUE(reports.errors.empty());
    EXPECT_TRUE(writer.InitIntf());
}

TEST_F(StockWrappers, DumpWritesEveryFrameToTheFileItWasGiven) {
    // The fixture's address in the file name helps keep tests that run at the same time from
    // sharing a file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("pixhaul-dump-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".raw");
    // Removes a leftover file, so that the size measured below comes from this run.
    std::filesystem::remove(path);
    TDSCatFilter camera;
    camera.DevEnum = &cameras;
    camera.FriendlyName = u"Virtual Webcam";
    ASSERT_TRUE(camera.Init(graph.get()));
    ComPtr<win::IPin> capture;
    ASSERT_TRUE(camera.GetOut(capture));
    TDSDump dump;
    reports.Listen(dump);
    ASSERT_TRUE(dump.Init(graph.get()));
    ASSERT_TRUE(dump.InitIntf());
    // The name is given before the graph runs, so the filter knows its file when the first frame
    // arrives.
    dump.SetFileName(win::Utf8ToWide(path.string()));
    ASSERT_EQ(dump.ConnectIn(graph.get(), capture.get()), win::S_OK);

    RunSteps(graph.get(), 3);

    std::error_code error;
    // Three steps are expected to leave four frames of 640 x 480 x 2 = 614400 bytes, 2457600 in
    // all. With an error code passed in, file_size returns the largest possible value for a
    // missing file instead of throwing, so the comparison simply fails.
    EXPECT_EQ(std::filesystem::file_size(path, error), 4u * 640 * 480 * 2);
    EXPECT_TRUE(reports.errors.empty());
    std::filesystem::remove(path, error);
}

// ---- The audio renderer: volume and balance ---------------------------------------------------

class StockAudioOutput : public StockWrappers {
protected:
    void SetUp() override {
        reports.Listen(output);
        // Puts the fake in directly, without Init or InitIntf. The tests of this fixture therefore
        // need no renderer and see exactly the numbers the wrapper sends.
        output.BasicAudio = ComPtr<win::IBasicAudio>(audio.get());
    }

    ComPtr<FakeBasicAudio> audio = win::MakeCom<FakeBasicAudio>();
    TDSAudioOutput output;
};

TEST_F(StockAudioOutput, SetVolumeMapsOntoTheAttenuation) {
    struct Case {
        win::Integer volume;
        LONG sent;
    };
    // The volume is limited to 0 to 1000 and sent as volume x 10 - 10000. So 999 gives 9990 -
    // 10000 = -10, and 1500 counts as 1000 and gives 0.
    const Case cases[] = {{1000, 0},    {0, -10000}, {-5, -10000}, {1500, 0},
                          {500, -5000}, {999, -10},  {1, -9990}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        audio->volumes.clear();
        output.SetVolume(c.volume);
        EXPECT_EQ(audio->volumes, std::vector<LONG>{c.sent});
        // The property keeps the number as it was asked for. After SetVolume(1500) it holds 1500,
        // although the renderer was sent the value for 1000.
        EXPECT_EQ(output.Volume, c.volume);
    }
    EXPECT_TRUE(reports.errors.empty());
}

TEST_F(StockAudioOutput, GetVolumeInvertsTheMapRoundingHalvesToEven) {
    struct Case {
        LONG reported;
        win::Integer volume;
    };
    // The way back is (reported + 10000) / 10, limited to 0 to 1000. For -5 that is 999.5 and
    // becomes 1000, for -15 it is 998.5 and becomes 998, and for -25 it is 997.5 and becomes 998
    // again.
    const Case cases[] = {
        {-10000, 0}, {0, 1000}, {-5, 1000}, {-15, 998}, {-25, 998}, {-5000, 500}, {-20000, 0}, {300, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        audio->reported = c.reported;
        // No row expects -1, so a getter that failed to update the property would be noticed.
        output.Volume = -1;
        EXPECT_EQ(output.GetVolume(), c.volume);
        EXPECT_EQ(output.Volume, c.volume);
    }
}

TEST_F(StockAudioOutput, BalanceMapsOntoTheRenderersScaleAndBack) {
    struct SetCase {
        win::Integer balance;
        LONG sent;
    };
    // The balance is limited to -100 to 100 and multiplied by 100, so -30 gives -3000 and 250
    // gives 10000. The property still holds 250 afterwards.
    const SetCase sets[] = {{250, 10000}, {-250, -10000}, {-30, -3000}, {0, 0}, {100, 10000}};
    for (const SetCase& c : sets) {
        SCOPED_TRACE(c.balance);
        audio->balances.clear();
        output.SetBalance(c.balance);
        EXPECT_EQ(audio->balances, std::vector<LONG>{c.sent});
        EXPECT_EQ(output.Balance, c.balance);
    }
    struct GetCase {
        LONG reported;
        win::Integer balance;
    };
    // Dividing by 100 rounds halves to the even neighbour: 50 is 0.5 and gives 0, 150 is 1.5 and
    // gives 2, 250 is 2.5 and also gives 2, and -350 is -3.5 and gives -4. A reported 20000 is
    // held at 100.
    const GetCase gets[] = {{10000, 100}, {50, 0},        {150, 2},    {250, 2},
                            {-350, -4},   {-10000, -100}, {20000, 100}};
    for (const GetCase& c : gets) {
        SCOPED_TRACE(c.reported);
        audio->reported = c.reported;
        EXPECT_EQ(output.GetBalance(), c.balance);
        EXPECT_EQ(output.Balance, c.balance);
    }
    EXPECT_TRUE(reports.errors.empty());
}

TEST_F(StockAudioOutput, RefusalsAreReportedInTheirOwnWords) {
    struct Case {
        HRESULT result;
        WideString volumeText;
    };
    // Three of the codes are named in the volume message and the fourth gets the plain text. The
    // balance message is the same for all four.
    const Case cases[] = {
        {win::E_INVALIDARG, u"Unable to put audio volume. E_INVALIDARG error."},
        {win::E_NOTIMPL, u"Unable to put audio volume. E_NOTIMPL error."},
        {win::E_FAIL, u"Unable to put audio volume. E_FAIL error."},
        {win::E_OUTOFMEMORY, u"Unable to put audio volume."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        reports.errors.clear();
        audio->putResult = c.result;
        output.SetVolume(700);
        output.SetBalance(10);
        EXPECT_EQ(reports.errors, (std::vector<WideString>{c.volumeText, u"Unable to put audio balance."}));
    }

    reports.errors.clear();
    audio->getResult = win::E_FAIL;
    // Read as valid, this would be a volume of 500 and a balance of -50. Getting 0 from both shows
    // that the value of a failed read is thrown away.
    audio->reported = -5000;
    EXPECT_EQ(output.GetVolume(), 0);
    EXPECT_EQ(output.GetBalance(), 0);
    EXPECT_EQ(reports.errors,
              (std::vector<WideString>{u"Unable to get audio volume.", u"Unable to get audio balance."}));
}

TEST_F(StockAudioOutput, BeforeInitIntfTheValuesAreOnlyStored) {
    TDSAudioOutput fresh;
    reports.Listen(fresh);
    EXPECT_FALSE(fresh.InitIntf()) << "no filter yet";
    fresh.SetVolume(300);
    fresh.SetBalance(-20);
    EXPECT_EQ(fresh.Volume, 300);
    EXPECT_EQ(fresh.Balance, -20);
    // Without the interface the getters answer 0 and report nothing. They also leave the stored
    // value alone, as the check for 300 below shows.
    EXPECT_EQ(fresh.GetVolume(), 0);
    EXPECT_EQ(fresh.GetBalance(), 0);
    EXPECT_EQ(fresh.Volume, 300);
    EXPECT_TRUE(reports.errors.empty());
}

TEST_F(StockWrappers, AudioOutputSetsTheRenderersVolumeAndBalance) {
    TDSAudioOutput output;
    reports.Listen(output);
    output.DevEnum = &renderers;
    output.FriendlyName = u"Default DirectSound Device";
    ASSERT_TRUE(output.Init(graph.get()));
    ASSERT_TRUE(output.InitIntf());
    ComPtr<win::IBasicAudio> renderer;
    // A second way to the same filter, past the wrapper, so that the test sees what the renderer
    // really holds.
    ASSERT_EQ(output.Filter->QueryInterface(win::IID_IBasicAudio, renderer.put_void()), win::S_OK);

    output.SetVolume(500);
    output.SetBalance(-40);
    // Starts at a value that is not expected, so an output that was never written cannot pass for
    // a right answer.
    LONG volume = 1;
    LONG balance = 1;
    ASSERT_EQ(renderer->get_Volume(&volume), win::S_OK);
    ASSERT_EQ(renderer->get_Balance(&balance), win::S_OK);
    // 500 x 10 - 10000 is -5000, and -40 x 100 is -4000.
    EXPECT_EQ(volume, -5000);
    EXPECT_EQ(balance, -4000);
    EXPECT_EQ(output.GetVolume(), 500);
    EXPECT_EQ(output.GetBalance(), -40);
    EXPECT_TRUE(reports.errors.empty());

    output.Clear();
    EXPECT_FALSE(output.BasicAudio);
    EXPECT_FALSE(output.Filter);
}

// ---- The audio source --------------------------------------------------------------------------

TEST_F(StockWrappers, FindOutputTakesTheFirstOutputThatCarriesAudio) {
    TDSAudioInput input;
    input.DevEnum = &microphones;
    input.FriendlyName = u"Virtual Microphone";
    ASSERT_TRUE(input.Init(graph.get()));
    // FindOutput returns no result; what it finds is put in OutputPin.
    input.FindOutput();
    ASSERT_TRUE(input.OutputPin);
    EXPECT_EQ(NameOf(input.OutputPin.get()), u"Capture");

    input.Clear();
    EXPECT_FALSE(input.OutputPin);
    EXPECT_FALSE(input.Filter);
}

TEST_F(StockWrappers, FindOutputOnAVideoOnlySourceFindsNothing) {
    TDSAudioInput input;
    input.DevEnum = &cameras;
    input.FriendlyName = u"Virtual Webcam";
    ASSERT_TRUE(input.Init(graph.get()));
    // Init accepts a camera here because it looks the device up by name in whichever enumerator it
    // was given. The missing audio shows up first in this search.
    input.FindOutput();
    EXPECT_FALSE(input.OutputPin);

    // And an output found before stays.
    TDSSmartTee tee;
    ASSERT_TRUE(tee.Init(graph.get()));
    ComPtr<win::IPin> earlier;
    ASSERT_TRUE(tee.GetOut(earlier));
    // Set by hand to play the part of an earlier result. A search that finds nothing must leave it
    // in place and not reset it to null.
    input.OutputPin = earlier;
    input.FindOutput();
    EXPECT_EQ(input.OutputPin.get(), earlier.get());
}

// ---- The MPEG-2 demultiplexer -------------------------------------------------------------------

TEST_F(StockWrappers, MPEGDemuxHandsOutItsInterfaceAndClearReleasesIt) {
    TDSMPEGDemux demux;
    EXPECT_FALSE(demux.InitIntf()) << "no filter yet";
    ASSERT_TRUE(demux.Init(graph.get()));
    ASSERT_TRUE(demux.InitIntf());
    EXPECT_TRUE(demux.IntfAvailable);
    ASSERT_TRUE(demux.Demultiplexer);

    win::AmMediaType video;
    video.majortype = win::MEDIATYPE_Video;
    video.subtype = win::MEDIASUBTYPE_MPEG2_VIDEO;
    // Kept in a string object because the call takes a pointer to characters that are not const,
    // which a literal cannot give.
    std::u16string pinName = u"Video";
    ComPtr<win::IPin> pin;
    ASSERT_EQ(demux.Demultiplexer->CreateOutputPin(&video, pinName.data(), pin.put()), win::S_OK);
    ComPtr<win::IPin> first;
    ASSERT_TRUE(demux.GetOut(first));
    // Compares the pins themselves: the output that the wrapper hands out must be the one just
    // created through the interface.
    EXPECT_EQ(first.get(), pin.get());

    demux.Clear();
    EXPECT_FALSE(demux.Demultiplexer);
    EXPECT_FALSE(demux.IntfAvailable);
    EXPECT_FALSE(demux.Filter);
}

}  // namespace
}  // namespace pixhaul
