// What the capture source tests share: a capture device whose formats and
// frame-rate range the test chooses (installed as the filter of the webcam
// kind), and a fixture with a real graph, a capture graph builder and the
// video input category.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "filters/maker/MakerFilters.h"
#include "graph/PHClasses6_CaptureSource.h"
#include "platform/devices/Devices.h"
#include "platform/devices/VirtualDeviceSet.h"
#include "platform/devices/VirtualCamera.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/Uuids.h"
#include "platform/win32/WinString.h"
#include "tests/graph/PHClasses6_WrappersTestSupport.h"

namespace pixhaul::capture_test {

using win::AmMediaType;
// The names WIN_FORWARD_IUNKNOWN writes unqualified.
using win::ComPtr;
using win::HRESULT;
using win::REFIID;
using win::ULONG;
using win::WideString;
namespace devices = win::devices;

// A capture filter with one output, "Capture", offering exactly the types
// it was made with and, through IAMStreamConfig, those types as its
// capabilities, all with one frame-interval range. SetFormat takes any
// video type and remembers it for GetFormat. It sends nothing.
// Thread contract: the test's thread; the format is guarded by mutex_.
class FakeCaptureFilter final : public win::BaseFilter {
public:
    struct Spec {
        std::vector<AmMediaType> types;
        win::LONGLONG minFrameInterval = 333333;
        win::LONGLONG maxFrameInterval = 333333;
    };

    explicit FakeCaptureFilter(Spec spec)
        : BaseFilter(devices::CLSID_VirtualVideoCapture), spec_(std::move(spec)) {
        AddPin<Pin>(*this);
    }

    class Pin final : public win::BaseOutputPin, public win::IAMStreamConfig {
    public:
        explicit Pin(FakeCaptureFilter& filter) : BaseOutputPin(filter, u"Capture"), owner_(filter) {}

        WIN_FORWARD_IUNKNOWN(BaseOutputPin)

        win::HRESULT CheckMediaType(const win::AM_MEDIA_TYPE& mt) override {
            return mt.majortype == win::MEDIATYPE_Video ? win::S_OK : win::VFW_E_TYPE_NOT_ACCEPTED;
        }
        win::HRESULT GetMediaType(int position, AmMediaType& mt) override {
            if (position < 0) return win::E_INVALIDARG;
            if (static_cast<std::size_t>(position) >= owner_.spec_.types.size())
                return win::VFW_S_NO_MORE_ITEMS;
            mt = owner_.spec_.types[static_cast<std::size_t>(position)];
            return win::S_OK;
        }

        win::HRESULT SetFormat(win::AM_MEDIA_TYPE* pmt) override {
            if (pmt == nullptr || pmt->majortype != win::MEDIATYPE_Video) return win::VFW_E_INVALIDMEDIATYPE;
            std::lock_guard lock(owner_.mutex_);
            owner_.current_ = AmMediaType(*pmt);
            return win::S_OK;
        }
        win::HRESULT GetFormat(win::AM_MEDIA_TYPE** ppmt) override {
            if (ppmt == nullptr) return win::E_POINTER;
            std::lock_guard lock(owner_.mutex_);
            const AmMediaType& mt = owner_.current_ ? *owner_.current_ : owner_.spec_.types.front();
            *ppmt = win::CreateMediaType(&mt);
            return *ppmt != nullptr ? win::S_OK : win::E_OUTOFMEMORY;
        }
        win::HRESULT GetNumberOfCapabilities(int* piCount, int* piSize) override {
            if (piCount == nullptr || piSize == nullptr) return win::E_POINTER;
            *piCount = static_cast<int>(owner_.spec_.types.size());
            *piSize = sizeof(win::VIDEO_STREAM_CONFIG_CAPS);
            return win::S_OK;
        }
        win::HRESULT GetStreamCaps(int iIndex, win::AM_MEDIA_TYPE** ppmt, win::BYTE* pSCC) override {
            if (ppmt == nullptr || pSCC == nullptr) return win::E_POINTER;
            if (iIndex < 0 || static_cast<std::size_t>(iIndex) >= owner_.spec_.types.size())
                return win::S_FALSE;
            *ppmt = win::CreateMediaType(&owner_.spec_.types[static_cast<std::size_t>(iIndex)]);
            win::VIDEO_STREAM_CONFIG_CAPS caps;
            caps.guid = win::FORMAT_VideoInfo;
            caps.MinFrameInterval = owner_.spec_.minFrameInterval;
            caps.MaxFrameInterval = owner_.spec_.maxFrameInterval;
            std::memcpy(pSCC, &caps, sizeof(caps));
            return win::S_OK;
        }

    protected:
        win::HRESULT DecideBufferSize(win::IMemAllocator* alloc, win::ALLOCATOR_PROPERTIES* props) override {
            win::ALLOCATOR_PROPERTIES request = *props;
            request.cBuffers = 1;
            request.cbBuffer = std::max<win::LONG>(request.cbBuffer, 1);
            request.cbAlign = 1;
            win::ALLOCATOR_PROPERTIES actual;
            return alloc->SetProperties(&request, &actual);
        }
        void* FindInterface(win::REFIID riid) override {
            if (riid == win::IID_IAMStreamConfig) return static_cast<win::IAMStreamConfig*>(this);
            return BaseOutputPin::FindInterface(riid);
        }

    private:
        FakeCaptureFilter& owner_;
    };

private:
    const Spec spec_;
    std::mutex mutex_;
    std::optional<AmMediaType> current_;  // guarded by mutex_
};

// A YUY2 or RGB24 VideoInfo type of that size (height as given, so a
// negative one is a top-down picture).
inline AmMediaType VideoType(const win::GUID& subtype, win::LONG width, win::LONG height,
                             win::REFERENCE_TIME perFrame = 333333) {
    const win::WORD bits = subtype == win::MEDIASUBTYPE_RGB24 ? 24 : 16;
    AmMediaType mt = win::MakeVideoInfoType(subtype, width, height > 0 ? height : -height, bits, perFrame);
    if (auto* vih = mt.FormatAs<win::VIDEOINFOHEADER>()) vih->bmiHeader.biHeight = height;
    return mt;
}

// The fixture: a graph with its capture graph builder, the video input
// category, and the source's texts. Tests that install a fake camera get
// the default devices and factories back afterwards.
class CaptureSourceTest : public testing::Test {
protected:
    static void SetUpTestSuite() { filters::RegisterMakerFilters(); }

    void SetUp() override {
        ASSERT_EQ(win::CoCreateInstance(win::CLSID_CaptureGraphBuilder2, nullptr, win::CLSCTX_INPROC_SERVER,
                                        win::IID_ICaptureGraphBuilder2, builder.put_void()),
                  win::S_OK);
        ComPtr<win::IGraphBuilder> graphBuilder;
        ASSERT_EQ(graph->QueryInterface(win::IID_IGraphBuilder, graphBuilder.put_void()), win::S_OK);
        ASSERT_EQ(builder->SetFiltergraph(graphBuilder.get()), win::S_OK);
    }

    void TearDown() override {
        source.reset();
        if (fakeInstalled_) {
            devices::InstallVideoDeviceFilters();
            devices::InstallDevices(devices::DefaultDevices());
        }
    }

    // Installs one fake camera named "Fake Camera" as the only video device.
    void InstallFakeCamera(FakeCaptureFilter::Spec spec) {
        fakeInstalled_ = true;
        auto shared = std::make_shared<FakeCaptureFilter::Spec>(std::move(spec));
        devices::SetDeviceFilterFactory(devices::DeviceKind::Webcam,
                                        [shared](const devices::Device&, ComPtr<win::IBaseFilter>& filter) {
                                            filter = win::MakeCom<FakeCaptureFilter>(*shared);
                                            return win::S_OK;
                                        });
        devices::InstallDevices({devices::MakeDevice(devices::DeviceKind::Webcam, u"Fake Camera",
                                                     u"\\\\?\\pixhaul#fake_camera#1")});
        cameras.SelectGUIDCategory(win::CLSID_VideoInputDeviceCategory);
    }

    // A new source for the device with the fixture's enumerator and text
    // collector, initialised on the fixture's graph.
    TDSVideoCaptureSource& Open(const WideString& name, bool initDevice = false) {
        source = std::make_unique<TDSVideoCaptureSource>();
        source->DevEnum = &cameras;
        source->DeviceProfiles = &profiles;
        source->DeviceName = name;
        source->OnError = [this](WideString text) { errors.push_back(std::move(text)); };
        configure(*source);
        EXPECT_TRUE(source->Init(graph.get(), builder.get())) << win::WideToAnsi(name);
        if (initDevice) {
            EXPECT_TRUE(source->InitDevice(graph.get()));
        }
        return *source;
    }

    // The format the device's video pin would connect with now.
    static AmMediaType CurrentFormat(win::IPin* pin) {
        ComPtr<win::IAMStreamConfig> config;
        EXPECT_EQ(pin->QueryInterface(win::IID_IAMStreamConfig, config.put_void()), win::S_OK);
        win::AM_MEDIA_TYPE* mt = nullptr;
        EXPECT_EQ(config->GetFormat(&mt), win::S_OK);
        AmMediaType copy(*mt);
        win::DeleteMediaType(mt);
        return copy;
    }

    ComPtr<win::IFilterGraph2> graph = wrapper_test::NewGraph();
    ComPtr<win::ICaptureGraphBuilder2> builder;
    TMWSysDevEnum cameras{win::CLSID_VideoInputDeviceCategory};
    win::TObjectList profiles;  // of TDSDeviceProfile
    std::vector<WideString> errors;
    // Settings a test gives the source before Init.
    std::function<void(TDSVideoCaptureSource&)> configure = [](TDSVideoCaptureSource&) {};
    std::unique_ptr<TDSVideoCaptureSource> source;

private:
    bool fakeInstalled_ = false;
};

}  // namespace pixhaul::capture_test
