// A sample's properties as they cross the filters that hand on copies: the
// sync point (a key frame for a recording's index), the discontinuity, the
// preroll flag, an announced media type and the times must arrive as they
// were sent, and a copy pool must hold as many buffers as the upstream one.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dshow/StockClassIds.h"
#include "platform/dshow/stock/InfTee.h"
#include "platform/dshow/stock/SampleGrabber.h"
#include "tests/platform/dshow/EngineTestSupport.h"
#include "tests/platform/dshow/stock/StockTestSupport.h"

namespace win {
namespace {

using stock_test::CreateFilter;
using stock_test::StockTestClsid;
using stock_test::TestGraph;

constexpr LONG kUpstreamBuffers = 7;  // more than any filter asks for itself
constexpr REFERENCE_TIME kFrame = stock_test::kFrame;

enum class Times : uint8_t { None, StartOnly, Both };

// What one sample carries besides its bytes.
struct Properties {
    bool syncPoint = false;
    bool discontinuity = false;
    bool preroll = false;
    bool typeChange = false;
    Times times = Times::None;
    bool mediaTimes = false;
    REFERENCE_TIME start = 0;

    bool operator==(const Properties&) const = default;
};

std::string Describe(const Properties& p) {
    return std::string("sync ") + (p.syncPoint ? "1" : "0") + ", discontinuity " +
           (p.discontinuity ? "1" : "0") + ", preroll " + (p.preroll ? "1" : "0") + ", type change " +
           (p.typeChange ? "1" : "0") + ", times " + std::to_string(static_cast<int>(p.times)) + " from " +
           std::to_string(p.start) + ", media times " + (p.mediaTimes ? "1" : "0");
}

// Each property set in one sample and clear in the others, so that a copy
// that drops it and a copy that always sets it both show.
const std::vector<Properties> kScript = {
    {.syncPoint = true, .times = Times::Both, .mediaTimes = true, .start = 0},
    {.discontinuity = true, .times = Times::StartOnly, .start = kFrame},
    {.preroll = true},
    {.typeChange = true, .times = Times::Both, .start = 3 * kFrame},
    {.times = Times::Both, .mediaTimes = true, .start = 4 * kFrame},
};

// A source that sends kScript from Pause on, from a pool of
// kUpstreamBuffers buffers, then ends its stream.
// Thread contract: as SourceFilter; the script is read by the streaming thread.
class PropertySource : public SourceFilter {
public:
    class Pin : public SourcePin {
    public:
        explicit Pin(PropertySource& filter) : SourcePin(filter, u"Out") {}

        HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
            return IsEqualMediaType(mt, stock_test::SmallVideo()) ? S_OK : S_FALSE;
        }
        HRESULT GetMediaType(int position, AmMediaType& mt) override {
            return OfferOneMediaType(position, mt, stock_test::SmallVideo());
        }

    protected:
        HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
            ALLOCATOR_PROPERTIES request = *props;
            request.cBuffers = kUpstreamBuffers;
            request.cbBuffer = static_cast<LONG>(CurrentMediaType().lSampleSize);
            request.cbAlign = 1;
            ALLOCATOR_PROPERTIES actual;
            return alloc->SetProperties(&request, &actual);
        }
        HRESULT FillBuffer(IMediaSample* sample) override {
            if (next_ >= kScript.size()) return S_FALSE;
            const Properties& p = kScript[next_];
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            std::memset(data, static_cast<int>(next_), static_cast<std::size_t>(sample->GetSize()));
            ++next_;
            REFERENCE_TIME start = p.start;
            REFERENCE_TIME end = p.start + kFrame;
            if (p.times == Times::Both) sample->SetTime(&start, &end);
            if (p.times == Times::StartOnly) sample->SetTime(&start, nullptr);
            LONGLONG mediaStart = static_cast<LONGLONG>(next_);
            LONGLONG mediaEnd = mediaStart + 1;
            if (p.mediaTimes) sample->SetMediaTime(&mediaStart, &mediaEnd);
            sample->SetSyncPoint(p.syncPoint ? TRUE : FALSE);
            sample->SetDiscontinuity(p.discontinuity ? TRUE : FALSE);
            sample->SetPreroll(p.preroll ? TRUE : FALSE);
            if (p.typeChange) {
                AmMediaType same = stock_test::SmallVideo();
                sample->SetMediaType(&same);
            }
            return S_OK;
        }

    private:
        std::size_t next_ = 0;  // the streaming thread's
    };

    PropertySource() : SourceFilter(StockTestClsid(0x60)) { AddPin<Pin>(*this); }
};

// A sink that takes only its own allocator, so the filter before it must
// copy, and records the properties of every sample and the size of its pool.
// Thread contract: as BaseFilter; Receive on the upstream streaming thread,
// the record guarded by mutex_.
class PropertySink : public BaseFilter {
public:
    class Pin : public test::OwnPoolInputPin {
    public:
        explicit Pin(PropertySink& filter) : OwnPoolInputPin(filter, u"In"), owner_(filter) {}

        HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
            return mt.majortype == MEDIATYPE_Video ? S_OK : S_FALSE;
        }
        HRESULT Receive(IMediaSample* pSample) override {
            HRESULT hr = BaseInputPin::Receive(pSample);
            if (hr != S_OK) return hr;
            Properties p;
            p.syncPoint = pSample->IsSyncPoint() == S_OK;
            p.discontinuity = pSample->IsDiscontinuity() == S_OK;
            p.preroll = pSample->IsPreroll() == S_OK;
            AM_MEDIA_TYPE* changed = nullptr;
            if (pSample->GetMediaType(&changed) == S_OK && changed != nullptr) {
                p.typeChange = true;
                DeleteMediaType(changed);
            }
            REFERENCE_TIME end = 0;
            const HRESULT timed = pSample->GetTime(&p.start, &end);
            p.times = timed == S_OK                 ? Times::Both
                      : timed == VFW_S_NO_STOP_TIME ? Times::StartOnly
                                                    : Times::None;
            if (p.times == Times::None) p.start = 0;
            LONGLONG mediaStart = 0;
            LONGLONG mediaEnd = 0;
            p.mediaTimes = pSample->GetMediaTime(&mediaStart, &mediaEnd) == S_OK;
            ALLOCATOR_PROPERTIES pool;
            Allocator()->GetProperties(&pool);
            {
                std::lock_guard lock(owner_.mutex_);
                owner_.received_.push_back(p);
                owner_.poolBuffers_ = pool.cBuffers;
            }
            owner_.changed_.notify_all();
            return S_OK;
        }
        HRESULT EndOfStream() override {
            HRESULT hr = BaseInputPin::EndOfStream();
            {
                std::lock_guard lock(owner_.mutex_);
                owner_.ended_ = true;
            }
            owner_.changed_.notify_all();
            return hr;
        }

    private:
        PropertySink& owner_;
    };

    PropertySink() : BaseFilter(StockTestClsid(0x61)) { AddPin<Pin>(*this); }

    bool WaitForEnd() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, stock_test::kPatience, [this] { return ended_; });
    }
    std::vector<Properties> Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    LONG PoolBuffers() {
        std::lock_guard lock(mutex_);
        return poolBuffers_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Properties> received_;
    LONG poolBuffers_ = 0;
    bool ended_ = false;
};

TEST(SampleCopy, EveryCopyingFilterHandsOnTheFlagsTimesAndTypeOfEachSample) {
    const struct {
        const char* name;
        std::function<ComPtr<IBaseFilter>()> make;
        const char16_t* in;
        const char16_t* out;
        bool carriesType;  // false where the output's type is the filter's own
        bool poolLikeUpstream;
    } cases[] = {
        {"Inf Tee", [] { return CreateFilter(CLSID_InfTee); }, u"Input", u"Output1", true, true},
        {"Smart Tee capture pin", [] { return CreateFilter(CLSID_SmartTee); }, u"Input", u"Capture", true,
         true},
        {"copying Sample Grabber", [] { return CreateFilter(CLSID_SampleGrabber); }, u"Input", u"Output",
         true, true},
        {"copying in-place transform", [] { return ComPtr<IBaseFilter>(MakeCom<test::TestInPlace>()); },
         u"In", u"Out", true, true},
        {"converting transform", [] { return ComPtr<IBaseFilter>(MakeCom<test::TestInvert>()); }, u"In",
         u"Out", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestGraph graph;
        ComPtr<PropertySource> source = MakeCom<PropertySource>();
        ComPtr<IBaseFilter> filter = c.make();
        ComPtr<PropertySink> sink = MakeCom<PropertySink>();
        ASSERT_TRUE(filter);
        graph.Add(source.get(), u"Source");
        graph.Add(filter.get(), u"Filter");
        graph.Add(sink.get(), u"Sink");
        ASSERT_EQ(graph.Connect(source.get(), u"Out", filter.get(), c.in), S_OK);
        ASSERT_EQ(graph.Connect(filter.get(), c.out, sink.get(), u"In"), S_OK);
        ASSERT_TRUE(SUCCEEDED(graph.control->Pause()));
        ASSERT_TRUE(sink->WaitForEnd());
        graph.control->Stop();

        const std::vector<Properties> received = sink->Received();
        ASSERT_EQ(received.size(), kScript.size());
        for (std::size_t n = 0; n < kScript.size(); ++n) {
            Properties expected = kScript[n];
            if (expected.times == Times::None) expected.start = 0;
            if (!c.carriesType) expected.typeChange = false;
            EXPECT_EQ(received[n], expected)
                << "sample " << n << ": got " << Describe(received[n]) << ", sent " << Describe(expected);
        }
        if (c.poolLikeUpstream) {
            EXPECT_EQ(sink->PoolBuffers(), kUpstreamBuffers) << "the copy pool";
        }
    }
}

}  // namespace
}  // namespace win
