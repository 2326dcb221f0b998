// Saving a graph and loading it back: through a compound file, as graph
// files keep it, and from damaged data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/Storage.h"
#include "platform/win32/WinString.h"
#include "tests/platform/dshow/FilterGraphTestSupport.h"

namespace win {
namespace {

using namespace graph_test;

// Builds a small graph of three registered test classes, saves it through IPersistStream, and
// checks what a load gives back from a compound file, from damaged or older bytes, and with a
// class missing. The fixture holds the registrations for the whole test, since a load recreates
// each filter from its stored class id. BuildGraph supplies the one graph that the tests save;
// SavedBytes and LoadBytes move it through memory, so that bytes can be edited in between. Offsets
// and names in the tests depend on the exact filters, names and order that BuildGraph uses.
constexpr CLSID kSourceClass = TestClsid(0xB0);
constexpr CLSID kTransformClass = TestClsid(0xB1);
constexpr CLSID kSinkClass = TestClsid(0xB2);

RegisteredFilter SourceEntry() {
    // MERIT_DO_NOT_USE keeps these classes out of intelligent connection, so the links in the
    // graph are the ones the tests ask for.
    return Entry(kSourceClass, u"Saved source", MERIT_DO_NOT_USE, {OutPin(kTypeA)}, [] {
        return MakeCom<TestSource>(kSourceClass, std::vector<PinSpec>{PinSpec{u"Out", {VideoType(kTypeA)}}},
                                   true);
    });
}

// Registers the three classes a saved graph is made of.
class FilterGraphPersist : public ::testing::Test {
protected:
    // The 5 given to the transform is the tag the round-trip test later expects on the frames at
    // the sink, which proves that samples passed through it.
    FilterGraphPersist()
        : source_(SourceEntry()),
          transform_(
              TransformEntry(kTransformClass, u"Saved transform", MERIT_DO_NOT_USE, kTypeA, kTypeB, 5)),
          sink_(SinkEntry(kSinkClass, u"Saved sink", MERIT_DO_NOT_USE, kTypeB)) {}

    // Checked here and not in the constructor because ASSERT macros return from the function,
    // which a constructor does not allow; a fatal failure here also skips the test body.
    void SetUp() override { ASSERT_TRUE(source_.ok() && transform_.ok() && sink_.ok()); }

    static ComPtr<IBaseFilter> Make(const CLSID& clsid) {
        ComPtr<IBaseFilter> filter;
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.put_void());
        return filter;
    }

    // Camera -> Convert -> Sink, and a second, unconnected "Sink".
    static ComPtr<IGraphBuilder> BuildGraph() {
        ComPtr<IGraphBuilder> graph = NewGraph();
        ComPtr<IBaseFilter> camera = Make(kSourceClass);
        ComPtr<IBaseFilter> convert = Make(kTransformClass);
        ComPtr<IBaseFilter> sink = Make(kSinkClass);
        graph->AddFilter(camera.get(), u"Camera");
        graph->AddFilter(convert.get(), u"Convert");
        graph->AddFilter(sink.get(), u"Sink");
        // The name is taken on purpose: the graph keeps names unique, so this filter ends up as
        // "Sink 0001". The temporary pointer is gone after this statement, leaving the graph to
        // hold the filter.
        graph->AddFilter(Make(kSinkClass).get(), u"Sink");
        // The first link is made with an explicit type, which the round-trip test compares after
        // loading; the second passes null and leaves the pins to agree on one.
        const AmMediaType a = VideoType(kTypeA);
        EXPECT_EQ(
            graph->ConnectDirect(PinOf(camera.get(), u"Out").get(), PinOf(convert.get(), u"In").get(), &a),
            S_OK);
        EXPECT_EQ(
            graph->ConnectDirect(PinOf(convert.get(), u"Out").get(), PinOf(sink.get(), u"In").get(), nullptr),
            S_OK);
        return graph;
    }

    static std::vector<uint8_t> SavedBytes(IGraphBuilder* graph) {
        auto stream = MakeCom<MemoryStream>();
        EXPECT_EQ(ComPtr<IGraphBuilder>(graph).As<IPersistStream>()->Save(stream.get(), TRUE), S_OK);
        return stream->Bytes();
    }

    // Hands back the result of Load unchecked, because several callers expect a particular
    // failure.
    static HRESULT LoadBytes(IGraphBuilder* graph, std::vector<uint8_t> bytes) {
        auto stream = MakeCom<MemoryStream>(std::move(bytes));
        return ComPtr<IGraphBuilder>(graph).As<IPersistStream>()->Load(stream.get());
    }

    static ComPtr<IBaseFilter> Find(IGraphBuilder* graph, const char16_t* name) {
        ComPtr<IBaseFilter> filter;
        graph->FindFilterByName(name, filter.put());
        return filter;
    }

private:
    ScopedRegistration source_;
    ScopedRegistration transform_;
    ScopedRegistration sink_;
};

TEST_F(FilterGraphPersist, RoundTripsThroughACompoundFile) {
    // The process id keeps test processes running at the same time from sharing a file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("graphmgr-" + std::to_string(::getpid()) + ".grf"))
            .string();
    const std::u16string file = Utf8ToWide(path);
    {
        // The block releases the exclusively opened storage and its stream before the file is
        // opened again, and drops the first graph, so the second can only get its content from the
        // file.
        ComPtr<IGraphBuilder> graph = BuildGraph();
        ComPtr<IPersistStream> persist = graph.As<IPersistStream>();
        EXPECT_EQ(persist->IsDirty(), S_OK);
        ComPtr<IStorage> storage;
        ASSERT_EQ(StgCreateDocfile(file.c_str(),
                                   STGM_CREATE | STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                   storage.put()),
                  S_OK);
        ComPtr<IStream> stream;
        ASSERT_EQ(storage->CreateStream(u"ActiveMovieGraph", STGM_WRITE | STGM_CREATE | STGM_SHARE_EXCLUSIVE,
                                        0, 0, stream.put()),
                  S_OK);
        ASSERT_EQ(persist->Save(stream.get(), TRUE), S_OK);
        // Passing TRUE to Save is what clears the dirty state; with FALSE the graph would still
        // report S_OK here.
        EXPECT_EQ(persist->IsDirty(), S_FALSE);
        ULARGE_INTEGER sizeMax{};
        ASSERT_EQ(persist->GetSizeMax(&sizeMax), S_OK);
        STATSTG stat{};
        // STATFLAG_NONAME spares the stream's name, which the caller would otherwise have to free.
        // The stream is new, so its size is exactly what Save wrote, and GetSizeMax must match it
        // and not merely bound it.
        stream->Stat(&stat, STATFLAG_NONAME);
        EXPECT_EQ(sizeMax.QuadPart, stat.cbSize.QuadPart);
        // The storage is transacted: without this commit the stream would be discarded on release
        // and OpenStream below would not find it.
        ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
    }

    ComPtr<IGraphBuilder> graph = NewGraph();
    {
        ComPtr<IStorage> storage;
        ASSERT_EQ(StgOpenStorage(file.c_str(), nullptr, STGM_TRANSACTED | STGM_READ | STGM_SHARE_DENY_WRITE,
                                 nullptr, 0, storage.put()),
                  S_OK);
        ComPtr<IStream> stream;
        ASSERT_EQ(storage->OpenStream(u"ActiveMovieGraph", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                      stream.put()),
                  S_OK);
        ASSERT_EQ(graph.As<IPersistStream>()->Load(stream.get()), S_OK);
    }
    std::filesystem::remove(path);

    // Filters are listed newest first, so this is the reverse of the order in which BuildGraph
    // added them, and shows that loading keeps that order.
    EXPECT_EQ(FilterNames(graph.get()),
              (std::vector<std::u16string>{u"Sink 0001", u"Sink", u"Convert", u"Camera"}));
    EXPECT_EQ(graph.As<IPersistStream>()->IsDirty(), S_FALSE);
    const std::pair<const char16_t*, CLSID> classes[] = {{u"Camera", kSourceClass},
                                                         {u"Convert", kTransformClass},
                                                         {u"Sink", kSinkClass},
                                                         {u"Sink 0001", kSinkClass}};
    for (const auto& [name, clsid] : classes) {
        CLSID made{};
        ASSERT_TRUE(Find(graph.get(), name))
            << std::string(name, name + std::char_traits<char16_t>::length(name));
        Find(graph.get(), name)->GetClassID(&made);
        EXPECT_EQ(made, clsid);
    }
    ComPtr<IPin> cameraOut = PinOf(Find(graph.get(), u"Camera").get(), u"Out");
    ComPtr<IPin> convertOut = PinOf(Find(graph.get(), u"Convert").get(), u"Out");
    EXPECT_EQ(DownstreamName(cameraOut.get()), u"Convert");
    EXPECT_EQ(DownstreamName(convertOut.get()), u"Sink");
    EXPECT_FALSE(PeerOfPin(PinOf(Find(graph.get(), u"Sink 0001").get(), u"In").get()));
    AmMediaType mt;
    ASSERT_EQ(cameraOut->ConnectionMediaType(&mt), S_OK);
    EXPECT_TRUE(IsEqualMediaType(mt, VideoType(kTypeA))) << "the stored type, format block and all";

    // The loaded graph runs: samples reach the sink through the transform.
    graph.As<IMediaFilter>()->SetSyncSource(MakeCom<ManualClock>().get());
    // Run may answer S_FALSE while the change of state is still under way, so any success code
    // will do.
    ASSERT_TRUE(SUCCEEDED(graph.As<IMediaControl>()->Run()));
    ComPtr<IBaseFilter> sink = Find(graph.get(), u"Sink");
    // The cast is unchecked and holds only as long as SinkEntry's factory makes a TestSink.
    auto* renderer = static_cast<TestSink*>(sink.get());
    ASSERT_TRUE(renderer->WaitForFrames(1));
    EXPECT_EQ(renderer->Frames()[0].tag, 5);
    graph.As<IMediaControl>()->Stop();
}

TEST_F(FilterGraphPersist, DamagedDataLoadsNothing) {
    const std::vector<uint8_t> saved = SavedBytes(BuildGraph().get());
    // Keeps the loop below from passing without testing anything, as it would on an empty save.
    ASSERT_GT(saved.size(), 100u);

    // Cut short anywhere: the load fails and takes out what it had added.
    for (size_t length = 0; length < saved.size(); ++length) {
        // The lengths run from 0, an empty stream, to one byte short of the whole, which must
        // still fail.
        ComPtr<IGraphBuilder> graph = NewGraph();
        HRESULT hr = LoadBytes(graph.get(), std::vector<uint8_t>(saved.begin(), saved.begin() + length));
        ASSERT_TRUE(FAILED(hr)) << "cut at " << length;
        ASSERT_TRUE(FilterNames(graph.get()).empty()) << "cut at " << length;
    }

    struct Damage {
        size_t offset;
        uint8_t value;
        HRESULT expected;
    };
    // The stored form: magic, version, filter count, then the filters
    // (16 + 4 + 2 * length + 4 bytes each: Camera, Convert, Sink, Sink 0001,
    // none made by a moniker), then the connection count and the first
    // connection's output filter.
    const size_t firstLink = 4 + 4 + 4 + (24 + 12) + (24 + 14) + (24 + 8) + (24 + 18) + 4;
    // With 16 + 4 + 4 = 24 fixed bytes a filter, firstLink is 12 + 36 + 38 + 32 + 42 + 4 = 164.
    // Offset 28 is the low byte of Camera's name length, turned from 6 into 200. Renaming or
    // adding a filter in BuildGraph moves these offsets.
    const Damage damages[] = {
        {0, 'X', VFW_E_INVALID_FILE_FORMAT},
        {4, 3, VFW_E_INVALID_FILE_VERSION},
        {firstLink, 9, VFW_E_CORRUPT_GRAPH_FILE},     // a filter that is not there
        {8 + 4 + 16, 200, VFW_E_CORRUPT_GRAPH_FILE},  // a name too long for a filter
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bytes = saved;
        bytes[d.offset] = d.value;
        ComPtr<IGraphBuilder> graph = NewGraph();
        EXPECT_EQ(LoadBytes(graph.get(), bytes), d.expected) << "at " << d.offset;
        EXPECT_TRUE(FilterNames(graph.get()).empty()) << "at " << d.offset;
    }
}

// The first stored form had no moniker names; its files still load.
TEST_F(FilterGraphPersist, LoadsTheFormWithoutMonikerNames) {
    std::vector<uint8_t> bytes = SavedBytes(BuildGraph().get());
    bytes[4] = 1;
    // Skips magic, version and filter count, four bytes each.
    size_t at = 12;
    for (int filter = 0; filter < 4; ++filter) {
        at += 16;
        // One byte is enough: the length is stored low byte first and the names are short.
        const size_t nameLength = bytes[at];
        at += 4 + 2 * nameLength;
        ASSERT_EQ(bytes[at], 0);  // an empty moniker name
        // Erasing moves the next filter down to the same position, so the offset is not advanced.
        // For Camera, 12 + 16 = 28 holds the length 6, 28 + 4 + 12 = 44 is where four bytes go,
        // and Convert then starts at 44.
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at) + 4);
    }
    ComPtr<IGraphBuilder> graph = NewGraph();
    ASSERT_EQ(LoadBytes(graph.get(), bytes), S_OK);
    EXPECT_EQ(FilterNames(graph.get()).size(), 4u);
}

TEST_F(FilterGraphPersist, AFilterThatIsNotInstalledFailsTheLoad) {
    const std::vector<uint8_t> saved = SavedBytes(BuildGraph().get());
    ComPtr<IGraphBuilder> graph = NewGraph();
    {
        ScopedAbsence noTransform(kTransformClass);
        // Camera is stored ahead of the missing Convert, so the empty list also shows that no
        // earlier filter stays behind.
        EXPECT_EQ(LoadBytes(graph.get(), saved), REGDB_E_CLASSNOTREG);
        EXPECT_TRUE(FilterNames(graph.get()).empty());
    }
    // Uses the same graph again, so the failed load must have left it fit for another.
    EXPECT_EQ(LoadBytes(graph.get(), saved), S_OK) << "installed again, it loads";
    EXPECT_EQ(FilterNames(graph.get()).size(), 4u);
}

}  // namespace
}  // namespace win
