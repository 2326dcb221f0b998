// The crossbar of the selected capture device: its model read while idle,
// the queued routes a run applies, and the model of any named device.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graph/PHClasses6_Crossbar.h"
#include "platform/devices/Devices.h"
#include "platform/devices/VirtualDeviceSet.h"
#include "platform/devices/VirtualTvCard.h"
#include "tests/component/PixhaulMain6_RunTestSupport.h"

namespace pixhaul::run_test {
namespace {

using win::devices::Device;
using win::devices::DeviceKind;
using win::devices::MakeDevice;
using Pin = Device::CrossbarPin;
using Names = std::vector<win::WideString>;

// Exercises a virtual TV card's crossbar through the component's own calls, checking both the
// names handed out and the routes that reach the card. Init reads the model while the component is
// idle; the output, input and related-pin queries answer from it, Connect appends index pairs to
// CrossbarConnections, and Start applies them to the capture source's crossbar. InstallCard swaps
// in layouts built from the constants below. The last test takes another path, naming a device in
// the call and having the caller's own lists filled. Card state outlives a run, so the fixture
// resets it around each test.
constexpr win::LONG kTuner = win::PhysConn_Video_Tuner;
constexpr win::LONG kComposite = win::PhysConn_Video_Composite;
constexpr win::LONG kAudioTuner = win::PhysConn_Audio_Tuner;
constexpr win::LONG kAudioLine = win::PhysConn_Audio_Line;
constexpr win::LONG kVideoDecoder = win::PhysConn_Video_VideoDecoder;
constexpr win::LONG kAudioDecoder = win::PhysConn_Audio_AudioDecoder;

class CrossbarTest : public ComponentRunTest {
protected:
    void SetUp() override {
        // A card keeps its routing, so a route left by an earlier test would otherwise be reported
        // as the card's own. The device is chosen last because component is used only after the
        // base set-up.
        win::devices::ResetTvCards();
        ComponentRunTest::SetUp();
        component->set_Video_CaptureDevice(u"Virtual TV Capture");
    }
    void TearDown() override {
        // The base goes first, while the device under test is still installed. The default devices
        // then come back because InstallCard replaces the list, and a later test would not find
        // the standard card.
        ComponentRunTest::TearDown();
        win::devices::InstallDevices(win::devices::DefaultDevices());
        win::devices::ResetTvCards();
    }

    // Installs a TV card of that layout as the only capture device.
    // The idle query is kept while the device name stays: each layout has a
    // name of its own.
    void InstallCard(const win::WideString& name, std::vector<Pin> inputs, std::vector<Pin> outputs) {
        // The path is built from the name, so two layouts differ in both: "Layout Card" becomes
        // \\?\pci#Layout Card.
        Device card = MakeDevice(DeviceKind::TvCapture, name, u"\\\\?\\pci#" + name);
        card.crossbarInputs = std::move(inputs);
        card.crossbarOutputs = std::move(outputs);
        win::devices::InstallDevices({card});
        // The card is described afresh: its state is kept once a card.
        win::devices::ResetTvCards();
        // Refreshed after the install and before the name is set, so the choice is made against a
        // list that holds the new card.
        component->RefreshLists(true, false, false);
        component->set_Video_CaptureDevice(name);
    }

    Names InputsFor(const win::WideString& output) {
        Names names;
        // An output name that matches nothing has a count of 0, so the caller gets an empty list
        // and not a failure.
        for (win::Integer i = 0; i < component->Video_CaptureDevice_CrossBar_GetInputsForOutput_GetCount(output); ++i)
            names.push_back(component->Video_CaptureDevice_CrossBar_GetInputsForOutput_GetItem(output, i));
        return names;
    }
    Names Outputs() {
        Names names;
        for (win::Integer i = 0; i < component->Video_CaptureDevice_CrossBar_Outputs_GetCount(); ++i)
            names.push_back(component->Video_CaptureDevice_CrossBar_Outputs_GetItem(i));
        return names;
    }
    std::vector<std::pair<win::Integer, win::Integer>> Queue() {
        std::vector<std::pair<win::Integer, win::Integer>> routes;
        for (win::Integer i = 0; i < component->CrossbarConnections->Count(); ++i) {
            // Items hands back an untyped pointer and the cast is unchecked, so the list must hold
            // nothing but TMWCrossBarConnections. Each pair reads input first: {3, 1} routes input
            // 3 to output 1.
            auto* r = static_cast<TMWCrossBarConnections*>(component->CrossbarConnections->Items(i));
            routes.emplace_back(r->InputIndex, r->OutputIndex);
        }
        return routes;
    }
};

// The named types fall in two blocks, 1 to 13 and 4096 to 4105. The unknown rows 0, 14 and 4106
// sit right at their edges, so a bound that is off by one shows here.
TEST_F(CrossbarTest, PinNamesFollowTheConnectorTable) {
    const struct {
        win::Integer type;
        const char16_t* name;
    } cases[] = {{1, u"Video Tuner"},     {2, u"Video Composite"}, {3, u"S-Video"},
                 {11, u"Video USB"},      {12, u"Video Decoder"},  {13, u"Video Encoder"},
                 {4096, u"Audio Tuner"},  {4097, u"Audio Line"},   {4105, u"Audio Decoder"},
                 {0, u"Unknown Type"},    {14, u"Unknown Type"},   {4106, u"Unknown Type"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(TMWPixhaul6::Crossbar_GetPhysicalPinName(c.type), c.name);
    }
}

TEST_F(CrossbarTest, TheCardsCrossbarListsItsOutputsInputsAndRelatedPins) {
    ASSERT_TRUE(component->Video_CaptureDevice_CrossBar_Init());
    EXPECT_EQ(Outputs(), (Names{u"Video Decoder", u"Audio Decoder"}));
    // The card's four inputs are divided by kind: the video pair belongs to this output and the
    // audio pair to the other. Their indexes run on across both, which is why Audio Line is input
    // 3 in the routes queued below.
    EXPECT_EQ(InputsFor(u"Video Decoder"), (Names{u"Video Tuner", u"Video Composite"}));
    // Output names in any letter case; unknown names give nothing.
    EXPECT_EQ(InputsFor(u"audio decoder"), (Names{u"Audio Tuner", u"Audio Line"}));
    EXPECT_EQ(InputsFor(u"Video Encoder"), Names{});
    // Indexes -1 and 2 lie just outside the two outputs and must yield an empty name.
    const struct {
        win::Integer index;
        const char16_t* name;
    } items[] = {{-1, u""}, {0, u"Video Decoder"}, {1, u"Audio Decoder"}, {2, u""}};
    for (const auto& c : items) EXPECT_EQ(component->Video_CaptureDevice_CrossBar_Outputs_GetItem(c.index), c.name);
    EXPECT_EQ(component->Video_CaptureDevice_CrossBar_GetInputsForOutput_GetItem(u"Video Decoder", 2), u"");
    // Nothing is queued yet, so the answer is the card's own routing, which the reset in SetUp
    // makes predictable.
    EXPECT_EQ(component->Video_CaptureDevice_CrossBar_GetConnectedInputForOutput(u"Video Decoder"), u"Video Tuner");
    EXPECT_EQ(component->Video_CaptureDevice_CrossBar_GetConnectedInputForOutput(u"Audio Decoder"), u"Audio Tuner");

    const struct {
        const char16_t* input;
        const char16_t* output;
        const char16_t* relatedInput;
        const char16_t* relatedOutput;
    } related[] = {
        {u"Video Composite", u"Video Decoder", u"Audio Line", u"Audio Decoder"},
        {u"Video Tuner", u"video decoder", u"Audio Tuner", u"Audio Decoder"},
        // Input names are exact.
        {u"video composite", u"Video Decoder", u"", u"Audio Decoder"},
        {u"Video Composite", u"No Such Output", u"", u""},
    };
    // The two results are looked up independently. In the third row the input fails on letter case
    // and leaves its name empty, while the output still matches and gives Audio Decoder. Starting
    // both from "stale" proves the call overwrites them even when it finds nothing.
    for (const auto& c : related) {
        SCOPED_TRACE(Utf8(c.input) + " / " + Utf8(c.output));
        win::WideString in = u"stale", out = u"stale";
        component->Video_CaptureDevice_CrossBar_GetRelated(c.input, c.output, in, out);
        EXPECT_EQ(in, c.relatedInput);
        EXPECT_EQ(out, c.relatedOutput);
    }
}

TEST_F(CrossbarTest, QueuedRoutesWithTheirRelatedRoutesAreAppliedByEveryRun) {
    ASSERT_TRUE(component->Video_CaptureDevice_CrossBar_Init());
    EXPECT_FALSE(component->Video_CaptureDevice_CrossBar_Connect(u"video composite", u"Video Decoder", false));
    EXPECT_FALSE(component->Video_CaptureDevice_CrossBar_Connect(u"Video Composite", u"Nowhere", false));
    ASSERT_TRUE(component->Video_CaptureDevice_CrossBar_Connect(u"Video Composite", u"Video Decoder", true));
    // The refused calls above left nothing behind. Video Composite is input 1 and its related
    // Audio Line input 3; the outputs are 0 and its related 1, so one call with true queues {1, 0}
    // and then {3, 1}.
    EXPECT_EQ(Queue(), (std::vector<std::pair<win::Integer, win::Integer>>{{1, 0}, {3, 1}}));
    // No run has started, so the queued route already takes precedence over the card's own in this
    // query.
    EXPECT_EQ(component->Video_CaptureDevice_CrossBar_GetConnectedInputForOutput(u"Video Decoder"),
              u"Video Composite");
    EXPECT_EQ(component->Video_CaptureDevice_CrossBar_GetConnectedInputForOutput(u"Audio Decoder"), u"Audio Line");

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        component->set_Mode(TMWMode::Mode_Video_Preview);
        component->Start();
        ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
        ASSERT_TRUE(component->CaptureSource && component->CaptureSource->Crossbar);
        // The results of the calls below are not checked, so both start at -2, which matches
        // neither expected input index if a call writes nothing.
        win::LONG video = -2, audio = -2;
        component->CaptureSource->Crossbar->get_IsRoutedTo(0, &video);
        component->CaptureSource->Crossbar->get_IsRoutedTo(1, &audio);
        EXPECT_EQ(video, 1);
        EXPECT_EQ(audio, 3);
        // Nothing is queued or rebuilt during a run.
        EXPECT_FALSE(component->Video_CaptureDevice_CrossBar_Connect(u"Video Tuner", u"Video Decoder", false));
        EXPECT_TRUE(Reported(
            "You must stop capturing before applying crossbar parameters. Also you can use "
            "Video_CaptureDevice_CrossBar_ClearConnections if needed."));
        EXPECT_EQ(Queue().size(), 2u);
        component->Stop();
        // The card keeps its routing: start the next run from the card's
        // own, so it shows the queue is applied again.
        win::devices::ResetTvCards();
    }

    component->set_Mode(TMWMode::Mode_Video_Preview);
    component->Start();
    // Init fails during a run but still leaves the outputs, inputs and queue empty, so calling it
    // then costs the caller the routes queued before.
    EXPECT_FALSE(component->Video_CaptureDevice_CrossBar_Init());
    EXPECT_EQ(Outputs(), Names{});
    EXPECT_EQ(component->CrossbarInputs->Count(), 0);
    EXPECT_TRUE(Queue().empty());
    component->Stop();
}

TEST_F(CrossbarTest, LayoutsNameRepeatedInputsAndGuardTheirRelatedIndexes) {
    // A pin's second value is the index of its related pin, with -1 for none. Below, 99 exceeds
    // the four inputs and 7 the three outputs, while the audio decoder's 0 is valid.
    const Pin composite{kComposite, -1, true};
    std::vector<Pin> inputs = {composite, composite, {kAudioLine, 99, false}, {15, -1, true}};
    InstallCard(u"Layout Card", inputs,
                {{kVideoDecoder, -1, true}, {kVideoDecoder, 7, true}, {kAudioDecoder, 0, false}});
    ASSERT_TRUE(component->Video_CaptureDevice_CrossBar_Init());
    EXPECT_EQ(Outputs(), (Names{u"Video Decoder", u"Video Decoder", u"Audio Decoder"}));
    // Repeated inputs are numbered from 2, whereas the two equal outputs above keep the same name.
    // Type 15 has no name in the table but is still listed.
    const Names video = {u"Video Composite", u"Video Composite 2", u"Unknown Type"};
    EXPECT_EQ(InputsFor(u"Video Decoder"), video);

    // Related indexes outside the lists name nothing.
    win::WideString in, out;
    component->Video_CaptureDevice_CrossBar_GetRelated(u"Audio Line", u"Audio Decoder", in, out);
    EXPECT_EQ(in, u"");
    EXPECT_EQ(out, u"Video Decoder");
    // An output without a related output: the first route stays queued.
    EXPECT_FALSE(component->Video_CaptureDevice_CrossBar_Connect(u"Video Composite 2", u"Video Decoder", true));
    // The shared output name resolves to the first match, output 0, whose related index is -1.
    // Connect returned false, yet {1, 0} is in the queue: false does not mean that nothing was
    // queued.
    EXPECT_EQ(Queue(), (std::vector<std::pair<win::Integer, win::Integer>>{{1, 0}}));
    // Two routes for one output are both queued, in order; Init empties them.
    EXPECT_TRUE(component->Video_CaptureDevice_CrossBar_Connect(u"Video Composite", u"Video Decoder", false));
    EXPECT_EQ(Queue().size(), 2u);
    component->Video_CaptureDevice_CrossBar_ClearConnections();
    EXPECT_TRUE(Queue().empty());

    // Twenty-one inputs of one kind: the plain name, the suffixes 2 to 20,
    // then the plain name again.
    InstallCard(u"Composite Card", std::vector<Pin>(21, composite), {{kVideoDecoder, -1, true}});
    // A new card needs a new Init, since the model read before describes the previous layout.
    ASSERT_TRUE(component->Video_CaptureDevice_CrossBar_Init());
    const Names names = InputsFor(u"Video Decoder");
    ASSERT_EQ(names.size(), 21u);
    EXPECT_EQ(names[0], u"Video Composite");
    EXPECT_EQ(names[1], u"Video Composite 2");
    EXPECT_EQ(names[19], u"Video Composite 20");
    EXPECT_EQ(names[20], u"Video Composite");
    ASSERT_TRUE(component->Video_CaptureDevice_CrossBar_Connect(u"Video Composite", u"Video Decoder", false));
    // Inputs 0 and 20 share the plain name, and the lookup takes the first, so input 20 cannot be
    // reached by name.
    EXPECT_EQ(Queue(), (std::vector<std::pair<win::Integer, win::Integer>>{{0, 0}}));
}

TEST_F(CrossbarTest, AnyDeviceCrossbarIsReadOnAGraphOfItsOwn) {
    // The lists are created with true and so own their objects: the connection added in each pass
    // is freed when the list drops it.
    win::TObjectList outputs(true), inputs(true), connections(true);
    win::TStringList outputNames;
    const struct {
        const char16_t* device;
        bool found;
        win::Integer outputs, inputs;
    } cases[] = {
        {u"  ", false, 0, 0},
        {u"Virtual Webcam", false, 0, 0},
        {u"Virtual TV Capture", true, 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.device));
        // Leftovers are planted before each call, so the counts below prove that the lists are
        // emptied even when no crossbar is found.
        outputNames.Add("stale");
        connections.Add(new TMWCrossBarConnections);
        EXPECT_EQ(component->GetVideoCaptureDeviceCrossbar(c.device, outputs, outputNames, inputs, connections),
                  c.found);
        EXPECT_EQ(outputs.Count(), c.outputs);
        EXPECT_EQ(outputNames.Count(), c.outputs);
        EXPECT_EQ(inputs.Count(), c.inputs);
        EXPECT_EQ(connections.Count(), 0);
    }
    // These read what the last pass left in the lists, so the TV card's row has to stay last in
    // the table.
    EXPECT_EQ(outputNames.Strings(0), "Video Decoder");
    EXPECT_EQ(static_cast<TMWCrossBarInputPin*>(inputs.Items(3))->PinName, u"Audio Line");
    // The component's own graph is not touched.
    EXPECT_EQ(Graph(), nullptr);
}

}  // namespace
}  // namespace pixhaul::run_test
