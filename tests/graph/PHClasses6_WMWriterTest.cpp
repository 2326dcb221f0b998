/*
 * Runs TDSWMVEncoder through its ways of getting a Windows Media profile: a named text in a list,
 * a version 8 system profile, an external file, and custom settings. The fixture adds a writer to
 * a filter graph and points it at one-entry lists; a test then sets the mode and names, calls
 * ApplyParams, and checks two results. One is the stream types read back from the configured
 * filter, the other the texts that arrived through OnError. Init has to come before ApplyParams,
 * and no test starts the graph.
 */
#include "graph/PHClasses6_WMWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/WinString.h"
#include "platform/wmf/AsfWriter.h"
#include "platform/wmf/WMProfile.h"
#include "tests/graph/PHClasses6_WrappersTestSupport.h"

namespace pixhaul {
namespace {

// A profile document with an audio and a video stream, and with a second
// audio stream (as a hand-written profile file may have) when asked.
win::WideString ProfileText(bool secondAudio) {
    win::ComPtr<win::IWMProfileManager> m;
    win::WMCreateProfileManager(m.put());
    win::ComPtr<win::IWMProfile> p;
    m->LoadProfileByID(win::WMSystemProfiles()[10].id, p.put());  // audio 1, video 2
    win::ComPtr<win::IWMStreamConfig> audio;
    p->GetStreamByNumber(1, audio.put());
    // Numbers 1 and 2 are taken in this profile, so the added audio stream gets 3.
    audio->SetStreamNumber(3);
    if (secondAudio) p->AddStream(audio.get());
    win::DWORD length = 0;
    // With a null buffer the call only reports the length, terminator included; the second call
    // fills a buffer of that length.
    m->SaveProfile(p.get(), nullptr, &length);
    win::WideString text(length, u'\0');
    m->SaveProfile(p.get(), text.data(), &length);
    // Drops the terminator, so size() counts the document's characters alone and the external file
    // test can write the text without one.
    text.pop_back();
    return text;
}

class WMWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        names.Add(u"Only");
        texts.Add(ProfileText(true));
        // Not deleted here: a TObjectList owns its items by default.
        auto* v8 = new TDSWMV8Profile;
        v8->Name = u"Eight";
        v8->ProfileID = win::WMSystemProfiles()[15].id;  // audio only
        v8Profiles.Add(v8);
        writer.OnError = [this](const win::WideString& text) { errors.push_back(win::WideToUtf8(text)); };
        writer.InternalProfileNames = &names;
        writer.InternalProfiles = &texts;
        writer.V8Profiles = &v8Profiles;
        writer.CustomProfile = &custom;
        writer.FileName = u"/tmp/never-written.wmv";
        // A fatal failure in SetUp keeps the test body from running with a writer that has no
        // filter.
        ASSERT_TRUE(writer.Init(graph.get()));
    }

    // The streams the writer was configured with (types, in order); empty
    // when it was not configured.
    std::vector<win::GUID> ConfiguredStreams() {
        // Asks the filter itself, not the encoder's fields, so the answer shows what ApplyParams
        // really handed over.
        win::ComPtr<win::IConfigAsfWriter> config;
        writer.QueryInterface(win::IID_IConfigAsfWriter, config.put_void());
        win::ComPtr<win::IWMProfile> profile;
        std::vector<win::GUID> types;
        if (!config || win::FAILED(config->GetCurrentProfile(profile.put()))) return types;
        win::DWORD count = 0;
        profile->GetStreamCount(&count);
        for (win::DWORD i = 0; i < count; ++i) {
            win::ComPtr<win::IWMStreamConfig> s;
            profile->GetStream(i, s.put());
            win::GUID type{};
            s->GetStreamType(&type);
            types.push_back(type);
        }
        return types;
    }

    win::ComPtr<win::IFilterGraph2> graph = wrapper_test::NewGraph();
    TMWWideStringList names, texts;
    win::TObjectList v8Profiles;
    TMWWMVCustomProfile custom;
    // Declared after the graph, the lists and the custom settings it points to, so it is destroyed
    // before them.
    TDSWMVEncoder writer;
    std::vector<std::string> errors;
};

TEST_F(WMWriterTest, EachModeLoadsItsProfileAndDisabledMediaLoseAllTheirStreams) {
    using win::MEDIATYPE_Audio;
    using win::MEDIATYPE_Video;
    // A null error means that no message may come. "Unable to load" stands for a profile that was
    // found but refused: with video removed, two audio streams remain, one too many. "Not loaded"
    // stands for a profile that was never found. The version 8 profile has audio only, so enabling
    // video adds nothing to it.
    const struct {
        const char* what;
        TMWWMVMode mode;
        const char16_t* name;
        bool audio, video;
        std::vector<win::GUID> streams;
        const char* error;
    } cases[] = {
        // The writer takes one stream a medium.
        {"internal, name in another case", TMWWMVMode::MW_WM_InternalProfile, u"ONLY", true, true, {},
         "Unable to load WM profile."},
        {"both audio streams removed", TMWWMVMode::MW_WM_InternalProfile, u"Only", false, true, {MEDIATYPE_Video},
         nullptr},
        {"video removed", TMWWMVMode::MW_WM_InternalProfile, u"Only", true, false, {},
         "Unable to load WM profile."},
        {"unknown internal name", TMWWMVMode::MW_WM_InternalProfile, u"Other", true, true, {}, "WM profile not loaded."},
        {"version 8 by exact name", TMWWMVMode::MW_WM_V8_SystemProfile, u"  Eight ", true, true, {MEDIATYPE_Audio},
         nullptr},
        {"version 8, blank name", TMWWMVMode::MW_WM_V8_SystemProfile, u"   ", true, true, {}, "WM profile not loaded."},
        {"external file missing", TMWWMVMode::MW_WM_ExternalProfile, u"/nonexistent/profile.prx", true, true, {},
         "WM profile not loaded."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new encoder for each case, so that no profile from an earlier case can pass for this
        // one's result.
        TDSWMVEncoder fresh;
        fresh.OnError = writer.OnError;
        fresh.InternalProfileNames = &names;
        fresh.InternalProfiles = &texts;
        fresh.V8Profiles = &v8Profiles;
        fresh.FileName = u"/tmp/never-written.wmv";
        ASSERT_TRUE(fresh.Init(graph.get()));
        errors.clear();
        fresh.Mode = c.mode;
        // The same name goes into all three fields; the mode decides which one counts.
        fresh.InternalProfileName = c.name;
        fresh.V8ProfileName = c.name;
        fresh.ExternalProfileFileName = c.name;
        fresh.Audio_Enabled = c.audio;
        fresh.Video_Enabled = c.video;
        fresh.ApplyParams(graph.get());
        // ConfiguredStreams reads through the fixture's writer, so the fresh filter is lent to it
        // and swapped back before the graph removes it.
        std::swap(writer.Filter, fresh.Filter);
        EXPECT_EQ(ConfiguredStreams(), c.streams);
        std::swap(writer.Filter, fresh.Filter);
        if (c.error) {
            // Comparing the whole vector also catches a second message.
            EXPECT_EQ(errors, std::vector<std::string>{c.error});
        } else {
            EXPECT_TRUE(errors.empty());
        }
        graph->RemoveFilter(fresh.Filter.get());
    }
}

TEST_F(WMWriterTest, AnExternalFileIsReadAsUtf16OfItsOwnLength) {
    // A file of the saved text with no terminator, and an odd last byte.
    const win::WideString text = u"\xFEFF" + ProfileText(false);
    const std::string path = ::testing::TempDir() + "/external.prx";
    {
        // The inner block closes the file, so its bytes are on disk before ApplyParams opens it.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size() * 2));
        // Half a UTF-16 unit, which must not reach the profile parser.
        out.put('\x20');
    }
    writer.Mode = TMWWMVMode::MW_WM_ExternalProfile;
    writer.ExternalProfileFileName = win::Utf8ToWide(path);
    writer.Audio_Enabled = writer.Video_Enabled = true;
    writer.ApplyParams(graph.get());
    EXPECT_TRUE(errors.empty());
    // One audio and one video stream: the text was built without the second audio stream.
    EXPECT_EQ(ConfiguredStreams().size(), 2u);
    std::remove(path.c_str());
}

TEST_F(WMWriterTest, AFailedCustomBuildIsReportedAndLoadsNothing) {
    writer.Mode = TMWWMVMode::MW_WM_CustomSettings;
    writer.Custom_Video_StreamPresent = true;
    writer.Custom_Video_Codec = u"No such codec";
    writer.Video_Enabled = true;
    writer.ApplyParams(graph.get());
    // Order matters: the failed build reports first, then the load step reports that it got no
    // profile.
    EXPECT_EQ(errors, (std::vector<std::string>{"Unable to build WM profile.", "WM profile not loaded."}));
    EXPECT_TRUE(ConfiguredStreams().empty());
}

}  // namespace
}  // namespace pixhaul
