// The filter wrapper protocol: the filter-added notice, creating a filter by
// class, binding one by friendly name, connecting, pin lookups, and what a
// wrapper without a filter answers.
#include "graph/PHClasses6_Wrappers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "graph/PHClasses6_SysDevEnum.h"
#include "platform/com/ComApi.h"
#include "platform/devices/Devices.h"
#include "platform/devices/VirtualDeviceSet.h"
#include "platform/devices/VirtualFilters.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/StockClassIds.h"
#include "platform/dshow/Uuids.h"
#include "platform/win32/WinString.h"
#include "tests/graph/PHClasses6_WrappersTestSupport.h"

namespace pixhaul {
namespace {

using namespace wrapper_test;
using win::ComPtr;
using win::HRESULT;
using win::WideString;
namespace devices = win::devices;

inline constexpr win::CLSID CLSID_WrapNowhere = win::GUID::Parse("{3C51E0A2-74B9-4D1E-8F26-5A0B00000001}");
inline constexpr win::CLSID CLSID_WrapRefused = win::GUID::Parse("{3C51E0A2-74B9-4D1E-8F26-5A0B00000002}");

// A filter with one input that no graph accepts: it refuses to join one.
class UnwelcomeFilter : public win::BaseFilter {
public:
    UnwelcomeFilter() : win::BaseFilter(CLSID_WrapRefused) { AddPin<AnyInput>(*this); }

    HRESULT JoinFilterGraph(win::IFilterGraph* pGraph, win::LPCWSTR pName) override {
        if (pGraph != nullptr) return win::E_FAIL;
        return win::BaseFilter::JoinFilterGraph(pGraph, pName);
    }

private:
    class AnyInput : public win::BaseInputPin {
    public:
        explicit AnyInput(win::BaseFilter& filter) : win::BaseInputPin(filter, u"In") {}
        HRESULT CheckMediaType(const win::AM_MEDIA_TYPE&) override { return win::S_OK; }
    };
};

ComPtr<win::IBaseFilter> MakeUnwelcome() {
    return ComPtr<win::IBaseFilter>(win::MakeCom<UnwelcomeFilter>().get());
}

ComPtr<win::IBaseFilter> NewSmartTee() {
    ComPtr<win::IBaseFilter> tee;
    EXPECT_EQ(win::CoCreateInstance(win::CLSID_SmartTee, nullptr, win::CLSCTX_INPROC_SERVER,
                                    win::IID_IBaseFilter, tee.put_void()),
              win::S_OK);
    return tee;
}

// A real graph, with the default devices back after each test and the
// webcams' filter factory as it was.
class Wrappers : public testing::Test {
protected:
    void TearDown() override {
        if (replacedFactory_) devices::SetDeviceFilterFactory(devices::DeviceKind::Webcam, *replacedFactory_);
        devices::InstallDevices(devices::DefaultDevices());
    }

    // Webcam filters are made by this factory for the rest of the test.
    void SetWebcamFactory(devices::DeviceFilterFactory factory) {
        devices::DeviceFilterFactory old =
            devices::SetDeviceFilterFactory(devices::DeviceKind::Webcam, factory);
        if (!replacedFactory_) replacedFactory_ = std::move(old);
    }

    // Installs webcams of these names and answers an enumerator of them.
    std::unique_ptr<TMWSysDevEnum> InstallWebcams(const std::vector<WideString>& names) {
        std::vector<devices::Device> set;
        for (std::size_t i = 0; i < names.size(); ++i)
            set.push_back(devices::MakeDevice(devices::DeviceKind::Webcam, names[i],
                                              u"\\\\?\\wrap#cam#" + win::AnsiToWide(std::to_string(i))));
        ids_ = devices::InstallDevices(std::move(set));
        return std::make_unique<TMWSysDevEnum>(win::CLSID_VideoInputDeviceCategory);
    }

    ComPtr<win::IFilterGraph2> graph = NewGraph();
    Reports reports;
    std::vector<devices::DeviceId> ids_;

private:
    std::optional<devices::DeviceFilterFactory> replacedFactory_;
};

// ---- The filter-added notice --------------------------------------------------------

TEST_F(Wrappers, BaseInitNotifiesOnlyForAFilterWithAName) {
    struct Case {
        const char* what;
        bool handler;
        bool filter;
        WideString name;
        bool handlerRaises;
        bool result;
        bool notified;
    };
    const Case cases[] = {
        {"no handler, no filter: nothing to notify", false, false, u"Tee", false, true, false},
        {"no handler, with a filter", false, true, u"Tee", false, true, false},
        {"a handler and no filter", true, false, u"Tee", false, false, false},
        {"an empty name", true, true, u"", false, false, false},
        {"a name of blanks only", true, true, u" \t  ", false, false, false},
        {"a name", true, true, u" Video Tee ", false, true, true},
        {"a handler that raises", true, true, u"Tee", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDSBaseFilter wrapper;
        wrapper.Name = c.name;
        std::vector<std::pair<WideString, win::IUnknown*>> notices;
        if (c.handler) {
            wrapper.OnFilterAdded = [&](WideString name, win::IInterface* intf) {
                notices.emplace_back(name, Identity(intf));
                if (c.handlerRaises) throw std::runtime_error("handler");
            };
        }
        if (c.filter) wrapper.Filter = NewSmartTee();
        EXPECT_EQ(wrapper.Init(graph.get()), c.result);
        ASSERT_EQ(notices.size(), c.notified ? 1u : 0u);
        if (c.notified) {
            EXPECT_EQ(notices[0].first, c.name);
            EXPECT_EQ(notices[0].second, Identity(wrapper.Filter.get()));
        }
    }
}

// ---- Creating a filter by class ------------------------------------------------------

TEST_F(Wrappers, InitCLSIDAddsTheFilterUnderItsNameWithoutANotice) {
    TDSBaseFilter wrapper;
    wrapper.Name = u"Caf\u00e9 Tee \u4e2d";
    reports.Listen(wrapper);
    ASSERT_TRUE(wrapper.InitCLSID(graph.get(), win::CLSID_SmartTee));
    ComPtr<win::IBaseFilter> found;
    ASSERT_EQ(graph->FindFilterByName(wrapper.Name.c_str(), found.put()), win::S_OK);
    EXPECT_EQ(Identity(found.get()), Identity(wrapper.Filter.get()));
    EXPECT_TRUE(reports.errors.empty());
    EXPECT_TRUE(reports.notices.empty());

    // Again, after Clear, into another graph.
    wrapper.Clear();
    EXPECT_FALSE(wrapper.Filter);
    ComPtr<win::IFilterGraph2> next = NewGraph();
    ASSERT_TRUE(wrapper.InitCLSID(next.get(), win::CLSID_SmartTee));
    EXPECT_EQ(FilterNames(next.get()), std::vector<WideString>{wrapper.Name});
}

TEST_F(Wrappers, InitCLSIDReportsEachFailureOnce) {
    ASSERT_TRUE(win::CoRegisterClass(CLSID_WrapRefused, [](ComPtr<win::IUnknown>& object) {
        object = MakeUnwelcome();
        return win::S_OK;
    }));
    struct Case {
        const char* what;
        win::CLSID clsid;
        std::vector<WideString> errors;
        bool keepsFilter;
    };
    const Case cases[] = {
        {"a class that is not registered", CLSID_WrapNowhere, {u"Unable to create filter: My Filter"}, false},
        {"a filter the graph refuses", CLSID_WrapRefused, {u"Unable to add filter: My Filter"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDSBaseFilter wrapper;
        wrapper.Name = u"My Filter";
        Reports seen;
        seen.Listen(wrapper);
        EXPECT_FALSE(wrapper.InitCLSID(graph.get(), c.clsid));
        EXPECT_EQ(seen.errors, c.errors);
        EXPECT_TRUE(seen.notices.empty());
        EXPECT_EQ(static_cast<bool>(wrapper.Filter), c.keepsFilter);
        EXPECT_TRUE(FilterNames(graph.get()).empty());
    }
    win::CoUnregisterClass(CLSID_WrapRefused);
}

TEST_F(Wrappers, InitCLSIDWithoutAGraphFailsQuietly) {
    TDSBaseFilter wrapper;
    wrapper.Name = u"Tee";
    reports.Listen(wrapper);
    EXPECT_FALSE(wrapper.InitCLSID(nullptr, win::CLSID_SmartTee));
    EXPECT_TRUE(reports.errors.empty());
}

// ---- Binding a filter by friendly name -----------------------------------------------

TEST_F(Wrappers, CatFilterBindsTheLastEntryOfItsName) {
    // Past the tenth, equal names keep the bare name: entries 0 and 10 are
    // both "Cam", and the last one wins.
    std::unique_ptr<TMWSysDevEnum> cameras = InstallWebcams(std::vector<WideString>(11, u"Cam"));
    ASSERT_EQ(cameras->GetFilter(10).FriendlyName, u"Cam");
    std::vector<WideString> made;
    SetWebcamFactory([&](const devices::Device& device, ComPtr<win::IBaseFilter>& filter) {
        made.push_back(device.devicePath.value_or(u""));
        return devices::CreateMinimalDeviceFilter(device, filter);
    });

    TDSCatFilter wrapper;
    wrapper.Name = u"Video Source";
    wrapper.FriendlyName = u"Cam";
    wrapper.DevEnum = cameras.get();
    reports.Listen(wrapper);
    ASSERT_TRUE(wrapper.Init(graph.get()));
    EXPECT_EQ(made, std::vector<WideString>{u"\\\\?\\wrap#cam#10"});
    // In the graph under the device's name; the notice carries the wrapper's.
    EXPECT_EQ(FilterNames(graph.get()), std::vector<WideString>{u"Cam"});
    ASSERT_EQ(reports.notices.size(), 1u);
    EXPECT_EQ(reports.notices[0].first, u"Video Source");
    EXPECT_EQ(reports.notices[0].second, Identity(wrapper.Filter.get()));
    EXPECT_TRUE(reports.errors.empty());
}

TEST_F(Wrappers, CatFilterFailsQuietlyWithoutAFilterToBind) {
    std::unique_ptr<TMWSysDevEnum> cameras = InstallWebcams({u"Cam", u"Unplugged Cam"});
    int made = 0;
    SetWebcamFactory([&](const devices::Device& device, ComPtr<win::IBaseFilter>& filter) {
        ++made;
        return devices::CreateMinimalDeviceFilter(device, filter);
    });
    ASSERT_TRUE(devices::UnplugDevice(ids_[1]));
    struct Case {
        const char* what;
        WideString friendlyName;
        bool withEnumerator;
        bool withGraph;
    };
    const Case cases[] = {
        {"no enumerator", u"Cam", false, true},
        {"no graph", u"Cam", true, false},
        {"an empty name", u"", true, true},
        {"a name of blanks only", u"   ", true, true},
        {"a name the category does not list", u"Other Cam", true, true},
        {"a device unplugged since the list was made", u"Unplugged Cam", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDSCatFilter wrapper;
        wrapper.Name = u"Video Source";
        wrapper.FriendlyName = c.friendlyName;
        wrapper.DevEnum = c.withEnumerator ? cameras.get() : nullptr;
        Reports seen;
        seen.Listen(wrapper);
        EXPECT_FALSE(wrapper.Init(c.withGraph ? graph.get() : nullptr));
        EXPECT_FALSE(wrapper.Filter);
        EXPECT_TRUE(seen.errors.empty());
        EXPECT_TRUE(seen.notices.empty());
    }
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(FilterNames(graph.get()).empty());
}

TEST_F(Wrappers, CatFilterFailsWhenTheGraphRefusesTheFilter) {
    std::unique_ptr<TMWSysDevEnum> cameras = InstallWebcams({u"Unwelcome Cam"});
    SetWebcamFactory([](const devices::Device&, ComPtr<win::IBaseFilter>& filter) {
        filter = MakeUnwelcome();
        return win::S_OK;
    });
    TDSCatFilter wrapper;
    wrapper.Name = u"Video Source";
    wrapper.FriendlyName = u"Unwelcome Cam";
    wrapper.DevEnum = cameras.get();
    reports.Listen(wrapper);
    EXPECT_FALSE(wrapper.Init(graph.get()));
    EXPECT_TRUE(reports.notices.empty()) << "a filter that is not in the graph was announced";
    EXPECT_TRUE(reports.errors.empty());
    EXPECT_TRUE(FilterNames(graph.get()).empty());
}

// ---- Connecting and pins -----------------------------------------------------------------

// A webcam wrapped and in the graph, and a Smart Tee to connect it to.
class WrapperPins : public Wrappers {
protected:
    void SetUp() override {
        cameras = InstallWebcams({u"Cam"});
        camera.FriendlyName = u"Cam";
        camera.DevEnum = cameras.get();
        ASSERT_TRUE(camera.Init(graph.get()));
        ASSERT_TRUE(camera.GetOut(capture));
        tee.Name = u"Tee";
        ASSERT_TRUE(tee.InitCLSID(graph.get(), win::CLSID_SmartTee));
    }

    std::unique_ptr<TMWSysDevEnum> cameras;
    TDSCatFilter camera;
    TDSBaseFilter tee;
    ComPtr<win::IPin> capture;
};

TEST_F(WrapperPins, ConnectsOnlyToAnInputPinThatExists) {
    using Connect = HRESULT (TDSBaseFilter::*)(win::IFilterGraph2*, win::Integer, win::IPin*);
    struct Case {
        const char* what;
        Connect connect;
        win::Integer n;
    };
    const Case cases[] = {
        {"pin 0", &TDSBaseFilter::ConnectInX, 0},
        {"a negative pin", &TDSBaseFilter::ConnectInX, -1},
        {"past the last input", &TDSBaseFilter::ConnectInX, 2},
        {"257, which is pin 1 in 8 bits", &TDSBaseFilter::ConnectInX, 257},
        {"directly, pin 0", &TDSBaseFilter::ConnectDirectInX, 0},
        {"directly, 257", &TDSBaseFilter::ConnectDirectInX, 257},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ((tee.*c.connect)(graph.get(), c.n, capture.get()), win::E_FAIL);
        EXPECT_FALSE(IsConnected(capture.get()));
    }
    EXPECT_EQ(tee.ConnectInX(graph.get(), 1, capture.get()), win::S_OK);
    ComPtr<win::IPin> input;
    ASSERT_TRUE(tee.GetInPin(1, input));
    EXPECT_TRUE(IsConnected(input.get()));
}

TEST_F(WrapperPins, ConnectDirectInConnectsInputPin1) {
    ASSERT_EQ(tee.ConnectDirectIn(graph.get(), capture.get()), win::S_OK);
    ComPtr<win::IPin> input;
    ASSERT_TRUE(tee.GetInPin(1, input));
    EXPECT_TRUE(IsConnected(input.get()));
}

TEST_F(WrapperPins, PinLookupsLeaveTheOutArgumentAloneWhenThereIsNoSuchPin) {
    ComPtr<win::IPin> pin;
    ASSERT_TRUE(tee.GetOutPin(2, pin));
    EXPECT_EQ(NameOf(pin.get()), u"Preview");
    ASSERT_TRUE(tee.GetOut(pin));
    EXPECT_EQ(NameOf(pin.get()), u"Capture");
    EXPECT_EQ(tee.PinsCount(), 3);

    struct Case {
        const char* what;
        std::function<bool(ComPtr<win::IPin>&)> lookup;
    };
    const Case cases[] = {
        {"output pin 3", [&](ComPtr<win::IPin>& p) { return tee.GetOutPin(3, p); }},
        {"output pin 257", [&](ComPtr<win::IPin>& p) { return tee.GetOutPin(257, p); }},
        {"input pin 2", [&](ComPtr<win::IPin>& p) { return tee.GetInPin(2, p); }},
        {"input pin 0", [&](ComPtr<win::IPin>& p) { return tee.GetInPin(0, p); }},
        {"a free audio output",
         [&](ComPtr<win::IPin>& p) {
             return camera.GetFreePinByMediaType(win::PINDIR_OUTPUT, win::MEDIATYPE_Audio, p);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<win::IPin> kept = capture;
        EXPECT_FALSE(c.lookup(kept));
        EXPECT_EQ(kept.get(), capture.get());
    }

    ComPtr<win::IPin> free;
    ASSERT_TRUE(camera.GetFreePinByMediaType(win::PINDIR_OUTPUT, win::MEDIATYPE_Video, free));
    EXPECT_EQ(free.get(), capture.get());
    ASSERT_EQ(tee.ConnectIn(graph.get(), capture.get()), win::S_OK);
    ComPtr<win::IPin> none;
    EXPECT_FALSE(camera.GetFreePinByMediaType(win::PINDIR_OUTPUT, win::MEDIATYPE_Video, none));
    EXPECT_FALSE(none);
}

TEST_F(WrapperPins, QueryInterfaceAsksTheFilter) {
    ComPtr<win::IMediaFilter> media;
    ASSERT_EQ(tee.QueryInterface(win::IID_IMediaFilter, media.put_void()), win::S_OK);
    EXPECT_EQ(Identity(media.get()), Identity(tee.Filter.get()));
    ComPtr<win::IFilterGraph> notOne;
    EXPECT_EQ(tee.QueryInterface(win::IID_IFilterGraph, notOne.put_void()), win::E_NOINTERFACE);
}

TEST_F(Wrappers, AWrapperWithoutAFilterAnswersNothing) {
    TDSBaseFilter wrapper;
    // Any pin, to see that the lookups leave it where it is.
    ComPtr<win::IBaseFilter> other = NewSmartTee();
    ComPtr<win::IPin> marker;
    ASSERT_TRUE(filter_wrapper::FilterPin(other.get(), win::PINDIR_OUTPUT, 1, marker));
    ComPtr<win::IPin> kept;

    kept = marker;
    EXPECT_FALSE(wrapper.GetOut(kept));
    EXPECT_EQ(kept.get(), marker.get());
    kept = marker;
    EXPECT_FALSE(wrapper.GetInPin(1, kept));
    EXPECT_EQ(kept.get(), marker.get());
    kept = marker;
    EXPECT_FALSE(wrapper.GetFreePinByMediaType(win::PINDIR_OUTPUT, win::MEDIATYPE_Video, kept));
    EXPECT_EQ(kept.get(), marker.get());
    EXPECT_EQ(wrapper.PinsCount(), 0);
    void* object = &wrapper;
    EXPECT_EQ(wrapper.QueryInterface(win::IID_IBaseFilter, &object), win::E_FAIL);
    EXPECT_EQ(wrapper.ConnectIn(graph.get(), marker.get()), win::E_FAIL);
    EXPECT_EQ(wrapper.ConnectDirectIn(graph.get(), marker.get()), win::E_FAIL);
    EXPECT_FALSE(IsConnected(marker.get()));
    wrapper.Clear();
    wrapper.Clear();
}

// ---- Error texts ------------------------------------------------------------------------------

// A chain of no inner wrappers: only what the base gives.
class EmptyChain : public TDSSimpleBaseFilter {
public:
    void Clear() override {}
    win::Boolean Init(win::IFilterGraph2*) override { return true; }
};

TEST_F(Wrappers, OnErrorSDeliversTheTextAndSwallowsWhatTheHandlerRaises) {
    TDSBaseFilter wrapper;
    EmptyChain chain;
    std::vector<WideString> texts;
    const auto raising = [&](WideString text) {
        texts.push_back(text);
        throw std::runtime_error("handler");
    };
    wrapper.OnErrorS(u"dropped: no handler");
    chain.OnErrorS(u"dropped: no handler");
    wrapper.OnError = raising;
    chain.OnError = raising;
    EXPECT_NO_THROW(wrapper.OnErrorS(u"from the wrapper"));
    EXPECT_NO_THROW(chain.OnErrorS(u"from the chain"));
    EXPECT_EQ(texts, (std::vector<WideString>{u"from the wrapper", u"from the chain"}));
}

}  // namespace
}  // namespace pixhaul
