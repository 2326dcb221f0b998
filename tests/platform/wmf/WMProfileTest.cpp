/*
 * Exercises the Windows Media profile manager through its COM interfaces: building a profile,
 * saving it as XML, loading it back, refusing bad documents, and listing codec formats and system
 * profiles. TwoStreamProfile builds the common input, Saved turns a profile into text, and
 * MediaTypeOf reads a stream's format back for comparison. The tests share no state, because each
 * one makes its own manager. Names, descriptions, media types and saved text are fetched in two
 * calls, the first with a null buffer to learn the size.
 */
#include "platform/wmf/WMProfile.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/wmf/WMCodecs.h"

namespace win {
namespace {

// The helpers that return a value use EXPECT, because GoogleTest's ASSERT macros return from the
// function and so compile only where it returns void.
ComPtr<IWMProfileManager> Manager() {
    ComPtr<IWMProfileManager> m;
    EXPECT_EQ(WMCreateProfileManager(m.put()), S_OK);
    return m;
}

// The length reported by SaveProfile counts the terminating zero. The buffer is therefore one unit
// longer than the document; the zero is checked and then dropped, so that results compare as plain
// strings.
WideString Saved(IWMProfileManager* m, IWMProfile* p) {
    DWORD length = 0;
    EXPECT_EQ(m->SaveProfile(p, nullptr, &length), S_OK);
    WideString text(length, u'\0');
    EXPECT_EQ(m->SaveProfile(p, text.data(), &length), S_OK);
    EXPECT_EQ(text.back(), u'\0');
    text.pop_back();
    return text;
}

// One helper serves both property types because BOOL and DWORD are both four bytes wide; only the
// type tag differs. The value is passed by address, which is why the by-value parameter v is used
// as the buffer.
void SetDword(IWMStreamConfig* s, const WCHAR* name, DWORD v, WMT_ATTR_DATATYPE t = WMT_TYPE_DWORD) {
    ComPtr<IWMPropertyVault> vault;
    ASSERT_EQ(ComPtr<IWMStreamConfig>(s).As(vault), S_OK);
    ASSERT_EQ(vault->SetProperty(name, t, reinterpret_cast<BYTE*>(&v), sizeof v), S_OK);
}

// The size covers the WM_MEDIA_TYPE structure together with the format block behind it, so a byte
// vector is used rather than a plain structure. The result is built before the buffer goes out of
// scope, and callers read it afterwards.
AmMediaType MediaTypeOf(IWMStreamConfig* s) {
    ComPtr<IWMMediaProps> props;
    EXPECT_EQ(ComPtr<IWMStreamConfig>(s).As(props), S_OK);
    DWORD size = 0;
    EXPECT_EQ(props->GetMediaType(nullptr, &size), S_OK);
    std::vector<BYTE> buffer(size);
    auto* mt = reinterpret_cast<WM_MEDIA_TYPE*>(buffer.data());
    EXPECT_EQ(props->GetMediaType(mt, &size), S_OK);
    return AmMediaType(*mt);
}

// A profile with a VBR video stream and a CBR audio stream, as the custom
// profile builder makes it.
ComPtr<IWMProfile> TwoStreamProfile(IWMProfileManager* m) {
    ComPtr<IWMProfile> p;
    EXPECT_EQ(m->CreateEmptyProfile(WMT_VER_9_0, p.put()), S_OK);
    // The angle brackets, quotes and ampersand all have a meaning in XML, so this name survives a
    // save and load only if it is escaped and unescaped correctly. The Cyrillic description does
    // the same for text outside ASCII.
    p->SetName(u"Name <with> \"marks\" & more");
    p->SetDescription(u"Описание");
    ComPtr<IWMStreamConfig> v;
    EXPECT_EQ(p->CreateNewStream(MEDIATYPE_Video, v.put()), S_OK);
    // Stream numbers 1 and 2 are relied on elsewhere: the tests look streams up by them, and the
    // refusal cases search the saved text for streamnumber="2".
    v->SetStreamNumber(1);
    v->SetStreamName(u"VideoStream1");
    v->SetConnectionName(u"VS1");
    v->SetBitrate(500000);
    v->SetBufferWindow(5000);
    AmMediaType vt = WMVideoFormatType(WMVideoCodecs()[0], WMStreamMode::VBRPeak);
    ComPtr<IWMVideoMediaProps> vp;
    EXPECT_EQ(v.As(vp), S_OK);
    EXPECT_EQ(vp->SetMediaType(&vt), S_OK);
    // The spacing is in units of 100 nanoseconds, so 30000000 is 3 seconds.
    EXPECT_EQ(vp->SetMaxKeyFrameSpacing(30000000), S_OK);
    EXPECT_EQ(vp->SetQuality(80), S_OK);
    SetDword(v.get(), g_wszVBREnabled, TRUE, WMT_TYPE_BOOL);
    // The peak of 900000 bits per second lies above the stream's bitrate of 500000, as fits a
    // peak-limited VBR stream.
    SetDword(v.get(), g_wszVBRBitrateMax, 900000);
    EXPECT_EQ(p->AddStream(v.get()), S_OK);
    ComPtr<IWMStreamConfig> a;
    EXPECT_EQ(p->CreateNewStream(MEDIATYPE_Audio, a.put()), S_OK);
    a->SetStreamNumber(2);
    a->SetStreamName(u"AudioStream1");
    a->SetConnectionName(u"AS1");
    a->SetBitrate(128000);
    AmMediaType at = WMAudioFormatType(WMAudioCodecs()[0], {44100, 2, 128000}, WMStreamMode::CBR);
    // An audio stream must not offer the video interface. The query is expected to fail, so the
    // general IWMMediaProps is used to set the audio format below.
    EXPECT_EQ(ComPtr<IWMStreamConfig>(a)->QueryInterface(IID_IWMVideoMediaProps, vp.put_void()), E_NOINTERFACE);
    ComPtr<IWMMediaProps> ap;
    EXPECT_EQ(a.As(ap), S_OK);
    EXPECT_EQ(ap->SetMediaType(&at), S_OK);
    EXPECT_EQ(p->AddStream(a.get()), S_OK);
    return p;
}

TEST(WMProfileTest, SavedDocumentLoadsBackToTheSameProfile) {
    auto m = Manager();
    auto p = TwoStreamProfile(m.get());
    const WideString text = Saved(m.get(), p.get());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], u'\xFEFF');
    EXPECT_EQ(text[1], u'<');  // the mark is in front of the document, not over it

    ComPtr<IWMProfile> loaded;
    ASSERT_EQ(m->LoadProfileByData(text.c_str(), loaded.put()), S_OK);
    // Saving the loaded profile must give the same text unit for unit, so anything lost or
    // reordered in loading shows up here. The checks below then read single values, which would
    // catch a value that is wrong in both texts.
    EXPECT_EQ(Saved(m.get(), loaded.get()), text);
    DWORD count = 0;
    loaded->GetStreamCount(&count);
    ASSERT_EQ(count, 2u);
    ComPtr<IWMStreamConfig> v, a;
    ASSERT_EQ(loaded->GetStreamByNumber(1, v.put()), S_OK);
    ASSERT_EQ(loaded->GetStreamByNumber(2, a.put()), S_OK);
    EXPECT_EQ(MediaTypeOf(v.get()), WMVideoFormatType(WMVideoCodecs()[0], WMStreamMode::VBRPeak));
    EXPECT_EQ(MediaTypeOf(a.get()), WMAudioFormatType(WMAudioCodecs()[0], {44100, 2, 128000}, WMStreamMode::CBR));
    ComPtr<IWMVideoMediaProps> vp;
    ASSERT_EQ(v.As(vp), S_OK);
    LONGLONG spacing = 0;
    DWORD quality = 0;
    vp->GetMaxKeyFrameSpacing(&spacing);
    vp->GetQuality(&quality);
    EXPECT_EQ(spacing, 30000000);
    EXPECT_EQ(quality, 80u);
    ComPtr<IWMPropertyVault> vault;
    ASSERT_EQ(v.As(vault), S_OK);
    WMT_ATTR_DATATYPE type;
    // The size goes in as the room available, four bytes, and must be set before the call.
    DWORD rmax = 0, size = sizeof rmax;
    ASSERT_EQ(vault->GetPropertyByName(g_wszVBRBitrateMax, &type, reinterpret_cast<BYTE*>(&rmax), &size), S_OK);
    EXPECT_EQ(rmax, 900000u);
    DWORD nameLength = 0;
    loaded->GetName(nullptr, &nameLength);
    WideString name(nameLength, u'\0');
    loaded->GetName(name.data(), &nameLength);
    // The fetched name still holds its terminating zero as a counted character. Going through
    // c_str() ends the comparison at that zero; comparing the strings directly would differ by one
    // in length.
    EXPECT_EQ(name.c_str(), WideString(u"Name <with> \"marks\" & more"));
}

TEST(WMProfileTest, DocumentsThatAreNoProfileAreRefused) {
    auto m = Manager();
    const WideString good = Saved(m.get(), TwoStreamProfile(m.get()).get());
    // Makes a broken copy of the good document by changing the first match of one piece of text.
    // The check that the piece was found guards the cases themselves: should the saved form
    // change, the test fails instead of loading an unaltered document.
    auto replaced = [&](std::u16string_view from, std::u16string_view to) {
        WideString t = good;
        const auto at = t.find(from);
        EXPECT_NE(at, WideString::npos) << std::string(from.begin(), from.end());
        return t.replace(at, from.size(), to);
    };
    // The first three texts are no profile at all. The others differ from a loadable document in
    // one place, so the refusal can be put down to that change.
    const WideString cases[] = {
        u"",
        u"not xml at all",
        u"<notaprofile/>",
        replaced(u"streamnumber=\"2\"", u"streamnumber=\"1\""),   // two streams numbered 1
        replaced(u"streamnumber=\"2\"", u"streamnumber=\"64\""),  // outside 1..63
        replaced(u"streamnumber=\"2\"", u"streamnumber=\"x\""),
        replaced(u"<waveformatex", u"<nothing"),
        replaced(u"bicompression=\"WMV3\"", u"bicompression=\"WMV\""),
        replaced(u"codecdata=\"\"", u"codecdata=\"ABC\""),
    };
    for (const auto& text : cases) {
        ComPtr<IWMProfile> p;
        EXPECT_EQ(m->LoadProfileByData(text.c_str(), p.put()), NS_E_INVALID_PROFILE)
            << std::string(text.begin(), text.begin() + std::min<size_t>(text.size(), 40));
        EXPECT_FALSE(p);
    }
}

TEST(WMProfileTest, StreamsAreCopiesAndRemovedByNumber) {
    auto m = Manager();
    auto p = TwoStreamProfile(m.get());
    ComPtr<IWMStreamConfig> s;
    // Index 0 is the stream with number 1: GetStream counts from zero, while the ByNumber calls
    // use the stream's own number.
    ASSERT_EQ(p->GetStream(0, s.put()), S_OK);
    s->SetBitrate(1);  // a copy: the profile keeps its own
    ComPtr<IWMStreamConfig> again;
    p->GetStream(0, again.put());
    DWORD bitrate = 0;
    again->GetBitrate(&bitrate);
    EXPECT_EQ(bitrate, 500000u);
    EXPECT_EQ(p->AddStream(s.get()), NS_E_INVALID_STREAM);  // number 1 is taken
    // The copy passed in has a bitrate of 1, unlike the profile's stream, and is still accepted:
    // removal goes by the stream number, not by object identity or equal settings.
    EXPECT_EQ(p->RemoveStream(s.get()), S_OK);
    DWORD count = 0;
    p->GetStreamCount(&count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(p->RemoveStreamByNumber(1), NS_E_INVALID_STREAM);
}

TEST(WMProfileTest, CodecsListTheirFormatsByEnumerationSetting) {
    auto m = Manager();
    ComPtr<IWMCodecInfo3> info;
    ASSERT_EQ(m.As(info), S_OK);
    // Each row gives the settings to apply, the result expected from switching VBR on, and the
    // number of formats then listed. For audio codec 0 the count goes from 12 with CBR to 6 with
    // one-pass VBR and 4 with two passes.
    const struct {
        GUID type;
        DWORD codec;
        BOOL vbr;
        DWORD passes;
        HRESULT setting;
        DWORD formats;
    } cases[] = {
        {MEDIATYPE_Audio, 0, FALSE, 1, S_OK, 12},
        {MEDIATYPE_Audio, 0, TRUE, 1, S_OK, 6},
        {MEDIATYPE_Audio, 0, TRUE, 2, S_OK, 4},
        {MEDIATYPE_Audio, 1, TRUE, 1, E_NOTIMPL, 12},  // CBR only: the setting stays off
        {MEDIATYPE_Video, 2, TRUE, 1, E_NOTIMPL, 1},
        {MEDIATYPE_Video, 0, TRUE, 2, S_OK, 1},
    };
    for (const auto& c : cases) {
        // Enumeration settings stay with the manager they were made on, so each row starts from a
        // new one; otherwise VBR set by one row would change the counts of the next.
        auto fresh = Manager();
        fresh.As(info);
        // The property call takes a pointer to non-const bytes, so the constant table values are
        // copied into locals first.
        BOOL vbr = c.vbr;
        EXPECT_EQ(info->SetCodecEnumerationSetting(c.type, c.codec, g_wszVBREnabled, WMT_TYPE_BOOL,
                                                   reinterpret_cast<BYTE*>(&vbr), sizeof vbr),
                  c.setting);
        DWORD passes = c.passes;
        info->SetCodecEnumerationSetting(c.type, c.codec, g_wszNumPasses, WMT_TYPE_DWORD,
                                         reinterpret_cast<BYTE*>(&passes), sizeof passes);
        DWORD formats = 0;
        EXPECT_EQ(info->GetCodecFormatCount(c.type, c.codec, &formats), S_OK);
        EXPECT_EQ(formats, c.formats) << c.codec << " " << c.vbr << " " << c.passes;
    }
    DWORD count = 0;
    EXPECT_EQ(info->GetCodecFormatCount(MEDIATYPE_Audio, 9, &count), NS_E_INVALID_INDEX);

    // The first CBR audio format, with its description and a WAVEFORMATEX.
    auto fresh = Manager();
    // A new manager again, so that no VBR setting from the rows above affects which format has
    // index 0.
    fresh.As(info);
    ComPtr<IWMStreamConfig> config;
    DWORD length = 0;
    // With null for both the configuration and the text, the call reports just the length needed
    // for the description.
    ASSERT_EQ(info->GetCodecFormatDesc(MEDIATYPE_Audio, 0, 0, nullptr, nullptr, &length), S_OK);
    WideString desc(length, u'\0');
    ASSERT_EQ(info->GetCodecFormatDesc(MEDIATYPE_Audio, 0, 0, config.put(), desc.data(), &length), S_OK);
    EXPECT_EQ(desc.c_str(), WideString(u"192 kbps, 44 kHz, stereo CBR"));
    AmMediaType mt = MediaTypeOf(config.get());
    const auto* wfx = mt.FormatAs<WAVEFORMATEX>();
    ASSERT_NE(wfx, nullptr);
    EXPECT_EQ(wfx->wFormatTag, WAVE_FORMAT_WMAUDIO2);
    // The format stores bytes per second: 24000 times 8 gives the 192000 bits per second named in
    // the description.
    EXPECT_EQ(wfx->nAvgBytesPerSec * 8, 192000u);
}

TEST(WMProfileTest, EverySystemProfileLoadsWithItsStreams) {
    auto m = Manager();
    DWORD count = 0;
    ASSERT_EQ(m->GetSystemProfileCount(&count), S_OK);
    ASSERT_EQ(count, 27u);
    for (const auto& e : WMSystemProfiles()) {
        ComPtr<IWMProfile> p;
        ASSERT_EQ(m->LoadProfileByID(e.id, p.put()), S_OK);
        DWORD streams = 0;
        p->GetStreamCount(&streams);
        // A bitrate of zero in the table means the profile lacks that kind of stream. An entry
        // with audio alone must give 1 stream, and one with both must give 2.
        EXPECT_EQ(streams, (e.audioBitrate ? 1u : 0u) + (e.videoBitrate ? 1u : 0u));
        ComPtr<IWMProfile> reloaded;
        // The temporary string lives until the end of the full expression, so the pointer from
        // c_str() stays valid during the load.
        EXPECT_EQ(m->LoadProfileByData(Saved(m.get(), p.get()).c_str(), reloaded.put()), S_OK);
    }
    ComPtr<IWMProfile> p;
    EXPECT_EQ(m->LoadProfileByID(GUID{}, p.put()), NS_E_PROFILE_NOT_FOUND);
}

}  // namespace
}  // namespace win
