// What the run tests of the component share: a component on a panel of its
// own with its texts and events recorded, a scratch folder, the filters and
// connections of the graph it built, and waits for what the streaming
// threads do (event-based, with generous time-outs; never a pace).
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "component/PixhaulMain6.h"
#include "filters/maker/MakerFilters.h"
#include "filters/thirdparty/ThirdPartyFilters.h"
#include "platform/devices/VirtualTvCard.h"
#include "platform/dshow/DShow.h"
#include "platform/win32/WinString.h"
#include "platform/win32/Window.h"

namespace pixhaul::run_test {

// Patience for anything the streaming threads do: generous, never a pace.
inline constexpr win::DWORD kPatienceMs = 20000;

inline win::WideString NameOf(win::IBaseFilter* filter) {
    win::FILTER_INFO info;
    if (filter == nullptr || win::FAILED(filter->QueryFilterInfo(&info))) return u"<none>";
    if (info.pGraph != nullptr) info.pGraph->Release();
    return info.achName;
}

inline win::WideString NameOf(win::IPin* pin) {
    win::PIN_INFO info;
    if (pin == nullptr || win::FAILED(pin->QueryPinInfo(&info))) return u"<none>";
    if (info.pFilter != nullptr) info.pFilter->Release();
    return info.achName;
}

inline std::string Utf8(const win::WideString& text) {
    return win::WideToUtf8(text);
}

// The filters of a graph by name.
inline std::vector<win::ComPtr<win::IBaseFilter>> Filters(win::IFilterGraph* graph) {
    std::vector<win::ComPtr<win::IBaseFilter>> filters;
    win::ComPtr<win::IEnumFilters> e;
    if (graph == nullptr || win::FAILED(graph->EnumFilters(e.put()))) return filters;
    win::ComPtr<win::IBaseFilter> filter;
    while (e->Next(1, filter.put(), nullptr) == win::S_OK)
        filters.push_back(filter);
    return filters;
}

inline std::set<std::string> FilterNames(win::IFilterGraph* graph) {
    std::set<std::string> names;
    for (const auto& filter : Filters(graph))
        names.insert(Utf8(NameOf(filter.get())));
    return names;
}

inline win::ComPtr<win::IBaseFilter> FindFilter(win::IFilterGraph* graph, const win::WideString& name) {
    win::ComPtr<win::IBaseFilter> filter;
    if (graph != nullptr) graph->FindFilterByName(name.c_str(), filter.put());
    return filter;
}

// The filters the output pins of a filter are connected to.
inline std::vector<win::ComPtr<win::IBaseFilter>> Downstream(win::IBaseFilter* filter) {
    std::vector<win::ComPtr<win::IBaseFilter>> next;
    win::ComPtr<win::IEnumPins> pins;
    if (filter == nullptr || win::FAILED(filter->EnumPins(pins.put()))) return next;
    win::ComPtr<win::IPin> pin;
    while (pins->Next(1, pin.put(), nullptr) == win::S_OK) {
        win::PIN_DIRECTION direction = win::PINDIR_INPUT;
        pin->QueryDirection(&direction);
        win::ComPtr<win::IPin> peer;
        if (direction != win::PINDIR_OUTPUT || pin->ConnectedTo(peer.put()) != win::S_OK) continue;
        win::PIN_INFO info;
        if (win::SUCCEEDED(peer->QueryPinInfo(&info))) {
            win::ComPtr<win::IBaseFilter> owner;
            owner.Attach(info.pFilter);
            next.push_back(owner);
        }
    }
    return next;
}

// Whether the stream of the filter named `from` reaches the filter named
// `to`, directly or through filters intelligent connect put between them.
inline bool Reaches(win::IFilterGraph* graph, const win::WideString& from, const win::WideString& to) {
    std::deque<win::ComPtr<win::IBaseFilter>> queue;
    if (auto start = FindFilter(graph, from)) queue.push_back(start);
    std::set<win::IBaseFilter*> seen;
    while (!queue.empty()) {
        win::ComPtr<win::IBaseFilter> filter = queue.front();
        queue.pop_front();
        if (!seen.insert(filter.get()).second) continue;
        for (auto& next : Downstream(filter.get())) {
            if (NameOf(next.get()) == to) return true;
            queue.push_back(next);
        }
    }
    return false;
}

// Sets a component up to preview the test camera, without a renderer or
// speakers, streaming it and the microphone as Windows Media through the
// writer's network sink on a free port, to two clients at the most.
inline void StreamTheTestDevices(TMWPixhaul6& component) {
    component.set_Video_Renderer(TMWVideoRenderer::VR_NONE);
    component.set_Audio_PlayAudio(false);
    component.set_Mode(TMWMode::Mode_Video_Preview);
    component.set_Network_Streaming_Enabled(true);
    component.set_Network_Streaming_Audio_Enabled(true);
    component.set_Network_Streaming_Network_Port(0);
    component.set_Network_Streaming_Maximum_Clients(2);
    component.set_Network_Streaming_UseMain_WMV_Settings(true);
    component.set_WMV_Internal_Profile_Name(u"Windows Media Video 9 for Local Network (256 kbps)");
}

// A fresh folder, removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pixhaul-run-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }
    // A file name inside, as the component takes it.
    win::WideString File(const std::string& name) const { return win::Utf8ToWide((path_ / name).string()); }

private:
    std::filesystem::path path_;
};

// A component on a 320 x 240 panel that records its texts and events, with
// the virtual devices the tests name and the maker's and other makers'
// filters installed.
class ComponentRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        filters::RegisterMakerFilters();
        filters::RegisterThirdPartyFilters();
    }

    void SetUp() override {
        // TV cards keep their tuning for the process: each test starts afresh.
        win::devices::ResetTvCards();
        component = std::make_unique<TMWPixhaul6>(nullptr, win::Rect(0, 0, 320, 240));
        component->OnError = [this](win::WideString text) { errors.push_back(Utf8(text)); };
        component->OnStart = [this] { events.push_back("OnStart"); };
        component->OnStop = [this] { events.push_back("OnStop"); };
        component->set_Video_CaptureDevice(u"Virtual Webcam");
        component->set_Audio_CaptureDevice(u"Virtual Microphone");
        component->set_Video_Renderer(TMWVideoRenderer::VR_VMR9);
        component->set_Output_Filename(scratch.File("capture.avi"));
    }

    void TearDown() override { component.reset(); }

    bool Reported(const std::string& text) const {
        for (const std::string& e : errors)
            if (e == text) return true;
        return false;
    }

    win::IFilterGraph2* Graph() const { return component->FilterGraph.get(); }

    // Waits until done() holds, dispatching what is sent to this thread.
    static bool WaitFor(const std::function<bool()>& done) {
        return win::WaitDispatchingSentMessages(done, kPatienceMs);
    }

    ScratchFolder scratch;
    std::unique_ptr<TMWPixhaul6> component;
    std::vector<std::string> errors;
    std::vector<std::string> events;
};

}  // namespace pixhaul::run_test
