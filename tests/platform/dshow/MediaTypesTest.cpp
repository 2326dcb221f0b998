/*
 * Checks the helpers that build, copy, compare and free media types, and the table that names
 * DirectShow result codes. Two forms of the type appear: the plain AM_MEDIA_TYPE, whose format
 * block and pUnk reference are released by hand, and AmMediaType, which owns both. The tests
 * mostly turn on ownership, that is, on who holds a block or a reference after a copy, a move or a
 * free.
 */
#include "platform/dshow/MediaTypes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/ComApi.h"
#include "platform/dshow/DShow.h"

namespace win {
namespace {

// Counts its references, to see who holds pUnk.
class Counted : public ComObject<IPersist> {
public:
    HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
    // Release returns the count that remains, so the pair reads it without changing it.
    ULONG Count() {
        AddRef();
        return Release();
    }
};

TEST(MediaTypes, CopyIsDeepAndCountsTheUnknown) {
    ComPtr<Counted> unk = MakeCom<Counted>();
    AmMediaType source = MakeVideoInfoType(MEDIASUBTYPE_RGB24, 320, 240, 24, UNITS / 30);
    source.pUnk = unk.get();
    // pUnk is a plain pointer, so the reference that source holds is taken by hand. With the one
    // in unk that makes 2.
    unk->AddRef();
    ASSERT_EQ(unk->Count(), 2u);

    AM_MEDIA_TYPE copy;
    ASSERT_EQ(CopyMediaType(&copy, &source), S_OK);
    // The copy took a reference of its own, the third.
    EXPECT_EQ(unk->Count(), 3u);
    ASSERT_NE(copy.pbFormat, nullptr);
    EXPECT_NE(copy.pbFormat, source.pbFormat);
    EXPECT_TRUE(IsEqualMediaType(copy, source));
    // Changing the copy's block leaves the source's alone.
    copy.pbFormat[0] ^= 0xFF;
    // Equality looks at the bytes of the format block and not just at its length, which is
    // unchanged here.
    EXPECT_FALSE(IsEqualMediaType(copy, source));

    FreeMediaType(copy);
    EXPECT_EQ(copy.pbFormat, nullptr);
    EXPECT_EQ(copy.cbFormat, 0u);
    EXPECT_EQ(copy.pUnk, nullptr);
    // Freeing the copy gave back its reference and nobody else's.
    EXPECT_EQ(unk->Count(), 2u);
}

TEST(MediaTypes, EmptyFormatCopiesAsNoBlockNotAnAlias) {
    BYTE stray[4] = {1, 2, 3, 4};
    AM_MEDIA_TYPE source;
    source.majortype = MEDIATYPE_Audio;
    source.cbFormat = 0;
    // If the copy kept this pointer, freeing the copy would hand an array on the stack to the
    // allocator.
    source.pbFormat = stray;  // a block of no length must not be shared
    AM_MEDIA_TYPE copy;
    ASSERT_EQ(CopyMediaType(&copy, &source), S_OK);
    EXPECT_EQ(copy.pbFormat, nullptr);
    EXPECT_EQ(copy.cbFormat, 0u);
    FreeMediaType(copy);
}

TEST(MediaTypes, CreateAndDeleteInTaskMemory) {
    AmMediaType source = MakePcmAudioType(2, 44100, 16);
    AM_MEDIA_TYPE* created = CreateMediaType(&source);
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(IsEqualMediaType(*created, source));
    // Frees the structure together with its format block, while FreeMediaType empties a structure
    // that the caller keeps. A null pointer is accepted, as the next line shows.
    DeleteMediaType(created);
    DeleteMediaType(nullptr);
    EXPECT_EQ(CreateMediaType(nullptr), nullptr);
    EXPECT_EQ(CopyMediaType(nullptr, &source), E_POINTER);
}

TEST(MediaTypes, OwningValueCopiesMovesAndAssigns) {
    AmMediaType a = MakeVideoInfoType(MEDIASUBTYPE_YUY2, 640, 480, 16, UNITS / 25);
    AmMediaType b(a);
    EXPECT_EQ(a, b);
    EXPECT_NE(a.pbFormat, b.pbFormat);
    AmMediaType c(std::move(b));
    // The move handed the block to c. Were b still pointing at it, both destructors would free it.
    EXPECT_EQ(b.pbFormat, nullptr);
    EXPECT_EQ(c, a);
    c = c;  // self-assignment keeps the block
    EXPECT_EQ(c, a);
    // A moved-from value can be assigned again. The assignment to c after it replaces a video
    // block with a shorter audio one.
    b = MakePcmAudioType(1, 8000, 8);
    c = b;
    EXPECT_EQ(c.majortype, MEDIATYPE_Audio);
    ASSERT_NE(c.FormatAs<WAVEFORMATEX>(), nullptr);
    EXPECT_EQ(c.FormatAs<WAVEFORMATEX>()->nSamplesPerSec, 8000u);
    EXPECT_EQ(c.FormatAs<VIDEOINFOHEADER>(), nullptr);  // the block is too short for one
}

TEST(MediaTypes, VideoTypesCarryTheFrameSize) {
    struct Case {
        GUID subtype;
        LONG width, height;
        WORD bits;
        DWORD compression;
        ULONG sampleSize;
    };
    const Case cases[] = {
        {MEDIASUBTYPE_RGB24, 8, 4, 24, BI_RGB, 8 * 3 * 4},
        {MEDIASUBTYPE_RGB24, 7, 3, 24, BI_RGB, 24 * 3},  // rows padded to 4 bytes
        {MEDIASUBTYPE_RGB32, 1920, -1080, 32, BI_RGB, 1920 * 4 * 1080},
        {MEDIASUBTYPE_YUY2, 640, 480, 16, MAKEFOURCC('Y', 'U', 'Y', '2'), 640 * 2 * 480},
    };
    // The image size counts padded rows: 7 pixels of 3 bytes are 21, rounded up to 24, and 3 rows
    // make 72. A negative height, which marks a picture stored from the top down, counts by its
    // absolute value, so 1920 x -1080 at 4 bytes gives 8294400.
    for (const Case& c : cases) {
        AmMediaType mt = MakeVideoInfoType(c.subtype, c.width, c.height, c.bits, UNITS / 25);
        const VIDEOINFOHEADER* vih = mt.FormatAs<VIDEOINFOHEADER>();
        ASSERT_NE(vih, nullptr);
        EXPECT_EQ(mt.formattype, FORMAT_VideoInfo);
        EXPECT_EQ(vih->bmiHeader.biCompression, c.compression);
        EXPECT_EQ(vih->bmiHeader.biSizeImage, c.sampleSize);
        EXPECT_EQ(mt.lSampleSize, c.sampleSize);
        EXPECT_EQ(vih->AvgTimePerFrame, UNITS / 25);
    }
}

TEST(MediaTypes, PartialTypesMatch) {
    const AmMediaType yuy2 = MakeVideoInfoType(MEDIASUBTYPE_YUY2, 640, 480, 16, UNITS / 25);
    AmMediaType other = MakeVideoInfoType(MEDIASUBTYPE_YUY2, 320, 240, 16, UNITS / 25);
    // Left at its defaults, this type names nothing and so matches anything. The ones below fill
    // in the major type and then the subtype, and what they leave out is not compared.
    AM_MEDIA_TYPE any;
    AM_MEDIA_TYPE video;
    video.majortype = MEDIATYPE_Video;
    AM_MEDIA_TYPE audio;
    audio.majortype = MEDIATYPE_Audio;
    AM_MEDIA_TYPE rgb;
    rgb.majortype = MEDIATYPE_Video;
    rgb.subtype = MEDIASUBTYPE_RGB24;
    struct Case {
        const AM_MEDIA_TYPE* partial;
        bool matches;
    };
    // The last two are complete types, so their format blocks count as well: yuy2 matches itself,
    // while other fails on the frame size alone.
    const Case cases[] = {{&any, true},  {&video, true}, {&audio, false},
                          {&rgb, false}, {&yuy2, true},  {&other, false}};
    for (const Case& c : cases)
        EXPECT_EQ(MatchesPartial(yuy2, *c.partial), c.matches);
    EXPECT_TRUE(IsPartiallySpecified(video));
    EXPECT_FALSE(IsPartiallySpecified(yuy2));
}

TEST(DShowCodes, NamesAndPublishedValues) {
    RegisterDShowErrorNames();
    RegisterDShowErrorNames();  // a second call changes nothing
    struct Case {
        HRESULT code;
        uint32_t value;
        const char* name;
    };
    const Case cases[] = {
        {VFW_E_INVALIDMEDIATYPE, 0x80040200, "VFW_E_INVALIDMEDIATYPE"},
        {VFW_E_NOT_CONNECTED, 0x80040209, "VFW_E_NOT_CONNECTED"},
        {VFW_E_NOT_COMMITTED, 0x80040211, "VFW_E_NOT_COMMITTED"},
        {VFW_E_TYPE_NOT_ACCEPTED, 0x8004022A, "VFW_E_TYPE_NOT_ACCEPTED"},
        {VFW_E_INVALID_MEDIA_TYPE, 0x80040248, "VFW_E_INVALID_MEDIA_TYPE"},
        {VFW_E_DVD_NO_GOUP_PGC, 0x80040289, "VFW_E_DVD_NO_GOUP_PGC"},
        {VFW_E_BAD_KEY, 0x800403F2, "VFW_E_BAD_KEY"},
        {VFW_S_NO_MORE_ITEMS, 0x00040103, "VFW_S_NO_MORE_ITEMS"},
        {VFW_S_CANT_CUE, 0x00040268, "VFW_S_CANT_CUE"},
        {S_WARN_OUTPUTRESET, 0x00009DD4, "S_WARN_OUTPUTRESET"},
        {E_NO_TIMELINE, 0x80040404, "E_NO_TIMELINE"},
    };
    for (const Case& c : cases) {
        // HRESULT is signed, and codes with the top bit set are negative, so the comparison is
        // made on the unsigned value.
        EXPECT_EQ(static_cast<uint32_t>(c.code), c.value) << c.name;
        // Finds the names because they were registered at the top of the test.
        EXPECT_EQ(HResultName(c.code), c.name);
    }
}

}  // namespace
}  // namespace win
