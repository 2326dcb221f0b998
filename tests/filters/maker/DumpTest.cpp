// The maker's dump filter: registered by RegisterMakerFilters, it writes
// the bytes of every sample in the order they came, ignoring their times,
// into a file made anew at each start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/maker/MakerFilters.h"
#include "graph/PHFiltersAPI6.h"
#include "platform/win32/WinError.h"
#include "tests/platform/dshow/stock/StockTestSupport.h"

namespace filters {
namespace {

using namespace win;
using namespace win::stock_test;

// source -> Dump; the maker's filters registered as the component does.
// Thread contract: the test's thread.
class DumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterMakerFilters();
        ASSERT_TRUE(folder.ok());
    }
    void Build(std::vector<Chunk> chunks, const std::u16string& name) {
        source = MakeCom<ScriptSource>(StreamType(), std::move(chunks));
        dump = CreateFilter(pixhaul::CLSID_MWDump);
        ASSERT_TRUE(dump);
        sink = dump.As<IFileSinkFilter2>();
        ASSERT_TRUE(sink);
        ASSERT_EQ(sink->SetFileName(name.c_str(), nullptr), S_OK);
        graph.Add(source.get(), u"Source");
        graph.Add(dump.get(), u"Dump");
        ASSERT_EQ(graph.Connect(source.get(), u"Out", dump.get(), u"Input"), S_OK);
    }

    ScratchFolder folder;
    TestGraph graph;
    ComPtr<ScriptSource> source;
    ComPtr<IBaseFilter> dump;
    ComPtr<IFileSinkFilter2> sink;
};

TEST_F(DumpTest, IsRegisteredOnceByTheMakersRegistration) {
    RegisterMakerFilters();  // a second call changes nothing
    std::optional<RegisteredFilter> entry = FilterRegistry::Find(pixhaul::CLSID_MWDump);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->friendlyName, u"Dump");
    ASSERT_TRUE(CreateFilter(pixhaul::CLSID_MWDump).As<IFileSinkFilter>());
}

TEST_F(DumpTest, WritesTheBytesOfEverySampleInTheOrderTheyCame) {
    ASSERT_TRUE(WriteFileBytes(folder.Path("dump.bin"), Bytes(500, 'Z')));
    Build({{BytesOf("one "), 300}, {BytesOf(""), {}}, {BytesOf("two "), 0}, {BytesOf("three"), {}}},
          folder.Wide("dump.bin"));
    EXPECT_EQ(graph.RunToCompletion(), EC_COMPLETE);
    ASSERT_EQ(graph.control->Stop(), S_OK);
    EXPECT_EQ(ReadFileBytes(folder.Path("dump.bin")), BytesOf("one two three"))
        << "the older, longer file is gone";
}

TEST_F(DumpTest, AFileThatCannotBeMadeFailsTheStartAndLeavesNothing) {
    Build({{BytesOf("data"), {}}}, folder.Wide("missing/dump.bin"));
    EXPECT_EQ(graph.control->Pause(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(folder.Names().empty());
}

}  // namespace
}  // namespace filters
