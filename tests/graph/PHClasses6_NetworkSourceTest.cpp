// The network camera wrapper against a recording fake entered under the
// four network sources' class identifiers and the ASF reader's: which filter
// each kind creates, which interface it talks through, the record it sends,
// and what it reports (never the login).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "filters/maker/MakerFilters.h"
#include "graph/PHClasses6_NetworkSource.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/StockClassIds.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "platform/dshow/Uuids.h"
#include "tests/graph/PHClasses6_WrappersTestSupport.h"

namespace pixhaul {
namespace {

using win::ComPtr;
using win::HRESULT;
using win::REFIID;
using win::ULONG;
using win::S_OK;
using win::WideString;
using wrapper_test::NewGraph;

constexpr win::CLSID kAsfReader = win::CLSID_WMAsfReader;

// What the fake received. Thread contract: the test's thread.
struct Received {
    win::CLSID clsid{};
    std::optional<WideString> url, username, password, reserved2, loaded;
    bool nilPassword = false;
    int32_t protocol = -1, flags = -1, width = -1, height = -1;
    const char* through = "";  // the interface taken: "plain" or "ffmpeg"
};
Received* g_received = nullptr;
HRESULT g_result = S_OK;

WideString Copy(win::BSTR text) {
    return text == nullptr ? WideString() : WideString(text, win::SysStringLen(text));
}

// Records what the wrapper sends and answers g_result.
// Thread contract: the test's thread (the wrapper calls on it).
class FakeNetworkSource final : public win::BaseFilter,
                                public IMWIPHTTPSource,
                                public IMWIPHTTPFFMPEGSource,
                                public win::IFileSourceFilter {
public:
    explicit FakeNetworkSource(const win::CLSID& clsid) : BaseFilter(clsid), clsid_(clsid) {}
    WIN_FORWARD_IUNKNOWN(BaseFilter)

    HRESULT SetParams(MWIPHTTPFFMPEGFilterParams Params) override { return Take(Params); }
    HRESULT Load(win::LPCOLESTR pszFileName, const win::AM_MEDIA_TYPE*) override {
        if (g_received != nullptr) g_received->loaded = WideString(pszFileName);
        return g_result;
    }
    HRESULT GetCurFile(win::LPOLESTR*, win::AM_MEDIA_TYPE*) override { return win::E_NOTIMPL; }

    HRESULT Take(const MWIPHTTPFFMPEGFilterParams& p) {
        if (g_received == nullptr) return g_result;
        Received& r = *g_received;
        r.clsid = clsid_;
        r.url = Copy(p.URL);
        r.username = Copy(p.Username);
        r.password = Copy(p.Password);
        r.nilPassword = p.Password == nullptr;
        r.reserved2 = Copy(p.Reserved2);
        r.protocol = p.Protocol;
        r.flags = p.Flags;
        r.width = p.Width;
        r.height = p.Height;
        return g_result;
    }

protected:
    void* FindInterface(win::REFIID riid) override;

private:
    win::CLSID clsid_;
};

// Which of the two interfaces the wrapper took: both share one SetParams.
void* FakeNetworkSource::FindInterface(win::REFIID riid) {
    if (riid == IID_IMWIPHTTPSource || riid == IID_IMWIPHTTPFFMPEGSource) {
        if (g_received != nullptr) g_received->through = riid == IID_IMWIPHTTPSource ? "plain" : "ffmpeg";
        if (riid == IID_IMWIPHTTPSource) return static_cast<IMWIPHTTPSource*>(this);
        return static_cast<IMWIPHTTPFFMPEGSource*>(this);
    }
    if (riid == win::IID_IFileSourceFilter) return static_cast<win::IFileSourceFilter*>(this);
    return BaseFilter::FindInterface(riid);
}

// The fake in the filter table under each class, for one test.
// Thread contract: the test's thread.
class Fakes {
public:
    Fakes() {
        filters::RegisterMakerFilters();
        for (const win::CLSID& clsid : kClasses) {
            saved_.push_back(win::FilterRegistry::Find(clsid));
            win::FilterRegistry::Unregister(clsid);
            win::RegisteredFilter entry;
            entry.clsid = clsid;
            entry.friendlyName = u"Fake";
            entry.categories = {win::CLSID_LegacyAmFilterCategory};
            entry.merit = win::MERIT_DO_NOT_USE;
            entry.factory = [clsid](ComPtr<win::IUnknown>& object) -> HRESULT {
                object = win::MakeCom<FakeNetworkSource>(clsid)->GetUnknown();
                return S_OK;
            };
            EXPECT_TRUE(win::FilterRegistry::Register(std::move(entry)));
        }
    }
    ~Fakes() {
        for (std::size_t i = 0; i < std::size(kClasses); ++i) {
            win::FilterRegistry::Unregister(kClasses[i]);
            if (saved_[i]) win::FilterRegistry::Register(*saved_[i]);
        }
    }

private:
    static constexpr win::CLSID kClasses[] = {CLSID_MWIPHTTPSource, CLSID_MWIPHTTPFFMPEGSource, CLSID_MWRTSPSource,
                                              CLSID_MWRTSPFFMPEGSource, kAsfReader};
    std::vector<std::optional<win::RegisteredFilter>> saved_;
};

// Thread contract: the test's thread.
class NetworkSourceWrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_received = &received;
        g_result = S_OK;
    }
    void TearDown() override { g_received = nullptr; }

    // A wrapper of that kind with its filter and interface; Apply is the test's.
    TDSNetworkSource& Ready(TMWIPSource type, bool ffmpeg, const WideString& url = u"http://cam/video") {
        source = std::make_unique<TDSNetworkSource>();
        reports.Listen(*source);
        source->set_SourceType(type);
        source->set_UseFFMPEG(ffmpeg);
        source->set_URL(url);
        source->set_Protocol(static_cast<MWIPHTTPCameraProtocol>(static_cast<int>(type) + 1));
        EXPECT_TRUE(source->Init(graph.get()));
        EXPECT_TRUE(source->InitIntf());
        return *source;
    }

    Fakes fakes;
    Received received;
    ComPtr<win::IFilterGraph2> graph = NewGraph();
    wrapper_test::Reports reports;
    std::unique_ptr<TDSNetworkSource> source;
};

TEST_F(NetworkSourceWrapperTest, EachKindCreatesItsFilterAndTalksThroughItsInterface) {
    using T = TMWIPSource;
    const struct {
        T type;
        bool ffmpeg;
        win::CLSID clsid;
        const char16_t* name;
        const char* through;
    } cases[] = {
        {T::IP_HTTP_JPEG, false, CLSID_MWIPHTTPSource, u"IP HTTP Source", "plain"},
        {T::IP_HTTP_MJPEGorMPEG4orH264, true, CLSID_MWIPHTTPFFMPEGSource, u"IP HTTP FFMPEG Source", "ffmpeg"},
        {T::IP_RTSP_TCP, true, CLSID_MWRTSPFFMPEGSource, u"RTSP FFMPEG Source", "ffmpeg"},
        // The plain RTSP source still takes the FFMPEG interface.
        {T::IP_RTSP_UDP, false, CLSID_MWRTSPSource, u"RTSP Source", "ffmpeg"},
        {T::IP_RTSP_HTTP, false, CLSID_MWRTSPSource, u"RTSP Source", "ffmpeg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(win::WideToUtf8(c.name));
        received = Received{};
        graph = NewGraph();
        TDSNetworkSource& s = Ready(c.type, c.ffmpeg);
        EXPECT_EQ(s.Name, c.name);
        EXPECT_EQ(wrapper_test::NameOf(s.Filter.get()), c.name);
        EXPECT_TRUE(s.IntfAvailable());
        EXPECT_TRUE(s.Apply(graph.get()));
        EXPECT_EQ(received.clsid, c.clsid);
        EXPECT_STREQ(received.through, c.through);
        EXPECT_EQ(received.protocol, static_cast<int>(c.type) + 1);
    }
}

TEST_F(NetworkSourceWrapperTest, SendsTheRecordWithABlankLoginAsAnEmptyText) {
    TDSNetworkSource& s = Ready(TMWIPSource::IP_HTTP_JPEG, false);
    s.set_Username(u"admin");
    s.set_Password(u"  ");
    s.set_VideoWidth(320);
    s.set_VideoHeight(240);
    ASSERT_TRUE(s.Apply(graph.get()));
    EXPECT_EQ(received.url, u"http://cam/video");
    EXPECT_EQ(received.username, u"admin");
    EXPECT_FALSE(received.nilPassword);
    EXPECT_EQ(received.password, WideString(1, u'\0'));
    EXPECT_EQ(received.reserved2, WideString(1, u'\0'));
    EXPECT_EQ(received.flags, 1);
    EXPECT_EQ(received.width, 320);
    EXPECT_EQ(received.height, 240);
    EXPECT_TRUE(reports.errors.empty());

    // The FFMPEG sources get no size.
    TDSNetworkSource& f = Ready(TMWIPSource::IP_HTTP_MJPEGorMPEG4orH264, true);
    f.set_VideoWidth(320);
    f.set_VideoHeight(240);
    ASSERT_TRUE(f.Apply(graph.get()));
    EXPECT_EQ(received.width, 0);
    EXPECT_EQ(received.height, 0);
}

TEST_F(NetworkSourceWrapperTest, BlankUrlIsReportedOnceAndStillSent) {
    TDSNetworkSource& s = Ready(TMWIPSource::IP_HTTP_JPEG, false, u"   ");
    EXPECT_TRUE(s.Apply(graph.get()));
    EXPECT_EQ(reports.errors, std::vector<WideString>{u"IP camera URL not specified!"});
    EXPECT_EQ(received.url, u"   ");
}

TEST_F(NetworkSourceWrapperTest, ACameraThatCannotBeReachedIsReportedWithoutTheLogin) {
    const struct {
        HRESULT result;
        const char16_t* text;
    } cases[] = {
        {win::E_ACCESSDENIED, u"Unable to connect to IP camera: http://cam:8080/video (login refused)"},
        {win::VFW_E_TIMEOUT, u"Unable to connect to IP camera: http://cam:8080/video (no answer)"},
        {win::E_FAIL, u"Unable to connect to IP camera: http://cam:8080/video (not reachable)"},
    };
    for (const auto& c : cases) {
        reports.errors.clear();
        g_result = c.result;
        TDSNetworkSource& s = Ready(TMWIPSource::IP_RTSP_TCP, false, u"http://admin:s3cret@cam:8080/video");
        s.set_Password(u"s3cret");
        EXPECT_FALSE(s.Apply(graph.get()));
        EXPECT_EQ(reports.errors, std::vector<WideString>{c.text});
    }
}

TEST_F(NetworkSourceWrapperTest, MmsLoadsTheUrlIntoTheAsfReaderAndChecksTheResult) {
    TDSNetworkSource& s = Ready(TMWIPSource::IP_MMS_WMV, false, u"mms://cam/live");
    EXPECT_EQ(s.Name, u"Morwick Network Source");
    EXPECT_TRUE(s.Apply(graph.get()));
    EXPECT_EQ(received.loaded, u"mms://cam/live");
    EXPECT_EQ(received.protocol, -1);  // no record

    g_result = win::E_FAIL;
    EXPECT_FALSE(Ready(TMWIPSource::IP_MMS_WMV, false, u"mms://u:p@cam/live").Apply(graph.get()));
    EXPECT_EQ(reports.errors, std::vector<WideString>{u"Unable to connect to IP camera: mms://cam/live (not reachable)"});
}

TEST_F(NetworkSourceWrapperTest, ClearReleasesTheInterfaces) {
    TDSNetworkSource& s = Ready(TMWIPSource::IP_HTTP_JPEG, false);
    ASSERT_TRUE(s.HTTPSource);
    s.Clear();
    EXPECT_FALSE(s.HTTPSource);
    EXPECT_FALSE(s.Filter);
    EXPECT_FALSE(s.IntfAvailable());
    EXPECT_FALSE(s.Apply(graph.get()));  // nothing to send to
}

TEST(NetworkSourceCredentials, AreStrippedFromUrls) {
    const struct {
        const char16_t* url;
        const char16_t* shown;
    } cases[] = {
        {u"http://admin:pw@cam/a.jpg", u"http://cam/a.jpg"},
        {u"rtsp://admin@cam:554/live", u"rtsp://cam:554/live"},
        {u"http://a:p@ss@cam", u"http://cam"},
        {u"http://cam/path@v2", u"http://cam/path@v2"},  // an @ in the path is no login
        {u"http://cam/?user=a", u"http://cam/?user=a"},
        {u"cam:pw@host", u"host"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(WithoutCredentials(c.url), c.shown) << win::WideToUtf8(c.url);
}

}  // namespace
}  // namespace pixhaul
