// The maker's picture-in-picture mixer in a real graph: script sources of
// small RGB pictures on the main input and on layer inputs, gated so that the
// test decides which frame arrives when, and a collecting sink on the output.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "filters/maker/MakerFilters.h"
#include "graph/PHFiltersAPI6.h"
#include "tests/platform/dshow/stock/StockTestSupport.h"

namespace filters {
namespace {

using namespace win;
using namespace win::stock_test;
using pixhaul::IMWVideoMixer;
using pixhaul::MWVideoLayerParam;
using pixhaul::MWVideoOutputParam;

// Colours compare within the rounding of bilinear scaling.
struct Rgb {
    uint8_t r, g, b;
    // Equality here is a tolerance, not identity: channels may differ by up to 3, so the half
    // transparent case's {128, 0, 127} also accepts {126, 0, 129}. EXPECT_EQ picks this operator
    // up, so every colour check in the tests below is loose by that much.
    bool operator==(const Rgb& o) const {
        // The parameters are int, so the uint8_t channels widen before the subtraction and a
        // negative difference does not wrap.
        const auto near = [](int x, int y) { return x - y <= 3 && y - x <= 3; };
        return near(r, o.r) && near(g, o.g) && near(b, o.b);
    }
};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlack{0, 0, 0};

// Both picture widths keep w * 3 a multiple of 4 (8 gives 24, the layers' 4 gives 12), which
// Picture needs because it writes its rows without padding.
constexpr LONG kMainW = 8;
constexpr LONG kMainH = 4;

// A bottom-up RGB24 picture of w x h (w x 3 a multiple of 4), pixel (x, y)
// from the top left as `colour` says.
template <class Colour>
Bytes Picture(LONG w, LONG h, Colour colour) {
    Bytes bytes(static_cast<std::size_t>(w * 3 * h));
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            const Rgb c = colour(x, y);
            // Rows are stored from the bottom up, so row 0 goes last. In an 8 x 4 picture, pixel
            // (2, 1) lands at (4 - 1 - 1) * 24 + 2 * 3 = byte 54.
            uint8_t* p = bytes.data() + static_cast<std::size_t>((h - 1 - y) * w * 3 + x * 3);
            // RGB24 keeps its bytes in the order blue, green, red; At undoes the same swap when it
            // reads.
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    return bytes;
}
Bytes Solid(LONG w, LONG h, Rgb c) {
    return Picture(w, h, [c](LONG, LONG) { return c; });
}

// Pixel (x, y) from the top left of a bottom-up RGB24 frame of width w.
Rgb At(const Bytes& frame, LONG w, LONG h, LONG x, LONG y) {
    // Unlike Picture, this rounds the row up to a multiple of 4 bytes, as a DIB row is laid out,
    // so it can read output frames of other widths. Nothing here checks x, y or the frame's
    // length: the caller must pass the frame's true size.
    const LONG stride = (w * 3 + 3) & ~3;
    const uint8_t* p = frame.data() + static_cast<std::size_t>((h - 1 - y) * stride + x * 3);
    return Rgb{p[2], p[1], p[0]};
}

// Thread contract: the test's thread; the sources stream on their own.
class VideoMixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registration has to come first, since Rebuild creates the mixer by its class id. A
        // failed ASSERT inside Rebuild returns from Rebuild alone, but googletest then skips the
        // test's body.
        RegisterMakerFilters();
        Rebuild();
    }
    void TearDown() override { Teardown(); }

    // A new graph with a new mixer and sink.
    void Rebuild() {
        // A test may call Rebuild again for each row of its table, so whatever the last row left
        // is stopped and released before the new graph is made.
        Teardown();
        graphHolder = std::make_unique<TestGraph>();
        mixer = CreateFilter(pixhaul::CLSID_MWVideoMixer);
        ASSERT_TRUE(mixer);
        // A second interface on the same mixer, holding its own reference; Teardown must therefore
        // drop both pointers before the mixer can go.
        control = mixer.As<IMWVideoMixer>();
        ASSERT_TRUE(control);
        sink = MakeCom<CollectingSink>();
        graph().Add(mixer.get(), u"PIP");
        graph().Add(sink.get(), u"Sink");
    }
    void Teardown() {
        // The graph is stopped before anything is released, because the sources stream on their
        // own threads. On the first Rebuild there is no graph yet, hence the check. The graph
        // itself goes last, after the pointers to its filters.
        if (graphHolder) graphHolder->control->Stop();
        sources.clear();
        sink.Reset();
        control.Reset();
        mixer.Reset();
        graphHolder.reset();
    }
    TestGraph& graph() { return *graphHolder; }

    // A gated source of these pictures (w x h) on mixer input `input`.
    std::shared_ptr<SendGate> AddSource(int input, LONG w, LONG h, std::vector<Bytes> frames) {
        std::vector<Chunk> chunks;
        // Picture i is stamped i * kFrame, so the third one starts at 2 * kFrame. The vector was
        // taken by value, which lets its pictures be moved out.
        for (std::size_t i = 0; i < frames.size(); ++i)
            chunks.push_back({std::move(frames[i]), static_cast<REFERENCE_TIME>(i) * kFrame});
        auto source = MakeCom<ScriptSource>(MakeVideoInfoType(MEDIASUBTYPE_RGB24, w, h, 24, kFrame), chunks);
        // The gate is in place before the source joins the graph, so no picture can slip out
        // before the test allows it.
        source->gate = std::make_shared<SendGate>();
        sources.push_back(source);
        // The name is built from one digit, so `input` must be 1 to 9; 10 would give the character
        // ':' and not a pin's name.
        const std::u16string name = u"Source" + std::u16string(1, static_cast<char16_t>(u'0' + input));
        graph().Add(source.get(), name.c_str());
        const std::u16string pin = u"Input " + std::u16string(1, static_cast<char16_t>(u'0' + input));
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void and this one
        // returns the gate.
        EXPECT_EQ(graph().Connect(source.get(), u"Out", mixer.get(), pin.c_str()), S_OK);
        return source->gate;
    }

    // Call this after AddSource(1, ...): the mixer refuses to connect its output while it has no
    // main picture, as the last test here checks.
    void ConnectOutput() { ASSERT_EQ(graph().Connect(mixer.get(), u"Output", sink.get(), u"In"), S_OK); }

    // Lets `n` more frames of the gate go and waits until they went.
    static void Send(SendGate& gate, std::size_t& sent, std::size_t n) {
        // `sent` is the running total for this one gate, because the wait is for a total and not
        // for an increment: sends of 1, 2 and 1 wait for 1, 3 and 4. Each gate needs a counter of
        // its own, starting at 0.
        gate.Allow(n);
        sent += n;
        // This wait is what fixes the order between two sources: the next Send on another gate
        // starts after these frames have been delivered.
        ASSERT_TRUE(gate.WaitDelivered(sent));
    }

    // Layers count from 0 while pins count from 1, so layer 1 is the picture on "Input 2" and
    // layer 0 is the main one.
    void SetLayer(int index, MWVideoLayerParam p) { ASSERT_EQ(control->SetLayerParams(index, p), S_OK); }

    std::unique_ptr<TestGraph> graphHolder;
    ComPtr<IBaseFilter> mixer;
    ComPtr<IMWVideoMixer> control;
    ComPtr<CollectingSink> sink;
    std::vector<ComPtr<ScriptSource>> sources;
};

TEST_F(VideoMixerTest, IsRegisteredWithSixteenInputsAndOneOutput) {
    std::optional<RegisteredFilter> entry = FilterRegistry::Find(pixhaul::CLSID_MWVideoMixer);
    ASSERT_TRUE(entry);
    const std::vector<std::u16string> pins = PinNames(mixer.get());
    // Sixteen inputs and then the output, so index 15 is the last input and index 16 the output.
    ASSERT_EQ(pins.size(), 17u);
    EXPECT_EQ(pins.front(), u"Input 1");
    EXPECT_EQ(pins[15], u"Input 16");
    EXPECT_EQ(pins.back(), u"Output");
}

TEST_F(VideoMixerTest, LayersArePlacedScaledFlippedBlendedAndClippedOverTheMainPicture) {
    // The layer's picture: left half red, right half green, its bottom row
    // black, so both flips show.
    const auto layerPicture = [](LONG x, LONG y) { return y == 1 ? kBlack : (x < 2 ? kRed : kGreen); };
    // A layer reads left, top, width, height, opacity from 0 to 255, then the left-right and
    // top-bottom flips, with -1 for on. A width and height of 0 take the picture's own size: "as
    // it is" covers columns 2 to 5 and rows 1 and 2 of the output.
    const struct {
        const char* what;
        MWVideoLayerParam layer;
        // Probes are in output coordinates and include points just outside the layer, to catch one
        // drawn too large. With the left edge at -1, output column 0 shows the layer's column 1
        // (red) and column 1 shows its column 2 (green).
        struct Probe {
            LONG x, y;
            Rgb colour;
        };
        std::vector<Probe> probes;
    } cases[] = {
        {"as it is",
         {2, 1, 0, 0, 255, 0, 0},
         {{2, 1, kRed}, {5, 1, kGreen}, {3, 2, kBlack}, {1, 1, kBlue}, {6, 1, kBlue}}},
        {"scaled to 8 x 2 at the top",
         {0, 0, 8, 2, 255, 0, 0},
         {{0, 0, kRed}, {7, 0, kGreen}, {0, 2, kBlue}}},
        {"flipped left to right", {2, 1, 4, 2, 255, -1, 0}, {{2, 1, kGreen}, {5, 1, kRed}}},
        {"flipped top to bottom", {2, 1, 4, 2, 255, 0, -1}, {{2, 1, kBlack}, {2, 2, kRed}}},
        {"half transparent", {2, 1, 4, 2, 128, 0, 0}, {{2, 1, Rgb{128, 0, 127}}}},
        {"invisible", {2, 1, 4, 2, 0, 0, 0}, {{2, 1, kBlue}, {5, 1, kBlue}}},
        {"partly outside, bottom right",
         {6, 3, 4, 2, 255, 0, 0},
         {{6, 3, kRed}, {7, 3, kRed}, {5, 3, kBlue}}},
        {"partly outside, left", {-1, 0, 4, 2, 255, 0, 0}, {{0, 0, kRed}, {1, 0, kGreen}, {3, 0, kBlue}}},
        {"partly outside, top", {2, -1, 4, 2, 255, 0, 0}, {{2, 0, kBlack}, {2, 1, kBlue}}},
        {"wholly outside", {100, 100, 4, 2, 255, 0, 0}, {{7, 3, kBlue}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a fresh mixer, so no layer setting or held picture carries over from the
        // row before.
        Rebuild();
        auto main = AddSource(1, kMainW, kMainH, {Solid(kMainW, kMainH, kBlue)});
        auto layer = AddSource(2, 4, 2, {Picture(4, 2, layerPicture)});
        ConnectOutput();
        SetLayer(1, c.layer);
        ASSERT_EQ(graph().control->Run(), S_OK);
        std::size_t layerSent = 0;
        std::size_t mainSent = 0;
        // The layer goes first so that its picture is already held when the main frame arrives and
        // is mixed. The single output sample expected below also shows that a layer frame gives no
        // output of its own.
        Send(*layer, layerSent, 1);
        Send(*main, mainSent, 1);
        const std::vector<Received> out = sink->Samples();
        ASSERT_EQ(out.size(), 1u);
        for (const auto& p : c.probes) {
            // No output size was set, so the frame is read with the main picture's size.
            const Rgb got = At(out[0].bytes, kMainW, kMainH, p.x, p.y);
            // The channels are cast to int for the message, since a uint8_t would be streamed as a
            // character.
            EXPECT_EQ(got, p.colour) << "at " << p.x << "," << p.y << ": " << int(got.r) << " " << int(got.g)
                                     << " " << int(got.b);
        }
    }
}

TEST_F(VideoMixerTest, EachMainFrameGivesOneFrameAndALateLayerShowsItsLastPicture) {
    auto main = AddSource(1, kMainW, kMainH,
                          {Solid(kMainW, kMainH, kBlue), Solid(kMainW, kMainH, kBlue),
                           Solid(kMainW, kMainH, kBlue), Solid(kMainW, kMainH, kBlue)});
    auto layer = AddSource(2, 4, 2, {Solid(4, 2, kRed), Solid(4, 2, kGreen)});
    ConnectOutput();
    // At the top left in its own 4 x 2 size, the layer covers pixel (0, 0) but not (7, 3), the two
    // points probed below.
    SetLayer(1, {0, 0, 0, 0, 255, 0, 0});
    ASSERT_EQ(graph().control->Run(), S_OK);
    std::size_t mainSent = 0;
    std::size_t layerSent = 0;
    Send(*main, mainSent, 1);  // before the layer's first frame: the main picture alone
    Send(*layer, layerSent, 1);
    Send(*main, mainSent, 2);  // the layer stays silent: its red frame shows twice
    Send(*layer, layerSent, 1);
    Send(*main, mainSent, 1);
    const std::vector<Received> out = sink->Samples();
    ASSERT_EQ(out.size(), 4u);
    const Rgb expected[] = {kBlue, kRed, kRed, kGreen};
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(At(out[i].bytes, kMainW, kMainH, 0, 0), expected[i]) << "frame " << i;
        EXPECT_EQ(At(out[i].bytes, kMainW, kMainH, 7, 3), kBlue) << "frame " << i;
        // The second layer frame is stamped kFrame but first shows in output 3, which must start
        // at 3 * kFrame, so times taken from the layer would fail here.
        EXPECT_EQ(out[i].start, static_cast<REFERENCE_TIME>(i) * kFrame) << "the main frame's times";
    }
}

TEST_F(VideoMixerTest, TheOutputTakesItsSizeBackgroundAndDrawingOrderFromTheSettings) {
    auto main = AddSource(1, kMainW, kMainH, {Solid(kMainW, kMainH, kBlue)});
    auto layer = AddSource(2, 4, 2, {Solid(4, 2, kRed)});
    MWVideoOutputParam output{12, 6, 25, 0x0000FF00, nullptr};  // TColor green
    // The settings go in before the output connects, because the size and rate are then read back
    // from the connection's media type.
    ASSERT_EQ(control->SetOutputParams(output), S_OK);
    ConnectOutput();
    AmMediaType type;
    ASSERT_EQ(PinNamed(mixer.get(), u"Output")->ConnectionMediaType(&type), S_OK);
    ASSERT_NE(type.FormatAs<VIDEOINFOHEADER>(), nullptr);
    EXPECT_EQ(type.FormatAs<VIDEOINFOHEADER>()->bmiHeader.biWidth, 12);
    EXPECT_EQ(type.FormatAs<VIDEOINFOHEADER>()->bmiHeader.biHeight, 6);
    // 25 frames a second give 10,000,000 / 25 = 400,000 units of 100 ns for each frame.
    EXPECT_EQ(type.FormatAs<VIDEOINFOHEADER>()->AvgTimePerFrame, UNITS / 25);
    // The layer under the main picture: where they overlap, the main shows.
    SetLayer(1, {6, 2, 4, 2, 255, 0, 0});
    // Layer 0 is the main picture; the higher order number draws it after layer 1 and so on top.
    ASSERT_EQ(control->SetLayerOrder(0, 5), S_OK);
    ASSERT_EQ(graph().control->Run(), S_OK);
    std::size_t layerSent = 0;
    std::size_t mainSent = 0;
    Send(*layer, layerSent, 1);
    Send(*main, mainSent, 1);
    const std::vector<Received> out = sink->Samples();
    ASSERT_EQ(out.size(), 1u);
    // The main picture keeps its 8 x 4 size at the top left of the 12 x 6 output, and the layer
    // spans columns 6 to 9 of rows 2 and 3. Pixel (7, 3) lies in both, (9, 3) in the layer alone,
    // and the two in row 5 in neither.
    EXPECT_EQ(At(out[0].bytes, 12, 6, 7, 3), kBlue) << "main over the layer";
    EXPECT_EQ(At(out[0].bytes, 12, 6, 9, 3), kRed) << "the layer beside the main";
    EXPECT_EQ(At(out[0].bytes, 12, 6, 11, 5), kGreen) << "background";
    EXPECT_EQ(At(out[0].bytes, 12, 6, 0, 5), kGreen) << "background below the main";
}

TEST_F(VideoMixerTest, RefusesLayersAndOutputsOutsideItsBounds) {
    MWVideoLayerParam layer{};
    EXPECT_EQ(control->GetLayerParams(0, &layer), S_OK);
    EXPECT_EQ(layer.Transparency, 255) << "opaque until set";
    EXPECT_EQ(layer.Width, 0) << "as its picture";
    EXPECT_EQ(control->GetLayerParams(0, nullptr), E_POINTER);
    // The number of inputs is itself the first index past the end. `layer` holds values the mixer
    // gave out itself, so a refusal here is about the index alone.
    for (int32_t index : {-1, pixhaul::kMWVideoMixerInputs, INT32_MIN}) {
        EXPECT_EQ(control->SetLayerParams(index, layer), E_INVALIDARG) << index;
        EXPECT_EQ(control->GetLayerParams(index, &layer), E_INVALIDARG) << index;
        EXPECT_EQ(control->SetLayerOrder(index, 0), E_INVALIDARG) << index;
    }
    // Each of these calls has one value out of bounds and the others plausible: a negative width,
    // a height of 100000, a negative output width and a negative frame rate.
    EXPECT_EQ(control->SetLayerParams(1, {0, 0, -1, 2, 255, 0, 0}), E_INVALIDARG);
    EXPECT_EQ(control->SetLayerParams(1, {0, 0, 2, 100000, 255, 0, 0}), E_INVALIDARG);
    EXPECT_EQ(control->SetOutputParams({-4, 2, 0, 0, nullptr}), E_INVALIDARG);
    EXPECT_EQ(control->SetOutputParams({4, 2, -1, 0, nullptr}), E_INVALIDARG);
    // The output needs the main picture.
    EXPECT_NE(graph().Connect(mixer.get(), u"Output", sink.get(), u"In"), S_OK);
}

}  // namespace
}  // namespace filters
