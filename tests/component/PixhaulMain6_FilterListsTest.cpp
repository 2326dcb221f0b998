// The system's DirectShow filters as the panel lists them: the trusted and
// problem filters, the special-filter lists, merits, dialogs, the black list
// and the text dump of a graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/stock/NullRenderer.h"
#include "tests/component/PixhaulMain6_RunTestSupport.h"

namespace pixhaul::run_test {
namespace {

// Table entries made like the null renderer's, for the test's life.
class RegisteredEntries {
public:
    struct Entry {
        win::CLSID clsid;
        const char16_t* name;
        win::DWORD merit;
        std::vector<win::RegFilterPin> pins;
    };
    explicit RegisteredEntries(std::vector<Entry> entries) : entries_(std::move(entries)) {
        const auto base = win::FilterRegistry::Find(win::CLSID_NullRenderer);
        EXPECT_TRUE(base.has_value());
        if (!base) return;
        for (const Entry& e : entries_) {
            win::RegisteredFilter entry = *base;
            entry.clsid = e.clsid;
            entry.friendlyName = e.name;
            entry.categories = {win::CLSID_LegacyAmFilterCategory};
            entry.merit = e.merit;
            entry.pins = e.pins;
            EXPECT_TRUE(win::FilterRegistry::Register(entry));
        }
    }
    ~RegisteredEntries() {
        for (const Entry& e : entries_) win::FilterRegistry::Unregister(e.clsid);
    }

private:
    std::vector<Entry> entries_;
};

win::RegFilterPin Pin(win::PIN_DIRECTION direction, const win::GUID& major, const win::GUID& subtype) {
    win::RegFilterPin pin;
    pin.direction = direction;
    pin.mediaTypes = {{major, subtype}};
    return pin;
}

class FilterListsTest : public ComponentRunTest {
protected:
    std::vector<win::WideString> Problems() {
        std::vector<win::WideString> names;
        for (win::Integer i = 0; i < component->DirectShow_Filters_ProblemFilters_GetCount(); ++i)
            names.push_back(component->DirectShow_Filters_ProblemFilters_GetItem(i));
        return names;
    }
    static bool Has(const std::vector<win::WideString>& names, const win::WideString& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

const win::CLSID kTransform = win::GUID::Parse("{4B8E2C10-6D3F-4A5B-9C7E-1F2A3B4C5D01}");
const win::CLSID kUnlikely = win::GUID::Parse("{4B8E2C10-6D3F-4A5B-9C7E-1F2A3B4C5D02}");
const win::CLSID kMuxer = win::GUID::Parse("{4B8E2C10-6D3F-4A5B-9C7E-1F2A3B4C5D03}");

TEST_F(FilterListsTest, ProblemFiltersAreUntrustedVideoTransformsOfNormalMerit) {
    std::vector<win::WideString> trusted;
    for (win::Integer i = 0; i < component->TrustedFilters->GetCount(); ++i)
        trusted.push_back(component->TrustedFilters->Get(i));
    EXPECT_EQ(trusted, (std::vector<win::WideString>{u"AVI Decompressor", u"Color Space Converter",
                                                     u"PICVideo M-JPEG 3 DirectShow Decompressor",
                                                     u"ffdshow Video Decoder", u"AVI Splitter"}));
    const RegisteredEntries entries({
        {kTransform, u"Test Video Transform", win::MERIT_NORMAL,
         {Pin(win::PINDIR_INPUT, win::MEDIATYPE_Video, win::MEDIASUBTYPE_YUY2),
          Pin(win::PINDIR_OUTPUT, win::MEDIATYPE_Video, win::MEDIASUBTYPE_RGB24)}},
        {kUnlikely, u"Test Unlikely Transform", win::MERIT_UNLIKELY,
         {Pin(win::PINDIR_INPUT, win::MEDIATYPE_Video, win::MEDIASUBTYPE_YUY2),
          Pin(win::PINDIR_OUTPUT, win::MEDIATYPE_Video, win::MEDIASUBTYPE_RGB24)}},
    });
    component->DirectShow_Filters_ProblemFilters_Fill();
    const auto problems = Problems();
    EXPECT_TRUE(Has(problems, u"Test Video Transform"));
    EXPECT_FALSE(Has(problems, u"Test Unlikely Transform"));
    for (const win::WideString& name : trusted) EXPECT_FALSE(Has(problems, name)) << Utf8(name);
    EXPECT_EQ(component->DirectShow_Filters_ProblemFilters_GetItem(-1), u"");
}

TEST_F(FilterListsTest, SpecialListsTakeTheirKindsFromTheAllFiltersList) {
    const RegisteredEntries entries({
        {kMuxer, u"Test Stream Muxer", win::MERIT_NORMAL,
         {Pin(win::PINDIR_INPUT, win::MEDIATYPE_Audio, win::MEDIASUBTYPE_PCM),
          Pin(win::PINDIR_OUTPUT, win::MEDIATYPE_Stream, win::GUID_NULL)}},
    });
    // Not yet in the all-filters list: not listed.
    component->Special_Filters_Fill();
    const auto muxers = [&] {
        std::vector<win::WideString> names;
        for (win::Integer i = 0; i < component->Special_Filters_GetCount(TMWSpecFilterType::SF_Muxers); ++i)
            names.push_back(component->Special_Filters_GetItem(TMWSpecFilterType::SF_Muxers, i));
        return names;
    };
    EXPECT_FALSE(Has(muxers(), u"Test Stream Muxer"));
    component->RefreshLists(false, false, true);
    component->Special_Filters_Fill();
    EXPECT_TRUE(Has(muxers(), u"Test Stream Muxer"));
    EXPECT_NE(component->Special_Filters_GetCount(TMWSpecFilterType::SF_Muxers),
              component->Special_Filters_GetCount(TMWSpecFilterType::SF_MPEG12_Muxer));
    // The hardware encoders come from their category, as they are.
    EXPECT_EQ(component->Special_Filters_GetItem(TMWSpecFilterType::SF_Hardware_Video_Encoder, 0),
              u"Virtual MPEG-2 Encoder");
    EXPECT_EQ(component->Special_Filters_GetItem(TMWSpecFilterType::SF_Muxers, -1), u"");
}

TEST_F(FilterListsTest, MeritsRoundTripAndUnknownNamesGiveNothing) {
    const RegisteredEntries entries({{kTransform, u"Test Merit Filter", win::MERIT_NORMAL, {}}});
    component->RefreshLists(false, false, true);
    const struct {
        const char16_t* name;
        win::Integer set;
        bool accepted;
        win::Integer read;
    } cases[] = {
        {u"Test Merit Filter", 0x600001, true, 0x600001},
        {u"test merit filter", 0x200000, true, 0x200000},
        {u"No Such Filter", 0x600000, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.name));
        EXPECT_EQ(component->DirectShow_Filter_Merit_Set(c.name, c.set), c.accepted);
        EXPECT_EQ(component->DirectShow_Filter_Merit_Get(c.name), c.read);
    }
    EXPECT_FALSE(component->DirectShow_Filter_Has_Dialog(u"No Such Filter", TMWPropertyPage::ppDefault));
    component->DirectShow_Filter_Show_Dialog(u"No Such Filter", TMWPropertyPage::ppDefault);
    EXPECT_GT(component->DirectShow_Filters_GetCount(), 0);
    EXPECT_EQ(component->DirectShow_Filters_GetItem(component->DirectShow_Filters_GetCount()), u"");
}

TEST_F(FilterListsTest, TheBlackListRefusesItsFiltersToIntelligentConnection) {
    // The moniker intelligent connection would offer the graph's callback.
    const win::Integer index = component->FilterEnum->FilterIndexOfFriendlyName(u"Smart Tee");
    ASSERT_GE(index, 0);
    const win::ComPtr<win::IMoniker> moniker = component->FilterEnum->GetMoniker(index);
    ASSERT_TRUE(moniker);
    EXPECT_EQ(component->GraphCallbacks->SelectedFilter(moniker.get()), win::S_OK);
    component->DirectShow_Filters_Blacklist_Add(u"SMART TEE");  // another letter case
    EXPECT_EQ(component->GraphCallbacks->SelectedFilter(moniker.get()), win::E_FAIL);
    component->DirectShow_Filters_Blacklist_Clear();
    EXPECT_EQ(component->GraphCallbacks->SelectedFilter(moniker.get()), win::S_OK);
}

// The dump's text, read as UTF-16LE.
std::u16string ReadUtf16(const win::WideString& path) {
    std::ifstream in(Utf8(path), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return text;
}

TEST_F(FilterListsTest, TheGraphDumpIsUtf16TextOfFiltersPinsAndConnections) {
    win::ComPtr<win::IFilterGraph2> empty;
    win::CoCreateInstance(win::CLSID_FilterGraph, nullptr, win::CLSCTX_INPROC_SERVER, win::IID_IFilterGraph2,
                          empty.put_void());
    ASSERT_TRUE(empty);
    const win::WideString emptyFile = scratch.File("empty.txt");
    component->SaveGraphAsText(empty.get(), emptyFile);
    EXPECT_EQ(ReadUtf16(emptyFile), u"Filters count: 0\r\n\r\n");

    component->set_Mode(TMWMode::Mode_Video_Preview);
    component->Start();
    ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
    const win::WideString runFile = scratch.File("run.txt");
    component->SaveGraphAsText(Graph(), runFile);
    component->Stop();
    const std::u16string text = ReadUtf16(runFile);
    EXPECT_EQ(text.rfind(u"Filters count: ", 0), 0u);
    EXPECT_NE(text.find(u"Filter name: Virtual Webcam\r\n  Pin 0 - Output - Capture\r\n    Connected to: "),
              std::u16string::npos);
    EXPECT_NE(text.find(u"    Mediatypes:\r\n      "), std::u16string::npos);
}

}  // namespace
}  // namespace pixhaul::run_test
