// The File writer: the file holds exactly the bytes sent, at their byte
// positions for a stream and in order otherwise; the input pin's IStream
// rewrites what was written; a start truncates an older file; a file that
// cannot be made fails the state change and leaves nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/Storage.h"
#include "platform/dshow/stock/FileWriter.h"
#include "platform/win32/WinError.h"
#include "tests/platform/dshow/stock/StockTestSupport.h"

namespace win {
namespace {

using namespace stock_test;

// The parts are string views, not plain C strings, so a part may hold zero bytes: the two-byte gap
// in the AtTheirPositions case keeps its length, where a conversion from a bare literal would stop
// at the first zero.
Bytes Concat(std::initializer_list<std::string_view> parts) {
    Bytes out;
    for (std::string_view p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// source -> File writer, the writer writing to a file of the scratch folder.
// Thread contract: the test's thread.
class FileWriterTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test writes without its scratch
    // folder.
    void SetUp() override { ASSERT_TRUE(folder.ok()); }

    // Builds the graph; the writer gets `name` when it is given.
    void Build(AmMediaType type, std::vector<Chunk> chunks, const std::u16string* name) {
        source = MakeCom<ScriptSource>(std::move(type), std::move(chunks));
        Build(source, name);
    }
    // Makes a fresh writer, names its file, adds both filters and joins them. It returns void
    // because the ASSERT macros need that; a failed one leaves this function only, and the calling
    // test goes on.
    void Build(ComPtr<ScriptSource> from, const std::u16string* name) {
        source = std::move(from);
        writer = CreateFilter(CLSID_FileWriter);
        ASSERT_TRUE(writer);
        // The second interface of the same object: tests name the file through it and use `writer`
        // for the graph.
        sink = writer.As<IFileSinkFilter2>();
        ASSERT_TRUE(sink);
        // A null name means SetFileName is never called, which is the state the NoneSet case
        // needs; an empty string would still be set.
        if (name != nullptr) {
            ASSERT_EQ(sink->SetFileName(name->c_str(), nullptr), S_OK);
        }
        ASSERT_EQ(graph.Add(source.get(), u"Source"), S_OK);
        ASSERT_EQ(graph.Add(writer.get(), u"Writer"), S_OK);
        ASSERT_EQ(graph.Connect(source.get(), u"Out", writer.get(), u"in"), S_OK);
    }
    // Asks the writer's input pin, not the filter, for the stream. The result of QueryInterface is
    // not looked at: a refusal shows as an empty pointer, which the callers assert on. The stream
    // returned holds its own reference, so it stays usable after the temporary pin pointer is
    // gone.
    ComPtr<IStream> PinStream() {
        ComPtr<IStream> stream;
        PinNamed(writer.get(), u"in")->QueryInterface(IID_IStream, stream.put_void());
        return stream;
    }

    // Members are destroyed in reverse order, so the folder, declared first, goes last, after the
    // graph and the filters that may hold a file in it.
    ScratchFolder folder;
    TestGraph graph;
    ComPtr<ScriptSource> source;
    ComPtr<IBaseFilter> writer;
    ComPtr<IFileSinkFilter2> sink;
};

TEST_F(FileWriterTest, IsRegisteredAndKeepsItsFileNameAndMode) {
    std::optional<RegisteredFilter> entry = FilterRegistry::Find(CLSID_FileWriter);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->friendlyName, u"File writer");
    EXPECT_EQ(entry->merit, MERIT_DO_NOT_USE);

    // No graph is built here: name, type and mode are kept by the filter alone, and no file is
    // opened by setting them.
    writer = CreateFilter(CLSID_FileWriter);
    ASSERT_TRUE(writer);
    ComPtr<IFileSinkFilter> plain = writer.As<IFileSinkFilter>();
    sink = writer.As<IFileSinkFilter2>();
    ASSERT_TRUE(plain && sink);

    // Starts as null so that the check after the failed call shows that no string was handed out
    // with the error.
    LPOLESTR name = nullptr;
    EXPECT_EQ(sink->GetCurFile(&name, nullptr), E_FAIL) << "no name yet";
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(sink->SetFileName(nullptr, nullptr), E_POINTER);

    // The name has letters outside ASCII and a folder that is never made. It is set through the
    // older interface and read through the newer one, so both must work on the same stored name.
    const std::u16string wanted = u"f\u00fcr/\u6587\u4ef6.avi";
    const AmMediaType type = StreamType();
    ASSERT_EQ(plain->SetFileName(wanted.c_str(), &type), S_OK);
    AM_MEDIA_TYPE got;
    // The caller owns both results: the name goes back with CoTaskMemFree, and FreeMediaType
    // releases the format block inside the raw structure.
    ASSERT_EQ(sink->GetCurFile(&name, &got), S_OK);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name), wanted);
    EXPECT_TRUE(IsEqualMediaType(got, type));
    CoTaskMemFree(name);
    FreeMediaType(got);

    // 99 is neither mode, so a GetMode that succeeds without writing would be noticed.
    DWORD mode = 99;
    ASSERT_EQ(sink->GetMode(&mode), S_OK);
    EXPECT_EQ(mode, 0u);
    EXPECT_EQ(sink->SetMode(AM_FILE_OVERWRITE), S_OK);
    ASSERT_EQ(sink->GetMode(&mode), S_OK);
    EXPECT_EQ(mode, AM_FILE_OVERWRITE);
    // A flag other than AM_FILE_OVERWRITE is refused, not silently dropped.
    EXPECT_EQ(sink->SetMode(0x2), E_INVALIDARG);
    EXPECT_EQ(sink->GetMode(nullptr), E_POINTER);
}

// One script and the file it must give. The second value of a chunk is a byte position for a
// stream and a time for video; empty braces leave it out.
struct WriteCase {
    const char* name;
    bool stream;  // MEDIATYPE_Stream, else video
    std::vector<Chunk> chunks;
    Bytes expected;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of WriteCase;
// without it a failure would print the raw bytes of the structure.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

// Joins the fixture with the parameter interface, so that the test body has both Build and
// GetParam.
class FileWriterWrites : public FileWriterTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(FileWriterWrites, TheFileHoldsExactlyTheBytesSent) {
    const WriteCase& c = GetParam();
    // Wide gives the name for the filter and Path, below, the same file for the reader; the two
    // must use the same leaf name.
    const std::u16string name = folder.Wide("out.bin");
    Build(c.stream ? StreamType() : SmallVideo(), c.chunks, &name);
    EXPECT_EQ(graph.RunToCompletion(), EC_COMPLETE);
    // The completion event tells that all samples were taken; the run is then ended before the
    // file is compared.
    ASSERT_EQ(graph.control->Stop(), S_OK);
    EXPECT_EQ(ReadFileBytes(folder.Path("out.bin")), c.expected);
}

// In AtTheirPositions, WXYZ fills bytes 4 to 7 and ab bytes 0 and 1, leaving zeros at 2 and 3. A
// sample without a position goes to the end of the file, not behind the last write: cd lands at 8,
// not 2, and the dashes at 10. In the same way tail lands at 10 after HEAD was written over the
// start. The empty sample at 100 must not lengthen the file. Case names become part of the test
// names, so they must be unique and hold letters, digits or underscores only.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileWriterWrites,
    ::testing::Values(
        WriteCase{"Sequential",
                  true,
                  {{BytesOf("abc"), {}}, {BytesOf("defg"), {}}, {BytesOf("h"), {}}},
                  BytesOf("abcdefgh")},
        WriteCase{"AtTheirPositions",
                  true,
                  {{BytesOf("WXYZ"), 4}, {BytesOf("ab"), 0}, {BytesOf("cd"), {}}, {BytesOf("--"), 10}},
                  Concat({"ab", std::string_view("\0\0", 2), "WXYZcd--"})},
        WriteCase{"OverwritingEarlierBytes",
                  true,
                  {{BytesOf("0000000000"), 0}, {BytesOf("HEAD"), 0}, {BytesOf("tail"), {}}},
                  BytesOf("HEAD000000tail")},
        WriteCase{"EmptySamplesWriteNothing",
                  true,
                  {{Bytes{}, {}}, {BytesOf("x"), {}}, {Bytes{}, 100}},
                  BytesOf("x")},
        // Times of a video stream are times, not places in the file.
        WriteCase{"VideoInTheOrderItCame",
                  false,
                  {{BytesOf("frame0"), 0}, {BytesOf("frame1"), kFrame}, {BytesOf("f2"), 10}},
                  BytesOf("frame0frame1f2")}),
    [](const ::testing::TestParamInfo<WriteCase>& param) { return std::string(param.param.name); });

// The old file has 1000 bytes and the new data 3, so a start that only wrote over the beginning
// would leave 997 old ones behind. Without the overwrite flag the result must be the same.
TEST_F(FileWriterTest, AStartTruncatesALongerOlderFileInEitherMode) {
    for (DWORD mode : {DWORD{0}, AM_FILE_OVERWRITE}) {
        SCOPED_TRACE(mode);
        // The mode is part of the name, so the second round does not meet the file of the first.
        const std::string path = folder.Path("old-" + std::to_string(mode) + ".bin");
        ASSERT_TRUE(WriteFileBytes(path, Bytes(1000, 'Z')));
        // Each round has its own graph and filters in place of the fixture's, so nothing carries
        // over from the mode tried before.
        TestGraph run;
        ComPtr<ScriptSource> from =
            MakeCom<ScriptSource>(StreamType(), std::vector<Chunk>{{BytesOf("new"), {}}});
        ComPtr<IBaseFilter> w = CreateFilter(CLSID_FileWriter);
        ComPtr<IFileSinkFilter2> s = w.As<IFileSinkFilter2>();
        ASSERT_EQ(s->SetMode(mode), S_OK);
        ASSERT_EQ(s->SetFileName(Utf8ToWide(path).c_str(), nullptr), S_OK);
        run.Add(from.get(), u"Source");
        run.Add(w.get(), u"Writer");
        ASSERT_EQ(run.Connect(from.get(), u"Out", w.get(), u"in"), S_OK);
        EXPECT_EQ(run.RunToCompletion(), EC_COMPLETE);
        ASSERT_EQ(run.control->Stop(), S_OK);
        EXPECT_EQ(ReadFileBytes(path), BytesOf("new"));
    }
}

// The second text is shorter than the first on purpose: without truncation at the second start the
// file would read "2ndst run".
TEST_F(FileWriterTest, EachRunStartsTheFileAnew) {
    const std::u16string name = folder.Wide("runs.bin");
    Build(StreamType(), {{BytesOf("first run"), {}}}, &name);
    EXPECT_EQ(graph.RunToCompletion(), EC_COMPLETE);
    ASSERT_EQ(graph.control->Stop(), S_OK);
    EXPECT_EQ(ReadFileBytes(folder.Path("runs.bin")), BytesOf("first run"));

    // The source starts its script again only as a new filter: swap it.
    ASSERT_EQ(graph.graph->RemoveFilter(source.get()), S_OK);
    source = MakeCom<ScriptSource>(StreamType(), std::vector<Chunk>{{BytesOf("2nd"), {}}});
    graph.Add(source.get(), u"Source 2");
    // The writer stays in the graph and is not named again, so this also shows that it keeps its
    // file name from one run to the next.
    ASSERT_EQ(graph.Connect(source.get(), u"Out", writer.get(), u"in"), S_OK);
    EXPECT_EQ(graph.RunToCompletion(), EC_COMPLETE);
    ASSERT_EQ(graph.control->Stop(), S_OK);
    EXPECT_EQ(ReadFileBytes(folder.Path("runs.bin")), BytesOf("2nd"));
}

TEST_F(FileWriterTest, ThePinStreamRewritesAHeaderWhileTheFileIsOpenAndSamplesFollowAtTheEnd) {
    const std::u16string name = folder.Wide("mux.avi");
    // With a clock that moves only when the test moves it, exactly one frame can leave the source
    // before Stop, which fixes the size of the file.
    graph.UseManualClock();
    Build(ScriptSource::Live(SmallVideo(), 8), &name);
    ComPtr<IStream> stream = PinStream();
    ASSERT_TRUE(stream);

    // Paused, a live source sends nothing: the file is open and empty.
    ASSERT_TRUE(SUCCEEDED(graph.control->Pause()));
    ULONG done = 0;
    // Header bytes written through the pin, as a multiplexer would do it. File and position are
    // now both at 8.
    ASSERT_EQ(stream->Write("RIFF....", 8, &done), S_OK);
    EXPECT_EQ(done, 8u);
    ULARGE_INTEGER at{};
    // Back to 4, where "size" replaces the four dots and leaves the position at 8; from there a
    // step of -2 gives 6. The null count passed to Write is allowed.
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{4}, STREAM_SEEK_SET, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 4u);
    ASSERT_EQ(stream->Write("size", 4, nullptr), S_OK);
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{-2}, STREAM_SEEK_CUR, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 6u);
    char back[8] = {};
    // Asks for 8 bytes at position 6 of an 8-byte file: the short read still succeeds, and only
    // the count tells that 2 bytes came.
    ASSERT_EQ(stream->Read(back, sizeof back, &done), S_OK);
    EXPECT_EQ(done, 2u) << "a read stops at the end";
    EXPECT_EQ(std::string(back, done), "ze");
    // The end is at 8, so 9 back would be position -1.
    EXPECT_EQ(stream->Seek(LARGE_INTEGER{-9}, STREAM_SEEK_END, &at), STG_E_INVALIDFUNCTION)
        << "no place before the start";

    // Running, the frames go after what is there.
    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
    // The source waits on the clock for frame 1 only after it has sent frame 0. Without this wait,
    // Stat could run before the frame is written and see 8 bytes instead of 16.
    ASSERT_EQ(graph.clock->WaitForPendingAdvises(1, kPatienceMs), true) << "frame 0 is out, frame 1 waits";
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.type, STGTY_STREAM);
    EXPECT_EQ(stat.cbSize.QuadPart, 16u);
    // STATFLAG_DEFAULT asks for the name too, and the caller has to free it.
    ASSERT_NE(stat.pwcsName, nullptr);
    EXPECT_EQ(std::u16string(stat.pwcsName), name);
    CoTaskMemFree(stat.pwcsName);
    ASSERT_EQ(graph.control->Stop(), S_OK);

    // The patched header, then frame 0: four bytes of frame number and four of fill, which is the
    // frame number plus one. The clock was never advanced, so no frame 1 follows.
    Bytes expected = BytesOf("RIFFsize");
    const Bytes frame0 = {0, 0, 0, 0, 1, 1, 1, 1};
    expected.insert(expected.end(), frame0.begin(), frame0.end());
    EXPECT_EQ(ReadFileBytes(folder.Path("mux.avi")), expected);
}

TEST_F(FileWriterTest, ThePinStreamReachesTheFileAfterEndOfStreamAndAfterStop) {
    const std::u16string name = folder.Wide("late.bin");
    Build(StreamType(), {{BytesOf("HHHHbody"), {}}}, &name);
    ComPtr<IStream> stream = PinStream();
    ASSERT_TRUE(stream);
    // The stream can be had from the pin before any file exists, but using it then fails.
    EXPECT_EQ(stream->Write("x", 1, nullptr), E_UNEXPECTED) << "no file before the first start";

    EXPECT_EQ(graph.RunToCompletion(), EC_COMPLETE);
    // A multiplexer finishing at end of stream...
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
    // Writes over the four H bytes only; "body" behind them stays.
    ASSERT_EQ(stream->Write("HDR1", 4, nullptr), S_OK);
    ASSERT_EQ(graph.control->Stop(), S_OK);
    // ...or at its own Stop, which comes after the writer's.
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_END, nullptr), S_OK);
    ASSERT_EQ(stream->Write("idx", 3, nullptr), S_OK);
    // Commit comes before the file is read by its path, so that the bytes written through the
    // stream are there for another reader.
    ASSERT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
    EXPECT_EQ(ReadFileBytes(folder.Path("late.bin")), BytesOf("HDR1bodyidx"));

    // Cuts the 11 bytes to the first 4, still after Stop; here the change must show without a
    // Commit.
    ASSERT_EQ(stream->SetSize(ULARGE_INTEGER{4}), S_OK);
    EXPECT_EQ(ReadFileBytes(folder.Path("late.bin")), BytesOf("HDR1"));
}

// A name that must make the start fail. It is a function because the scratch folder is known only
// when the test runs; a plain pointer is enough, as the lambdas capture nothing.
struct BadNameCase {
    const char* what;
    std::u16string (*name)(const ScratchFolder&);  // null: no name at all
    HRESULT expected;                              // S_OK: any failure
};

void PrintTo(const BadNameCase& c, std::ostream* os) {
    *os << c.what;
}

class FileWriterBadNames : public FileWriterTest, public ::testing::WithParamInterface<BadNameCase> {};

TEST_P(FileWriterBadNames, FailTheStartAndLeaveNoFile) {
    const BadNameCase& c = GetParam();
    std::u16string name;
    if (c.name != nullptr) name = c.name(folder);
    // Made for every case: AFolder uses it as the file name and NoLinuxForm as an existing parent.
    // It must be the one entry left at the end.
    ASSERT_TRUE(std::filesystem::create_directory(folder.Path("a folder")));
    Build(StreamType(), {{BytesOf("data"), {}}}, c.name != nullptr ? &name : nullptr);

    // The file is made on leaving the stopped state, so the error comes out here and not from
    // SetFileName, which Build expects to succeed.
    const HRESULT hr = graph.control->Pause();
    if (c.expected != S_OK) {
        EXPECT_EQ(hr, c.expected);
    } else {
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    }
    // -1 is no filter state, so a GetState that wrote nothing would fail the check below.
    OAFilterState state = -1;
    graph.control->GetState(0, &state);
    EXPECT_EQ(state, State_Stopped);
    // A second attempt, straight to running, must fail as well; the folder is looked at after
    // both.
    EXPECT_TRUE(FAILED(graph.control->Run()));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"a folder"});
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path("a folder")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileWriterBadNames,
    ::testing::Values(BadNameCase{"MissingFolder",
                                  [](const ScratchFolder& f) { return f.Wide("no such folder/out.bin"); },
                                  HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
                      BadNameCase{"AFolder", [](const ScratchFolder& f) { return f.Wide("a folder"); }, S_OK},
                      BadNameCase{"NoLinuxForm",
                                  [](const ScratchFolder& f) {
                                      // A high surrogate without its partner has no UTF-8 form.
                                      // The folder before it exists, so the error can only come
                                      // from the name itself.
                                      return f.Wide("a folder") + u"/bad" +
                                             std::u16string(1, char16_t(0xD800));
                                  },
                                  HRESULT_FROM_WIN32(ERROR_INVALID_NAME)},
                      BadNameCase{"Empty", [](const ScratchFolder&) { return std::u16string(); },
                                  HRESULT_FROM_WIN32(ERROR_INVALID_NAME)},
                      BadNameCase{"NoneSet", nullptr, HRESULT_FROM_WIN32(ERROR_INVALID_NAME)}),
    [](const ::testing::TestParamInfo<BadNameCase>& param) { return std::string(param.param.what); });

TEST_F(FileWriterTest, AWriteThatFailsIsToldToTheSenderAndReportedToTheGraph) {
    // On Linux /dev/full opens normally and every write to it fails for lack of space. The start
    // therefore succeeds and the failure comes with the first sample, unlike in the bad name
    // cases.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    const std::u16string name = u"/dev/full";
    Build(StreamType(), {{BytesOf("lost"), {}}}, &name);
    EXPECT_EQ(graph.RunToCompletion(), EC_ERRORABORT);
    bool reported = false;
    // The first parameter of EC_ERRORABORT carries the result code, so the graph must learn the
    // disk-full error and not just that something failed.
    for (const auto& [code, param] : graph.TakeEvents())
        if (code == EC_ERRORABORT)
            reported = static_cast<HRESULT>(param) == HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace win
