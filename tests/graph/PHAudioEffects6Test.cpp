// The audio-effect settings (TMWDSPFilter) and the audio-effects host
// (TMWDSP): against the maker's real audio-effects filter, and against a
// recording chain where the calls themselves or a failing filter matter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/maker/MakerFilters.h"
#include "graph/PHAudioEffects6.h"
#include "graph/PHClasses6_AudioEffectsHost.h"
#include "tests/graph/PHClasses6_WrappersTestSupport.h"

namespace pixhaul {
namespace {

using win::ComPtr;
using win::HRESULT;
using win::S_OK;
using wrapper_test::NewGraph;
using T = TDCFilterType;

// The maker's filter, made as the host makes it, and its chain.
struct RealFilter {
    RealFilter() {
        filters::RegisterMakerFilters();
        graph = NewGraph();
        host.Init(graph.get());
        host.InitIntf();
    }
    win::ComPtr<win::IFilterGraph2> graph;
    TMWDSP host;
};

// A new entry of a kind, attached to a chain and made live.
std::unique_ptr<TMWDSPFilter> LiveEntry(TMWDSP& host, T kind) {
    auto e = std::make_unique<TMWDSPFilter>();
    e->Type_ = kind;
    e->SetChain(host.DSPIntf);
    e->Init();
    return e;
}

// A chain that records its calls and hands out effects of a real filter's
// chain, or a chorus and a reverb of its own whose records are kept as
// given (no ranges) and whose reads can fail.
// Thread contract: the test's thread.
struct RecordingChain : win::ComObject<IDCDSPFilterInterface> {
    struct Chorus : win::ComObject<IDCDMOChorus> {
        HRESULT SetAllParameters(const win::DSFXChorus* p) override {
            ++writes;
            record = *p;
            return S_OK;
        }
        HRESULT GetAllParameters(win::DSFXChorus* p) override {
            if (failReads) return win::E_FAIL;
            *p = record;
            return S_OK;
        }
        HRESULT get_Enabled(win::BOOL* v) override { return *v = on, S_OK; }
        HRESULT set_Enabled(win::BOOL v) override { return on = v, S_OK; }
        win::DSFXChorus record{};
        bool failReads = false;
        int writes = 0;
        win::BOOL on = 0;
    };
    struct Reverb : win::ComObject<IDCDMOI3DL2Reverb> {
        HRESULT SetAllParameters(const win::DSFXI3DL2Reverb*) override { return S_OK; }
        HRESULT GetAllParameters(win::DSFXI3DL2Reverb* p) override { return *p = {}, S_OK; }
        HRESULT SetPreset(win::DWORD v) override { return presets.push_back(v), preset = v, S_OK; }
        HRESULT GetPreset(win::DWORD* v) override { return *v = preset, S_OK; }
        HRESULT SetQuality(win::LONG) override { return S_OK; }
        HRESULT GetQuality(win::LONG* v) override { return *v = 0, S_OK; }
        HRESULT get_Enabled(win::BOOL* v) override { return *v = 0, S_OK; }
        HRESULT set_Enabled(win::BOOL) override { return S_OK; }
        std::vector<win::DWORD> presets;
        win::DWORD preset = 0;
    };

    explicit RecordingChain(ComPtr<IDCDSPFilterInterface> inner) : real(std::move(inner)) {}

    HRESULT GetFilterCount(int32_t* Count) override {
        calls.push_back("count");
        return real->GetFilterCount(Count);
    }
    HRESULT AddFilter(int32_t Position, int32_t Kind) override {
        calls.push_back("add " + std::to_string(Position) + " " + std::to_string(Kind));
        if (failAdds) return win::E_FAIL;
        return real->AddFilter(Position, Kind);
    }
    HRESULT RemoveAllFilters() override {
        calls.push_back("remove all");
        return real->RemoveAllFilters();
    }
    HRESULT GetFilterInterface(int32_t Index, win::IUnknown** Effect) override {
        calls.push_back("get " + std::to_string(Index));
        ComPtr<win::IUnknown> own;
        HRESULT hr = real->GetFilterInterface(Index, own.put());
        if (win::FAILED(hr)) return hr;
        if (own.As<IDCDMOChorus>()) return chorus.get()->QueryInterface(win::IID_IUnknown, reinterpret_cast<void**>(Effect));
        if (own.As<IDCDMOI3DL2Reverb>()) return reverb.get()->QueryInterface(win::IID_IUnknown, reinterpret_cast<void**>(Effect));
        *Effect = own.Detach();
        return S_OK;
    }
    HRESULT SetBypassFrom(int32_t Index) override {
        calls.push_back("bypass " + std::to_string(Index));
        return real->SetBypassFrom(Index);
    }

    ComPtr<IDCDSPFilterInterface> real;
    ComPtr<Chorus> chorus = win::MakeCom<Chorus>();
    ComPtr<Reverb> reverb = win::MakeCom<Reverb>();
    std::vector<std::string> calls;
    bool failAdds = false;
};

struct RecordingTime : win::ComObject<IMWAudioEffectTime> {
    HRESULT SetEffectTime(int32_t Index, int64_t Start, int64_t Stop) override {
        sent.push_back({Index, Start, Stop});
        return S_OK;
    }
    struct Sent {
        int32_t index;
        int64_t start, stop;
        bool operator==(const Sent&) const = default;
    };
    std::vector<Sent> sent;
};

// ---- TMWDSPFilter ------------------------------------------------------------------

TEST(TMWDSPFilter, StoresWhileDetachedAndReadsTheFilterWhenLive) {
    TMWDSPFilter e;
    e.Type_ = T::ftAmplify;
    e.set_Amplify_Volume(50);
    e.Init();  // no chain: nothing
    EXPECT_FALSE(e.Live());
    EXPECT_EQ(e.Amplify_Volume(), 0);  // a getter never returns the stored value
    RealFilter f;
    e.SetChain(f.host.DSPIntf);
    e.Init();
    EXPECT_TRUE(e.Live());
    EXPECT_EQ(e.Amplify_Volume(), 100);  // the filter's own until Apply
    e.Apply();
    EXPECT_EQ(e.Amplify_Volume(), 50);
    e.Clear();
    EXPECT_FALSE(e.Live());
    EXPECT_EQ(e.Amplify_Volume(), 0);
}

TEST(TMWDSPFilter, InitAddsTheEffectAndSwitchesItAsAdded) {
    RealFilter f;
    for (bool on : {true, false}) {
        auto e = std::make_unique<TMWDSPFilter>();
        e->Type_ = T::ftEqualizer;
        e->EnabledDefault = on;
        e->SetChain(f.host.DSPIntf);
        e->Init();
        ASSERT_TRUE(e->FEqualizer);
        EXPECT_EQ(e->Enabled(), on);
        e->set_Enabled(!on);
        EXPECT_EQ(e->Enabled(), !on);
    }
    // ftNone still adds effect 0 and stays attached, not live.
    auto none = LiveEntry(f.host, T::ftNone);
    EXPECT_FALSE(none->Live());
    int32_t count = 0;
    f.host.DSPIntf->GetFilterCount(&count);
    EXPECT_EQ(count, 3);
}

TEST(TMWDSPFilter, EqualizerPresetsSendTheirGainsByExactName) {
    RealFilter f;
    auto e = LiveEntry(f.host, T::ftEqualizer);
    e->Channel = 1;
    e->set_Equalizer_Preset(u"rock");  // not the name: nothing is sent
    for (int band = 0; band < 10; ++band) EXPECT_EQ(e->Equalizer_Band_Get(static_cast<win::Cardinal>(band)), 0);
    e->set_Equalizer_Preset(u"Rock");
    const int rock[] = {-40, -30, 30, 40, 20, -20, -40, -40, -40, -40};
    for (int band = 0; band < 10; ++band) EXPECT_EQ(e->Equalizer_Band_Get(static_cast<win::Cardinal>(band)), rock[band]);
    e->Channel = 0;
    EXPECT_EQ(e->Equalizer_Band_Get(0), 0);  // channel 1 only
    // A band set by hand is replaced by the stored preset at the next Apply.
    e->Channel = 1;
    e->Equalizer_Band_Set(3, -5);
    EXPECT_EQ(e->Equalizer_Band_Get(3), -5);
    e->Apply();
    EXPECT_EQ(e->Equalizer_Band_Get(3), 40);
    // Band indexes past 9 send and read nothing.
    e->Equalizer_Band_Set(10, 7);
    EXPECT_EQ(e->Equalizer_Band_Get(10), 0);
    // The tables.
    EXPECT_EQ(EQPresetNames[18], u"Techno");
    EXPECT_EQ(EQPreset[4][0], -50);
    EXPECT_EQ(ReverbPresetNames[30], u"None");
}

TEST(TMWDSPFilter, DirectSoundSettingsChangeOneMemberOfTheRecord) {
    RealFilter f;
    RecordingChain* chain = nullptr;
    ComPtr<RecordingChain> owned = win::MakeCom<RecordingChain>(f.host.DSPIntf);
    chain = owned.get();
    TMWDSPFilter e;
    e.Type_ = T::ftDMOChorus;
    e.set_DS_Chorus_Feedback(20);
    e.set_DS_Chorus_Frequency(3);
    e.set_DS_Chorus_Phase((int64_t{1} << 32) + 5);
    e.set_DS_Chorus_Waveform_Triangle(true);
    e.SetChain(ComPtr<IDCDSPFilterInterface>(owned.get()));
    e.Init();
    e.Apply();
    EXPECT_EQ(chain->chorus->record.fFeedback, 20);
    EXPECT_EQ(chain->chorus->record.fFrequency, 3);
    EXPECT_EQ(chain->chorus->record.lPhase, 5);
    EXPECT_EQ(chain->chorus->record.lWaveform, 0);
    EXPECT_EQ(e.DS_Chorus_Phase(), 5);
    chain->chorus->record.lPhase = -1;
    EXPECT_EQ(e.DS_Chorus_Phase(), -1);  // sign-extended
    EXPECT_TRUE(e.DS_Chorus_Waveform_Triangle());
    // A record that cannot be read is not written over with zeros.
    const int writes = chain->chorus->writes;
    chain->chorus->failReads = true;
    e.set_DS_Chorus_Depth(70);
    EXPECT_EQ(chain->chorus->writes, writes);
    EXPECT_EQ(e.DS_Chorus_Depth(), 0);
}

TEST(TMWDSPFilter, ReverbPresetsGoByNumber) {
    RealFilter f;
    ComPtr<RecordingChain> chain = win::MakeCom<RecordingChain>(f.host.DSPIntf);
    TMWDSPFilter e;
    e.Type_ = T::ftDMOI3DL2Reverb;
    e.SetChain(ComPtr<IDCDSPFilterInterface>(chain.get()));
    e.Init();
    e.set_DS_Reverb_Preset(u"Alley");
    e.set_DS_Reverb_Preset(u"None");
    e.set_DS_Reverb_Preset(u"none");  // no such name: nothing
    EXPECT_EQ(chain->reverb->presets, (std::vector<win::DWORD>{0, 30}));
    EXPECT_EQ(e.DS_Reverb_Preset(), u"None");
    chain->reverb->preset = 31;
    EXPECT_EQ(e.DS_Reverb_Preset(), u"");
}

TEST(TMWDSPFilter, AFailedAddLeavesNoInterfaceOfAnEarlierEffect) {
    RealFilter f;
    ComPtr<RecordingChain> chain = win::MakeCom<RecordingChain>(f.host.DSPIntf);
    TMWDSPFilter e;
    e.Type_ = T::ftAmplify;
    e.SetChain(ComPtr<IDCDSPFilterInterface>(chain.get()));
    e.Init();
    ASSERT_TRUE(e.FAmplify);
    chain->failAdds = true;
    e.Type_ = T::ftTempo;
    e.Init();
    EXPECT_FALSE(e.FAmplify);
    EXPECT_FALSE(e.FTempo);
    EXPECT_EQ(chain->calls.back(), "add -1 17");  // nothing asked after the failed add
}

TEST(TMWDSPFilter, SettingsReachOnlyTheirOwnEffect) {
    RealFilter f;
    auto pitch = LiveEntry(f.host, T::ftPitchScale);
    pitch->set_PitchScale_Separate(true);
    EXPECT_TRUE(pitch->PitchScale_Separate());
    pitch->set_Amplify_Volume(70);  // another kind's setting: stored only
    EXPECT_EQ(pitch->Amplify_Volume(), 0);
    pitch->set_Compressor_Ratio(4);  // no kind has it
    EXPECT_EQ(pitch->Compressor_Ratio(), 0);
    auto echo = LiveEntry(f.host, T::ftEchoDelay);
    echo->set_EchoDelay_Delay(500);
    echo->set_EchoDelay_NumDelays(2);
    echo->set_EchoDelay_KillMain(true);
    EXPECT_EQ(echo->EchoDelay_Delay(), 500u);
    EXPECT_EQ(echo->EchoDelay_NumDelays(), 2);
    EXPECT_TRUE(echo->EchoDelay_KillMain());
}

// ---- TMWDSP --------------------------------------------------------------------------

TEST(TMWDSP, InitIntfAddsEveryEntryInListOrder) {
    RealFilter f;
    ComPtr<RecordingChain> chain = win::MakeCom<RecordingChain>(f.host.DSPIntf);
    TMWDSP host;
    for (T kind : {T::ftAmplify, T::ftEqualizer, T::ftTempo}) {
        auto e = std::make_unique<TMWDSPFilter>();
        e->Type_ = kind;
        host.Filters_Add(std::move(e));
    }
    // The host takes its interfaces from its filter: hand it the recorder.
    host.DSPIntf = ComPtr<IDCDSPFilterInterface>(chain.get());
    host.Filters_Fill();
    const std::vector<std::string> attached(chain->calls.begin(), chain->calls.begin() + 12);
    EXPECT_EQ(attached, (std::vector<std::string>{"add -1 1", "count", "get 0", "count", "add -1 7", "count", "get 1",
                                                  "count", "add -1 17", "count", "get 2", "count"}));
    EXPECT_TRUE(host.Filters_Get(0)->FAmplify && host.Filters_Get(1)->FEqualizer && host.Filters_Get(2)->FTempo);
}

TEST(TMWDSP, InitIntfPreparesANewFilterAndReportsMissingInterfaces) {
    filters::RegisterMakerFilters();
    auto graph = NewGraph();
    TMWDSP host;
    std::vector<win::WideString> errors;
    host.OnError = [&](const win::WideString& text) { errors.push_back(text); };
    ASSERT_TRUE(host.Init(graph.get()));
    ASSERT_TRUE(host.InitIntf());
    EXPECT_TRUE(host.IntfAvailable && host.DSPIntf && host.TimeIntf);
    EXPECT_TRUE(errors.empty());
    TMWDSP filterless;
    filterless.OnError = host.OnError;
    EXPECT_FALSE(filterless.InitIntf());
    EXPECT_EQ(errors, (std::vector<win::WideString>{u"Unable to query DCDSPFilter interface.",
                                                    u"Unable to query IMWAudioEffectTime interface."}));
    EXPECT_EQ(host.PresetNames().size(), 19u);
}

TEST(TMWDSP, SendsTimeWindowsInHundredNanoseconds) {
    RealFilter f;
    ComPtr<RecordingTime> time = win::MakeCom<RecordingTime>();
    f.host.TimeIntf = ComPtr<IMWAudioEffectTime>(time.get());
    for (int i = 0; i < 3; ++i) {
        auto e = std::make_unique<TMWDSPFilter>();
        e->Type_ = T::ftAmplify;
        f.host.Filters_Add(std::move(e));
    }
    EXPECT_TRUE(f.host.Filters_SetTime(0, 1000, 5000));
    EXPECT_TRUE(f.host.Filters_SetTime(1, 0, 5000));
    EXPECT_TRUE(f.host.Filters_SetTime(2, 300000, 600000));
    EXPECT_FALSE(f.host.Filters_SetTime(3, 1, 2));
    using S = RecordingTime::Sent;
    EXPECT_EQ(time->sent, (std::vector<S>{{0, 10'000'000, 50'000'000}, {1, -1, -1}, {2, 3'000'000'000, 6'000'000'000}}));
}

// After a delete during a run, the entries that follow still address their
// own effects in the running chain.
TEST(TMWDSP, KeepsChainPlacesInStepAfterADeleteDuringARun) {
    RealFilter f;
    ComPtr<RecordingTime> time = win::MakeCom<RecordingTime>();
    f.host.TimeIntf = ComPtr<IMWAudioEffectTime>(time.get());
    for (T kind : {T::ftAmplify, T::ftEchoDelay, T::ftTempo}) {
        auto e = std::make_unique<TMWDSPFilter>();
        e->Type_ = kind;
        f.host.Filters_Add(std::move(e));
    }
    f.host.Filters_Delete(0);
    ASSERT_EQ(f.host.Filters_Count(), 2);
    EXPECT_EQ(f.host.Filters_Get(0)->Type_, T::ftEchoDelay);
    time->sent.clear();
    f.host.Filters_SetTime(1, 1000, 2000);
    ASSERT_EQ(time->sent.size(), 1u);
    EXPECT_EQ(time->sent[0].index, 2);  // the tempo's place in the running chain
    // An entry added now goes after the deleted entry's effect, too.
    auto e = std::make_unique<TMWDSPFilter>();
    e->Type_ = T::ftLowPass;
    f.host.Filters_Add(std::move(e));
    f.host.Filters_SetTime(2, 1000, 2000);
    EXPECT_EQ(time->sent.back().index, 3);
}

// At the end of a run only the interfaces go; the next filter gets every
// effect and setting again.
TEST(TMWDSP, ClearIntfKeepsTheEntriesForTheNextRun) {
    TMWDSP host;
    auto e = std::make_unique<TMWDSPFilter>();
    e->Type_ = T::ftAmplify;
    e->set_Amplify_Volume(30);
    host.Filters_Add(std::move(e));
    filters::RegisterMakerFilters();
    for (int run = 0; run < 2; ++run) {
        auto graph = NewGraph();
        ASSERT_TRUE(host.Init(graph.get()));
        ASSERT_TRUE(host.InitIntf());
        host.Filters_Fill();
        int32_t count = 0;
        host.DSPIntf->GetFilterCount(&count);
        EXPECT_EQ(count, 1) << run;
        EXPECT_EQ(host.Filters_Get(0)->Amplify_Volume(), 30) << run;
        host.ClearIntf();
        EXPECT_FALSE(host.IntfAvailable);
        EXPECT_FALSE(host.Filter);
        EXPECT_EQ(host.Filters_Count(), 1);
        // The entry let go of the old filter's effect and chain.
        EXPECT_FALSE(host.Filters_Get(0)->FAmplify);
        EXPECT_FALSE(host.Filters_Get(0)->Chain());
    }
    host.Clear();
    EXPECT_EQ(host.Filters_Count(), 0);
}

}  // namespace
}  // namespace pixhaul
