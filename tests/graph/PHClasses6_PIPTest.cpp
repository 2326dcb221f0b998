// The picture-in-picture wrapper against the maker's real mixer in a graph,
// and the crossbar routes a picture-in-picture entry chooses.
#include <gtest/gtest.h>

#include <memory>

#include "filters/maker/MakerFilters.h"
#include "graph/PHClasses6_PIP.h"
#include "platform/com/BStr.h"
#include "tests/graph/PHClasses6_WrappersTestSupport.h"

namespace pixhaul {
namespace {

using win::ComPtr;
using wrapper_test::NewGraph;

// A mixer wrapper whose filter is in a graph, with its interface.
// Thread contract: the test's thread.
class PIPSourceTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so each test starts with a wrapper
    // whose filter exists. InitIntf is left to the tests, because the state before it is also
    // checked.
    void SetUp() override {
        filters::RegisterMakerFilters();
        graph = NewGraph();
        ASSERT_TRUE(graph);
        ASSERT_TRUE(pip.Init(graph.get()));
    }
    // Reads the layer from the mixer itself, so a test compares what the mixer stored and not what
    // the wrapper believes. InitIntf must have succeeded, since pip.Mixer is used without a check.
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    MWVideoLayerParam Layer(int32_t index) {
        MWVideoLayerParam layer{};
        EXPECT_EQ(pip.Mixer->GetLayerParams(index, &layer), win::S_OK);
        return layer;
    }

    // Declared before pip, so the wrapper is destroyed first and the graph is still there when it
    // lets go of its filter.
    ComPtr<win::IFilterGraph2> graph;
    TDSPIPSource pip;
};

TEST_F(PIPSourceTest, DoesNothingWithoutItsInterfaceAndTakesIt) {
    EXPECT_EQ(pip.Name, u"PIP");
    EXPECT_FALSE(pip.IntfAvailable());
    // With no interface yet these three calls must do nothing. They return no answer, so the proof
    // comes after InitIntf: layer 1 still has Left 0 instead of 10, Width 0 instead of 30 and
    // Transparency 255 instead of 10.
    pip.SetLayerPosition(1, 10, 20, 30, 40);
    pip.SetLayerSettings(1, 10, true, true);
    pip.SetOutputSettings(100, 100, 0, u"", 25);
    ASSERT_TRUE(pip.InitIntf());
    EXPECT_TRUE(pip.IntfAvailable());
    const MWVideoLayerParam layer = Layer(1);
    EXPECT_EQ(layer.Left, 0);
    EXPECT_EQ(layer.Width, 0);
    EXPECT_EQ(layer.Transparency, 255);
    // Clear drops the filter as well as the mixer interface, which is why the InitIntf that
    // follows has nothing to take an interface from and returns false.
    pip.Clear();
    EXPECT_FALSE(pip.IntfAvailable());
    EXPECT_FALSE(pip.Mixer);
    EXPECT_FALSE(pip.InitIntf()) << "no filter after Clear";
}

// Both setters write to one layer record in the mixer, so each must leave the other's fields as
// they are. The second SetLayerPosition proves it the other way round: the transparency of 128 and
// the flip set before it survive.
TEST_F(PIPSourceTest, PositionAndSettingsEachKeepTheOtherFields) {
    ASSERT_TRUE(pip.InitIntf());
    pip.SetLayerPosition(2, 10, 20, 160, 120);
    pip.SetLayerSettings(2, 128, true, false);
    MWVideoLayerParam layer = Layer(2);
    EXPECT_EQ(layer.Left, 10);
    EXPECT_EQ(layer.Top, 20);
    EXPECT_EQ(layer.Width, 160);
    EXPECT_EQ(layer.Height, 120);
    EXPECT_EQ(layer.Transparency, 128);
    // True reaches the mixer as -1, not 1, and false as 0. Code that compares a flip field with 1
    // would miss it.
    EXPECT_EQ(layer.FlipX, -1);
    EXPECT_EQ(layer.FlipY, 0);
    pip.SetLayerPosition(2, 1, 2, 3, 4);
    layer = Layer(2);
    EXPECT_EQ(layer.Transparency, 128);
    EXPECT_EQ(layer.FlipX, -1);
    // A layer the mixer does not have is neither read nor written.
    pip.SetLayerPosition(-1, 1, 2, 3, 4);
    // The inputs run from 0 to kMWVideoMixerInputs - 1, so -1 and kMWVideoMixerInputs are the
    // nearest indexes outside. The last layer is read afterwards to show that the refused
    // transparency of 1 did not land there.
    pip.SetLayerSettings(kMWVideoMixerInputs, 1, true, true);
    EXPECT_EQ(Layer(kMWVideoMixerInputs - 1).Transparency, 255);
}

TEST_F(PIPSourceTest, TheOutputFrameRateIsRoundedHalfToEvenAndTheImageNameCopied) {
    ASSERT_TRUE(pip.InitIntf());
    // The two halves tell the rounding rules apart: 12.5 goes down to 12 and 13.5 up to 14, both
    // even. Rounding halves up would send 13 for the first, and truncation 13 for the second.
    const struct {
        double rate;
        int32_t sent;
    } cases[] = {{29.97, 30}, {12.5, 12}, {13.5, 14}, {0, 0}};
    for (const auto& c : cases) {
        pip.SetOutputSettings(320, 240, 0x00FF00, u"/nowhere/background.png", c.rate);
        MWVideoOutputParam output{};
        ASSERT_EQ(pip.Mixer->GetOutputParams(&output), win::S_OK);
        EXPECT_EQ(output.FrameRate, c.sent) << c.rate;
        EXPECT_EQ(output.Width, 320);
        EXPECT_EQ(output.Height, 240);
        EXPECT_EQ(output.BackgroundColor, 0x00FF00u);
        ASSERT_NE(output.BackgroundImageFile, nullptr);
        EXPECT_EQ(std::u16string(output.BackgroundImageFile), u"/nowhere/background.png");
        // The returned name belongs to the test, so it is freed in the pass that read it. It is
        // compared first, and the null check above comes before a string is built from it.
        win::SysFreeString(output.BackgroundImageFile);
    }
}

// A crossbar of outputs "Video Decoder" and "Audio Decoder" (related to each
// other) and inputs "Video Tuner", "Audio Tuner" (related), "Video
// Composite" (related to nothing).
std::unique_ptr<TMWPIP> EntryWithCrossbar(bool withVideoDecoder) {
    auto entry = std::make_unique<TMWPIP>();
    // The odd capitals check that the decoder is found whatever its case. With "Video Out"
    // instead, no output bears the decoder's name.
    const char* outputs[] = {withVideoDecoder ? "VIDEO decoder" : "Video Out", "Audio Decoder"};
    for (int i = 0; i < 2; ++i) {
        auto* out = new TMWCrossBarOutputPin();
        out->PinName = win::AnsiToWide(outputs[i]);
        out->PinIndex = i;
        // Two outputs that point at each other: 0 relates to 1 and 1 to 0.
        out->RelatedIndex = 1 - i;
        // Pin and name go into their lists in the same pass, so an index means the same output in
        // both.
        entry->Video_Capture_Device_Crossbar->Add(out);
        entry->Video_Capture_Device_CrossbarOutputs->Add(outputs[i]);
    }
    const struct {
        const char16_t* name;
        // Index of the related input in this same table, or -1 for none.
        int related;
    } inputs[] = {{u"Video Tuner", 1}, {u"Audio Tuner", 0}, {u"Video Composite", -1}};
    for (int i = 0; i < 3; ++i) {
        auto* in = new TMWCrossBarInputPin();
        in->PinName = inputs[i].name;
        in->PinIndex = i;
        in->RelatedIndex = inputs[i].related;
        entry->Video_Capture_Device_CrossbarInputs->Add(in);
    }
    return entry;
}

struct Route {
    win::Integer input, output;
    bool operator==(const Route&) const = default;
};

// Keeps the order of the connection list, because the vectors are compared element by element and
// a swapped pair of routes would fail.
std::vector<Route> Routes(const TMWPIP& entry) {
    std::vector<Route> routes;
    for (win::Integer i = 0; i < entry.Video_Capture_Device_CrossbarConnections->Count(); ++i) {
        auto* c =
            dynamic_cast<TMWCrossBarConnections*>(entry.Video_Capture_Device_CrossbarConnections->Items(i));
        routes.push_back({c->InputIndex, c->OutputIndex});
    }
    return routes;
}

TEST(PIPEntry, StartsOpaqueWithItsListsAndWrappers) {
    TMWPIP entry;
    EXPECT_EQ(entry.Transparency, 255);
    EXPECT_EQ(entry.MixerLayer, 0);
    EXPECT_TRUE(entry.CaptureSource && entry.ScreenSource && entry.NetworkSource && entry.ColorConverter);
    EXPECT_EQ(entry.Video_Capture_Device_CrossbarOutputs->Count(), 0);
}

// "Video Tuner" is input 0 and goes to the video decoder, output 0. Its related input 1 goes to
// the related output 1, which gives {0, 0} and {1, 1}. "Video Composite" has no related pin: its
// own route {2, 0} is still made, yet the result is false, so false does not mean that the list is
// empty.
TEST(PIPEntry, CrossbarRoutesBringTheInputAndItsRelatedInputToTheDecoders) {
    const struct {
        const char* what;
        bool videoDecoder;
        const char16_t* input;
        bool filled;
        std::vector<Route> routes;
    } cases[] = {
        {"input and its related audio", true, u"Video Tuner", true, {{0, 0}, {1, 1}}},
        {"an input without a related pin", true, u"Video Composite", false, {{2, 0}}},
        {"no Video Decoder output", false, u"Video Tuner", false, {}},
        {"an unknown input", true, u"S-Video", false, {}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TMWPIP> entry = EntryWithCrossbar(c.videoDecoder);
        entry->Video_Capture_Device_Input = c.input;
        EXPECT_EQ(entry->Video_Capture_Device_CrossBar_Fill(), c.filled) << c.what;
        EXPECT_EQ(Routes(*entry), c.routes) << c.what;
    }
    std::unique_ptr<TMWPIP> entry = EntryWithCrossbar(true);
    // Both strings start as "x", so a call that left them untouched would be noticed.
    win::WideString relatedInput = u"x";
    win::WideString relatedOutput = u"x";
    entry->Video_Capture_Device_CrossBar_GetRelated(u"Video Tuner", u"video decoder", relatedInput,
                                                    relatedOutput);
    EXPECT_EQ(relatedInput, u"Audio Tuner");
    EXPECT_EQ(relatedOutput, u"Audio Decoder");
    // The input is known but the output is not. That is enough to empty both results, overwriting
    // the names from the call before.
    entry->Video_Capture_Device_CrossBar_GetRelated(u"Video Tuner", u"Nothing", relatedInput, relatedOutput);
    EXPECT_TRUE(relatedInput.empty() && relatedOutput.empty());
}

}  // namespace
}  // namespace pixhaul
