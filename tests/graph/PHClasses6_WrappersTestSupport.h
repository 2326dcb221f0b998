// What the wrapper tests share: a real graph, what a wrapper reported, the
// names of a graph's filters, and running a live graph on a manual clock.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "graph/PHClasses6_Wrappers.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/DShow.h"
#include "platform/win32/WinString.h"

namespace pixhaul::wrapper_test {

// Patience for anything the streaming threads do: generous, never a pace.
inline constexpr win::DWORD kPatienceMs = 20000;
// One frame of the virtual webcams (30 frames a second).
inline constexpr win::REFERENCE_TIME kFrame = 333333;

inline win::ComPtr<win::IFilterGraph2> NewGraph() {
    win::ComPtr<win::IFilterGraph2> graph;
    EXPECT_EQ(win::CoCreateInstance(win::CLSID_FilterGraph, nullptr, win::CLSCTX_INPROC_SERVER,
                                    win::IID_IFilterGraph2, graph.put_void()),
              win::S_OK);
    return graph;
}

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

// The names of the graph's filters, in the graph's order.
inline std::vector<win::WideString> FilterNames(win::IFilterGraph* graph) {
    std::vector<win::WideString> names;
    win::ComPtr<win::IEnumFilters> filters;
    if (graph == nullptr || win::FAILED(graph->EnumFilters(filters.put()))) return names;
    win::ComPtr<win::IBaseFilter> filter;
    while (filters->Next(1, filter.put(), nullptr) == win::S_OK)
        names.push_back(NameOf(filter.get()));
    return names;
}

// The object's identity (its IUnknown), for comparing references.
inline win::IUnknown* Identity(win::IUnknown* object) {
    if (object == nullptr) return nullptr;
    win::ComPtr<win::IUnknown> unknown;
    object->QueryInterface(win::IID_IUnknown, unknown.put_void());
    return unknown.get();
}

inline bool IsConnected(win::IPin* pin) {
    win::ComPtr<win::IPin> peer;
    return pin != nullptr && pin->ConnectedTo(peer.put()) == win::S_OK && peer;
}

// The texts and notices of the wrappers it listens to.
struct Reports {
    std::vector<win::WideString> errors;
    std::vector<std::pair<win::WideString, win::IUnknown*>> notices;  // the name and the filter's identity

    template <class Wrapper>
    void Listen(Wrapper& wrapper) {
        wrapper.OnError = [this](win::WideString text) { errors.push_back(std::move(text)); };
        wrapper.OnFilterAdded = [this](win::WideString name, win::IInterface* intf) {
            notices.emplace_back(std::move(name), Identity(intf));
        };
    }
};

// What a streaming thread hands over, for the test thread to read.
template <class Item>
class Collected {
public:
    void Add(Item item) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
    }
    std::vector<Item> Items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }
    std::size_t Count() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Item> items_;
};

// Runs the graph on a manual clock, moving it on by `steps` frames, and
// stops it: a live source sends frame 0 at once and one more frame each
// step. The whole chain runs on the source's thread, so once the source
// waits on the clock again every frame before it has gone through.
inline void RunSteps(win::IFilterGraph2* graph, int steps) {
    win::ComPtr<win::ManualClock> clock = win::MakeCom<win::ManualClock>(0);
    win::ComPtr<win::IMediaFilter> media;
    ASSERT_EQ(graph->QueryInterface(win::IID_IMediaFilter, media.put_void()), win::S_OK);
    ASSERT_EQ(media->SetSyncSource(clock.get()), win::S_OK);
    win::ComPtr<win::IMediaControl> control;
    ASSERT_EQ(graph->QueryInterface(win::IID_IMediaControl, control.put_void()), win::S_OK);
    ASSERT_TRUE(win::SUCCEEDED(control->Run()));
    for (int step = 0; step <= steps; ++step) {
        const bool waiting = clock->WaitForPendingAdvises(1, kPatienceMs);
        EXPECT_TRUE(waiting) << "the source never waited for frame " << step + 1;
        if (!waiting) break;
        if (step < steps) clock->Advance(kFrame);
    }
    EXPECT_EQ(control->Stop(), win::S_OK);
}

}  // namespace pixhaul::wrapper_test
