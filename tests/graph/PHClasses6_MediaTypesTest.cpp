/*
 * Pins down how media type records are wrapped, compared, streamed, described and listed. Small
 * helpers build video and audio records, and the tests wrap them in TMWMediaType or hand them to
 * the free routines and compare the outcome with fixed values. Ownership is checked through a
 * counted object placed in pUnk: copying a record adds a reference and freeing it takes one away,
 * so a leak or a double release shows up as a wrong count. The list tests feed TMWEnumMediaType
 * from a fake enumerator, directly or through a fake pin, and from WAV files written to a
 * temporary directory. That last group needs the media detector class registered before a list is
 * filled.
 */
#include "graph/PHClasses6_MediaTypes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "graph/PHClasses6.h"
#include "graph/PHClasses6_WideStrings.h"
#include "platform/com/ComApi.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/MediaDet.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/Uuids.h"
#include "platform/vcl/Streams.h"
#include "platform/vcl/SysUtils.h"

namespace pixhaul {
namespace {

using win::AM_MEDIA_TYPE;
using win::AmMediaType;
using win::BYTE;
using win::GUID;
using win::HRESULT;
using win::ULONG;

// An object whose references the tests count: it stands in the pUnk field.
class Counted : public win::ComObject<win::IUnknown> {
public:
    // Release returns the count that is left, so the AddRef and Release pair reads the number of
    // references without changing it.
    ULONG Count() {
        AddRef();
        return Release();
    }
};

// Builds the type with its VIDEOINFOHEADER block first and then patches biCompression in place.
// The cast relies on MakeVideoInfoType laying out the block as that structure.
AmMediaType VideoType(const GUID& subtype, win::LONG width, win::LONG height, win::WORD bits,
                      win::DWORD compression) {
    AmMediaType mt = win::MakeVideoInfoType(subtype, width, height, bits, 333333);
    reinterpret_cast<win::VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biCompression = compression;
    return mt;
}

// Overwrites the format tag alone, so rate, bits and channels keep their PCM values and the
// subtype stays the one MakePcmAudioType chose. That gives descriptions with an odd tag but
// readable numbers.
AmMediaType WaveType(win::WORD tag, win::DWORD rate, win::WORD bits, win::WORD channels) {
    AmMediaType mt = win::MakePcmAudioType(channels, rate, bits);
    reinterpret_cast<win::WAVEFORMATEX*>(mt.pbFormat)->wFormatTag = tag;
    return mt;
}

// A type with the given format type and block.
AmMediaType TypeWithBlock(const GUID& major, const GUID& sub, const GUID& format, const void* block,
                          ULONG size) {
    AmMediaType mt;
    mt.majortype = major;
    mt.subtype = sub;
    mt.formattype = format;
    // Size 0 skips SetFormat, which lets callers pass nullptr and 0 for a type that has a format
    // type but no block.
    if (size != 0) mt.SetFormat(block, size);
    return mt;
}

std::string Utf8(const win::WideString& s) {
    return std::string(s.begin(), s.end());  // the texts under test are ASCII
}

// ---- TMWMediaType ------------------------------------------------------------------

TEST(TMWMediaType, NewTypeIsFixedSizeOfOneAndNotValid) {
    TMWMediaType mt;
    EXPECT_FALSE(mt.IsValid());
    EXPECT_TRUE(mt.IsPartiallySpecified());
    EXPECT_TRUE(mt.IsFixedSize());
    // True is stored as -1, not 1, so the raw field is checked as well as the accessor.
    EXPECT_EQ(mt.AMMediaType()->bFixedSizeSamples, -1);
    EXPECT_EQ(mt.GetSampleSize(), 1u);
    EXPECT_FALSE(mt.IsTemporalCompressed());
    EXPECT_EQ(mt.format(), nullptr);
    EXPECT_EQ(mt.FormatLength(), 0u);

    // A major type is enough for IsValid, but the type counts as partially specified until a
    // format type is set too.
    TMWMediaType video(win::MEDIATYPE_Video);
    EXPECT_TRUE(video.IsValid());
    EXPECT_TRUE(video.IsPartiallySpecified());  // no format type yet
    video.SetFormatType(win::FORMAT_VideoInfo);
    EXPECT_FALSE(video.IsPartiallySpecified());
}

TEST(TMWMediaType, SampleSizeAndCompressionFlags) {
    TMWMediaType mt;
    // SetSampleSize also switches the fixed-size flag: 0 turns it off and a non-zero size turns it
    // on again.
    mt.SetSampleSize(0);
    EXPECT_FALSE(mt.IsFixedSize());
    EXPECT_EQ(mt.GetSampleSize(), 0u);
    mt.SetSampleSize(614400);
    EXPECT_TRUE(mt.IsFixedSize());
    EXPECT_EQ(mt.GetSampleSize(), 614400u);
    mt.SetVariableSize();
    EXPECT_EQ(mt.GetSampleSize(), 0u);  // the stored size is not reported for variable-size samples

    mt.SetTemporalCompression(true);
    EXPECT_TRUE(mt.IsTemporalCompressed());
    EXPECT_EQ(mt.AMMediaType()->bTemporalCompression, -1);
    mt.SetTemporalCompression(false);
    EXPECT_FALSE(mt.IsTemporalCompressed());
}

TEST(TMWMediaType, CopiesOwnTheirBlockAndReference) {
    auto unk = win::MakeCom<Counted>();
    AmMediaType source = VideoType(win::MEDIASUBTYPE_RGB24, 320, 240, 24, win::BI_RGB);
    // The record needs a reference of its own, because an AmMediaType releases pUnk when it is
    // destroyed. The base count is taken after this, so it already includes that reference.
    source.pUnk = unk.get();
    source.pUnk->AddRef();
    const ULONG base = unk->Count();
    {
        TMWMediaType a(static_cast<const AM_MEDIA_TYPE*>(&source));
        TMWMediaType b(a);
        // One reference for a and one for b: constructing from a record and copying a wrapper both
        // call AddRef on pUnk.
        EXPECT_EQ(unk->Count(), base + 2);
        // Three different block addresses with the same bytes show that the block is duplicated at
        // both steps. A shared block would be freed more than once.
        EXPECT_NE(a.format(), source.pbFormat);
        EXPECT_NE(b.format(), a.format());
        ASSERT_EQ(b.FormatLength(), source.cbFormat);
        EXPECT_EQ(std::memcmp(b.format(), source.pbFormat, source.cbFormat), 0);
        EXPECT_EQ(b.GetSubType(), win::MEDIASUBTYPE_RGB24);
    }
    // Both wrappers are gone here, so their destructors have given back exactly the two references
    // they took.
    EXPECT_EQ(unk->Count(), base);
}

TEST(TMWMediaType, CopyOfATypeWithoutBlockGetsNoPointer) {
    // cbFormat 0 with a stray pointer: the copy must not share it.
    BYTE stray[4] = {1, 2, 3, 4};
    // A plain AM_MEDIA_TYPE owns nothing, so pbFormat may point at an array on the stack.
    AM_MEDIA_TYPE source;
    source.majortype = win::MEDIATYPE_Audio;
    source.pbFormat = stray;
    TMWMediaType copy(&source);
    EXPECT_EQ(copy.format(), nullptr);
    EXPECT_EQ(copy.FormatLength(), 0u);
    EXPECT_EQ(copy.GetMajorType(), win::MEDIATYPE_Audio);
}

TEST(TMWMediaType, PreconditionFailuresRaiseAssertions) {
    AM_MEDIA_TYPE noBlock;
    noBlock.cbFormat = 88;  // set, with no block behind it
    TMWMediaType mt;
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    // Each entry breaks one precondition: a nil record, a length without a block, or a zero
    // length. The last four act on the same mt, so the check after the loop also shows that none
    // of them left a block behind.
    const Case cases[] = {
        {"nil record", [] { TMWMediaType bad(static_cast<const AM_MEDIA_TYPE*>(nullptr)); }},
        {"cbFormat without block", [&] { TMWMediaType bad(&noBlock); }},
        {"Read of cbFormat without block", [&] { mt.Read(&noBlock); }},
        {"AllocFormatBuffer(0)", [&] { mt.AllocFormatBuffer(0); }},
        {"ReallocFormatBuffer(0)", [&] { mt.ReallocFormatBuffer(0); }},
        {"SetFormat of 0 bytes", [&] { mt.SetFormat("x", 0); }},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            // Reaching this point means the call returned normally. Without the explicit failure a
            // missing assertion would pass unnoticed.
            ADD_FAILURE() << c.what << ": nothing raised";
        } catch (const EAssertionFailed& e) {
            EXPECT_STREQ(e.what(), "Assertion failure (PHClasses6)") << c.what;
        }
    }
    EXPECT_EQ(mt.format(), nullptr);  // the failed calls changed nothing
}

TEST(TMWMediaType, AssignAndRead) {
    AmMediaType yuy2 = VideoType(win::MEDIASUBTYPE_YUY2, 640, 480, 16, win::MAKEFOURCC('Y', 'U', 'Y', '2'));
    TMWMediaType source(static_cast<const AM_MEDIA_TYPE*>(&yuy2));
    TMWMediaType target;
    // Equal content at different addresses is the proof of a deep copy: the target gets its own
    // block.
    target.Assign(&source);
    EXPECT_TRUE(target.Equal(source));
    EXPECT_NE(target.format(), source.format());

    BYTE* block = target.format();
    target.Assign(&target);  // itself: nothing happens
    EXPECT_EQ(target.format(), block);
    // Reading its own record must also leave the block where it is, since freeing the old block
    // first would destroy the data about to be copied.
    target.Read(target.AMMediaType());
    EXPECT_EQ(target.format(), block);

    // Stands for an object of another class. Assign refuses it and nullptr alike with
    // EConvertError, and the target keeps its former content.
    TMWWideStringList notAType;
    EXPECT_THROW(target.Assign(&notAType), win::EConvertError);
    EXPECT_THROW(target.Assign(nullptr), win::EConvertError);
    EXPECT_TRUE(target.Equal(source));

    // A record that shares the own block is read whole before the block goes.
    AM_MEDIA_TYPE alias = *target.AMMediaType();
    // The struct copy above is shallow, so alias.pbFormat is the target's own block although the
    // record has another address. A check for the target's own record does not cover this case.
    alias.subtype = win::MEDIASUBTYPE_UYVY;
    target.Read(&alias);
    EXPECT_EQ(target.GetSubType(), win::MEDIASUBTYPE_UYVY);
    ASSERT_EQ(target.FormatLength(), source.FormatLength());
    EXPECT_EQ(std::memcmp(target.format(), source.format(), source.FormatLength()), 0);
}

TEST(TMWMediaType, FormatBlockManagement) {
    TMWMediaType mt;
    BYTE* first = mt.AllocFormatBuffer(8);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(mt.FormatLength(), 8u);
    for (int i = 0; i < 8; ++i)
        first[i] = static_cast<BYTE>(i + 1);
    EXPECT_EQ(mt.AllocFormatBuffer(8), first);  // same length: the same block

    // Growing from 8 to 12 bytes keeps the old 8 and fills the 4 new ones with zeros, so the new
    // tail never holds leftover memory.
    BYTE* grown = mt.ReallocFormatBuffer(12);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(mt.FormatLength(), 12u);
    const BYTE expected[12] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(grown, expected, 12), 0);

    // Shrinking to 3 keeps the leading bytes 1, 2, 3.
    BYTE* shrunk = mt.ReallocFormatBuffer(3);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(std::memcmp(shrunk, expected, 3), 0);

    // SetFormat from inside the own block, to a new length.
    ASSERT_TRUE(mt.SetFormat(mt.format() + 1, 2));
    // The block held 1, 2, 3, and the source started at its second byte, so the new block is 2, 3.
    // The bytes have to be copied out before the old block is released.
    EXPECT_EQ(mt.FormatLength(), 2u);
    EXPECT_EQ(mt.format()[0], 2);
    EXPECT_EQ(mt.format()[1], 3);
    // A nil source with a non-zero length is reported by the result and leaves the block alone. A
    // length of 0 raises an assertion instead.
    EXPECT_FALSE(mt.SetFormat(nullptr, 4));
    EXPECT_EQ(mt.FormatLength(), 2u);

    mt.ResetFormatBuffer();
    EXPECT_EQ(mt.format(), nullptr);
    EXPECT_EQ(mt.FormatLength(), 0u);
}

TEST(TMWMediaType, EqualComparesTypesAndBlocks) {
    const AmMediaType base = VideoType(win::MEDIASUBTYPE_RGB24, 320, 240, 24, win::BI_RGB);
    AmMediaType oneByte = base;
    // Flips one bit in the very last byte, so a comparison that stopped short of cbFormat would
    // miss the difference.
    oneByte.pbFormat[oneByte.cbFormat - 1] ^= 1;
    AmMediaType otherSub = base;
    otherSub.subtype = win::MEDIASUBTYPE_RGB32;
    AmMediaType shorter = base;
    // The first cbFormat - 1 bytes match those of base, so the length alone tells the two apart.
    shorter.SetFormat(base.pbFormat, base.cbFormat - 1);
    AmMediaType flagsDiffer = base;  // sample flags are not part of equality
    flagsDiffer.bFixedSizeSamples = win::FALSE;
    flagsDiffer.lSampleSize = 7;

    struct Case {
        const char* what;
        // Held by reference: the records are locals of the test and outlive the table.
        const AmMediaType& other;
        bool equal;
    };
    const Case cases[] = {
        {"same", base, true},
        {"sample flags differ", flagsDiffer, true},
        {"one byte of the block differs", oneByte, false},
        {"subtype differs", otherSub, false},
        {"block length differs", shorter, false},
    };
    const TMWMediaType a(static_cast<const AM_MEDIA_TYPE*>(&base));
    for (const Case& c : cases) {
        const TMWMediaType b(static_cast<const AM_MEDIA_TYPE*>(&c.other));
        EXPECT_EQ(a.Equal(b), c.equal) << c.what;
        // NotEqual is checked on the same pairs, so the two methods cannot drift apart.
        EXPECT_EQ(a.NotEqual(b), !c.equal) << c.what;
    }
    EXPECT_TRUE(TMWMediaType().Equal(TMWMediaType()));  // neither has a block
}

TEST(TMWMediaType, MatchesPartial) {
    const AmMediaType full =
        VideoType(win::MEDIASUBTYPE_YUY2, 640, 480, 16, win::MAKEFOURCC('Y', 'U', 'Y', '2'));
    AmMediaType otherBlock = full;
    // XOR with 0xFF changes the byte whatever its value was, and offset 60 lies inside the 88-byte
    // block. Length and GUIDs stay the same.
    otherBlock.pbFormat[60] ^= 0xFF;
    AmMediaType shortBlock = full;
    // Keeps the first 40 bytes unchanged, so a comparison limited to the shorter length would
    // wrongly match.
    shortBlock.SetFormat(full.pbFormat, 40);

    // Builds the pattern to match against. GUID_NULL leaves a field open, and a null block pointer
    // leaves the pattern without a format block.
    auto partial = [](const GUID& major, const GUID& sub, const GUID& format, const AM_MEDIA_TYPE* block) {
        AmMediaType p;
        p.majortype = major;
        p.subtype = sub;
        p.formattype = format;
        if (block != nullptr) p.SetFormat(block->pbFormat, block->cbFormat);
        return p;
    };
    const GUID null = win::GUID_NULL;
    struct Case {
        const char* what;
        AmMediaType partial;
        bool matches;
    };
    // A GUID_NULL field in the pattern matches anything. The block counts as soon as the pattern
    // names a format type: "major only" matches without a block, while FORMAT_VideoInfo without
    // one fails against the 88-byte block. The "format type differs" entry carries the right
    // block, so the GUID alone must reject it.
    const Case cases[] = {
        {"all GUID_NULL", partial(null, null, null, nullptr), true},
        {"a partial copy of itself",
         partial(win::MEDIATYPE_Video, win::MEDIASUBTYPE_YUY2, win::FORMAT_VideoInfo, &full), true},
        {"major only", partial(win::MEDIATYPE_Video, null, null, nullptr), true},
        {"major differs", partial(win::MEDIATYPE_Audio, null, null, nullptr), false},
        {"subtype differs", partial(null, win::MEDIASUBTYPE_UYVY, null, nullptr), false},
        {"format type without block", partial(null, null, win::FORMAT_VideoInfo, nullptr), false},
        {"format type differs", partial(null, null, win::FORMAT_VideoInfo2, &full), false},
        {"block differs", partial(null, null, win::FORMAT_VideoInfo, &otherBlock), false},
        {"block length differs", partial(null, null, win::FORMAT_VideoInfo, &shortBlock), false},
    };
    const TMWMediaType mt(static_cast<const AM_MEDIA_TYPE*>(&full));
    for (const Case& c : cases) {
        const TMWMediaType p(static_cast<const AM_MEDIA_TYPE*>(&c.partial));
        EXPECT_EQ(mt.MatchesPartial(p), c.matches) << c.what;
    }
}

TEST(MediaTypeRoutines, FreeAndDeleteReleaseBlockAndReference) {
    auto unk = win::MakeCom<Counted>();
    const ULONG base = unk->Count();
    AmMediaType source = WaveType(win::WAVE_FORMAT_PCM, 44100, 16, 2);
    source.pUnk = unk.get();
    source.pUnk->AddRef();  // released with `source`
    AM_MEDIA_TYPE* record = win::CreateMediaType(&source);
    ASSERT_NE(record, nullptr);
    // Base was taken before source got its reference, so the two extra ones belong to source and
    // to the new record.
    EXPECT_EQ(unk->Count(), base + 2);

    // Frees what the record points to and clears those fields, but not the record's own memory.
    // That is why its fields can still be read below and why DeleteMediaType has to follow later.
    FreeMediaType(record);
    EXPECT_EQ(record->cbFormat, 0u);
    EXPECT_EQ(record->pbFormat, nullptr);
    EXPECT_EQ(record->pUnk, nullptr);
    EXPECT_EQ(record->majortype, win::MEDIATYPE_Audio);  // the record itself stays
    EXPECT_EQ(unk->Count(), base + 1);
    FreeMediaType(static_cast<AM_MEDIA_TYPE*>(nullptr));

    AM_MEDIA_TYPE* another = win::CreateMediaType(&source);
    EXPECT_EQ(unk->Count(), base + 2);
    DeleteMediaType(another);
    // The contents of this record were already freed above. The cleared fields keep
    // DeleteMediaType from releasing the reference a second time, which the final count confirms.
    DeleteMediaType(record);
    DeleteMediaType(nullptr);
    EXPECT_EQ(unk->Count(), base + 1);  // the one `source` holds
}

// ---- The "data" form -------------------------------------------------------------

uint32_t U32At(const win::TMemoryStream& s, std::size_t offset) {
    const auto* b = static_cast<const BYTE*>(s.Memory()) + offset;
    // The top byte is widened to unsigned before the shift, because a value of 0x80 or more
    // shifted by 24 does not fit a signed int.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

TEST(TMWMediaTypeData, RoundTripInThe72ByteLayout) {
    AmMediaType source = VideoType(win::MEDIASUBTYPE_MJPG, 640, 480, 24, win::MAKEFOURCC('M', 'J', 'P', 'G'));
    source.bFixedSizeSamples = win::FALSE;
    source.bTemporalCompression = -1;
    // Four different bytes, so a wrong byte order in the stream would show.
    source.lSampleSize = 0x01020304;
    auto unk = win::MakeCom<Counted>();
    // With a real pointer in pUnk, the zero expected at offset 60 proves that the address is left
    // out of the stream.
    source.pUnk = unk.get();
    source.pUnk->AddRef();
    const TMWMediaType written(static_cast<const AM_MEDIA_TYPE*>(&source));

    win::TMemoryStream stream;
    written.WriteData(stream);
    // The record takes 72 bytes because both pointers occupy 4 bytes whatever the host's pointer
    // size: three GUIDs of 16 plus six fields of 4 make 48 + 24. The 88-byte format block follows
    // directly.
    ASSERT_EQ(stream.Size(), 72 + 88);
    EXPECT_EQ(U32At(stream, 0), win::MEDIATYPE_Video.Data1);
    EXPECT_EQ(U32At(stream, 16), win::MEDIASUBTYPE_MJPG.Data1);
    EXPECT_EQ(U32At(stream, 32), 0u);
    EXPECT_EQ(U32At(stream, 36), 0xFFFFFFFFu);
    EXPECT_EQ(U32At(stream, 40), 0x01020304u);
    EXPECT_EQ(U32At(stream, 44), win::FORMAT_VideoInfo.Data1);
    EXPECT_EQ(U32At(stream, 60), 0u);  // pUnk
    EXPECT_EQ(U32At(stream, 64), 88u);
    EXPECT_EQ(U32At(stream, 68), 0u);  // pbFormat
    EXPECT_EQ(std::memcmp(static_cast<const BYTE*>(stream.Memory()) + 72, source.pbFormat, 88), 0);

    // Starts with another major type and a 3-byte block, so anything ReadData failed to replace
    // would break the comparison.
    TMWMediaType read(win::MEDIATYPE_Audio);
    read.SetFormat("abc", 3);
    // Writing left the position at the end, and ReadData starts from the current position.
    stream.set_Position(0);
    read.ReadData(stream);
    EXPECT_TRUE(read.Equal(written));
    // Equal ignores the sample fields, so they are checked one by one.
    EXPECT_FALSE(read.IsFixedSize());
    EXPECT_TRUE(read.IsTemporalCompressed());
    EXPECT_EQ(read.AMMediaType()->lSampleSize, 0x01020304u);
    EXPECT_EQ(read.AMMediaType()->pUnk, nullptr);
    EXPECT_EQ(stream.Position(), stream.Size());

    // Without a block: only the record.
    win::TMemoryStream bare;
    TMWMediaType(win::MEDIATYPE_Audio).WriteData(bare);
    EXPECT_EQ(bare.Size(), 72);
    bare.set_Position(0);
    // The target still holds the 88-byte block from the first read. A record with cbFormat 0 must
    // remove it, not merely leave it in place.
    read.ReadData(bare);
    EXPECT_TRUE(read.Equal(TMWMediaType(win::MEDIATYPE_Audio)));
    EXPECT_EQ(read.format(), nullptr);
}

TEST(TMWMediaTypeData, TruncatedOrCorruptStreamIsRefused) {
    const AmMediaType wave = WaveType(win::WAVE_FORMAT_PCM, 44100, 16, 2);
    const TMWMediaType written(static_cast<const AM_MEDIA_TYPE*>(&wave));
    win::TMemoryStream full;
    written.WriteData(full);

    // Makes a stream of the first given number of bytes of the full form, rewound for reading.
    auto truncated = [&](std::size_t bytes) {
        auto s = std::make_unique<win::TMemoryStream>();
        s->WriteBuffer(full.Memory(), static_cast<win::Integer>(bytes));
        s->set_Position(0);
        return s;
    };
    // cbFormat claims far more than the stream holds.
    auto huge = truncated(static_cast<std::size_t>(full.Size()));
    const BYTE claim[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    // Offset 64 is where cbFormat is stored. The four bytes claim 0x7FFFFFFF, or 2147483647 bytes,
    // while the stream holds just the small wave block.
    huge->set_Position(64);
    huge->WriteBuffer(claim, 4);
    huge->set_Position(0);

    struct Case {
        const char* what;
        std::unique_ptr<win::TMemoryStream> stream;
    };
    // 71 is one byte less than the record, and 72 + 17 stops one byte before the end of the
    // 18-byte WAVEFORMATEX.
    Case cases[] = {
        {"empty", truncated(0)},
        {"record cut short", truncated(71)},
        {"block cut short", truncated(72 + 17)},
        {"cbFormat beyond the stream", std::move(huge)},
    };
    for (Case& c : cases) {
        TMWMediaType target(win::MEDIATYPE_Video);
        EXPECT_THROW(target.ReadData(*c.stream), win::EStreamError) << c.what;
        // A failed read must leave the old content untouched, so the new values may be taken over
        // only once the record and its block have been read completely.
        EXPECT_TRUE(target.Equal(TMWMediaType(win::MEDIATYPE_Video))) << c.what << ": the type changed";
    }
}

TEST(TMWMediaTypeData, WrittenUnlessTheAncestorIsEqual) {
    const AmMediaType wave = WaveType(win::WAVE_FORMAT_PCM, 44100, 16, 2);
    const TMWMediaType mt(static_cast<const AM_MEDIA_TYPE*>(&wave));
    TMWMediaType equal(mt);
    equal.SetSampleSize(0);  // not part of equality
    const AmMediaType other = WaveType(win::WAVE_FORMAT_PCM, 48000, 16, 2);
    TMWMediaType different(static_cast<const AM_MEDIA_TYPE*>(&other));
    TMWWideStringList notAType;

    // The data is left out only when the ancestor is an equal media type. With no ancestor, a
    // different one or an object of another class, it has to be written.
    EXPECT_TRUE(mt.DefinesData(nullptr));
    EXPECT_FALSE(mt.DefinesData(&equal));
    EXPECT_TRUE(mt.DefinesData(&different));
    EXPECT_TRUE(mt.DefinesData(&notAType));
    EXPECT_STREQ(TMWMediaType::DataPropertyName, "data");
}

// ---- Texts -----------------------------------------------------------------------

TEST(GetFOURCC, NamesCompressionCodes) {
    // Codes 0 to 3 have fixed names. Other codes are read as characters from the lowest byte up:
    // 0x32595559 holds 59 55 59 32, which is "YUY2". A zero byte ends the text, so 4 yields the
    // single character 0x04 and 0x3234 yields "42".
    const std::pair<win::DWORD, std::string> cases[] = {
        {0, "RGB"},
        {1, "RLE8"},
        {2, "RLE4"},
        {3, "BITFIELDS"},
        {4, "\x04"},
        {0x32595559, "YUY2"},
        {win::MAKEFOURCC('d', 'v', 's', 'd'), "dvsd"},
        {0x00003234, "42"},
        {0x34000032, "2"},  // ends before the first zero byte
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(GetFOURCC(code), text) << std::hex << code;
}

TEST(GetMediaTypeDescription, TextsByFormatType) {
    const GUID odd = GUID::Parse("{12345678-9ABC-DEF0-1234-56789ABCDEF0}");
    win::VIDEOINFOHEADER2 vih2;
    vih2.bmiHeader.biWidth = 1280;
    vih2.bmiHeader.biHeight = 720;
    vih2.bmiHeader.biBitCount = 24;
    vih2.bmiHeader.biCompression = win::MAKEFOURCC('H', '2', '6', '4');
    win::MPEG1VIDEOINFO mpeg1;
    mpeg1.hdr.bmiHeader.biWidth = 352;
    mpeg1.hdr.bmiHeader.biHeight = 288;
    mpeg1.hdr.bmiHeader.biBitCount = 12;
    mpeg1.hdr.bmiHeader.biCompression = win::MAKEFOURCC('m', 'p', 'g', '1');
    win::MPEG2VIDEOINFO mpeg2;
    // Takes over the whole bitmap header and then changes width and height, so the expected text
    // still says H264 and 24 bits.
    mpeg2.hdr.bmiHeader = vih2.bmiHeader;
    mpeg2.hdr.bmiHeader.biWidth = 720;
    mpeg2.hdr.bmiHeader.biHeight = 576;
    const AmMediaType rgb = VideoType(win::MEDIASUBTYPE_RGB24, 320, 240, 24, win::BI_RGB);
    const AmMediaType wave = WaveType(win::WAVE_FORMAT_PCM, 44100, 16, 2);
    // Filler for format types whose description does not look into the block.
    const BYTE zeros[200] = {};
    using namespace win;

    struct Case {
        // Stored by value with a block of its own, so the table does not depend on the buffers
        // passed to TypeWithBlock.
        AmMediaType mt;
        const char* text;
    };
    // A block shorter than its structure gives an empty text for VideoInfo, VideoInfo2 and
    // WaveFormatEx: 87 bytes fail where 88 are needed, and 17 where 18 are. The two MPEG video
    // types keep their prefix in that case and drop the rest. Width and height are joined by "x"
    // for the first two types but by "X" for MPEG. Some format types have a fixed text, and the
    // last three entries fall back to the names of major type, subtype and format type, with the
    // GUID spelled out when it has no name.
    const Case cases[] = {
        {rgb, "320x240 RGB, 24 bits"},
        {VideoType(MEDIASUBTYPE_RGB24, 320, -240, 24, BI_RGB), "320x-240 RGB, 24 bits"},
        {VideoType(MEDIASUBTYPE_YUY2, 640, 480, 16, MAKEFOURCC('Y', 'U', 'Y', '2')), "640x480 YUY2, 16 bits"},
        {TypeWithBlock(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo2, &vih2, sizeof vih2),
         "1280x720 H264, 24 bits"},
        {TypeWithBlock(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, rgb.pbFormat, 87), ""},
        {TypeWithBlock(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, nullptr, 0), ""},
        {TypeWithBlock(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo2, rgb.pbFormat, 88), ""},
        {wave, "PCM, 44100 Hz, 16 Bits, 2 Channels"},
        {WaveType(WAVE_FORMAT_EXTENSIBLE, 48000, 16, 2), "Unknown, 48000 Hz, 16 Bits, 2 Channels"},
        {WaveType(0x0075, 8000, 16, 1), "VOXWARE, 8000 Hz, 16 Bits, 1 Channels"},
        {TypeWithBlock(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, wave.pbFormat, 17), ""},
        {TypeWithBlock(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, FORMAT_MPEGVideo, &mpeg1, sizeof mpeg1),
         "MPEG1 mpg1 352X288, 12 bits"},
        {TypeWithBlock(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, FORMAT_MPEGVideo, nullptr, 0), "MPEG1 "},
        {TypeWithBlock(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, &mpeg2, sizeof mpeg2),
         "MPEG2 H264 720X576, 24 bits"},
        {TypeWithBlock(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, &mpeg1, sizeof mpeg1),
         "MPEG2 "},  // shorter than a VIDEOINFOHEADER2
        {TypeWithBlock(MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd, FORMAT_DvInfo, zeros, 32), "DV"},
        {TypeWithBlock(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1System, FORMAT_MPEGStreams, nullptr, 0),
         "MPEGStreams"},
        {TypeWithBlock(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, FORMAT_DolbyAC3, nullptr, 0), "DolbyAC3"},
        {TypeWithBlock(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO, FORMAT_MPEG2Audio, nullptr, 0),
         "MPEG2 Audio"},
        {TypeWithBlock(MEDIATYPE_Audio, MEDIASUBTYPE_DVD_LPCM_AUDIO, FORMAT_DVD_LPCMAudio, nullptr, 0),
         "DVD_LPCMAudio"},
        {TypeWithBlock(MEDIATYPE_Video, MEDIASUBTYPE_YUY2, FORMAT_None, nullptr, 0),
         "MajorType: Video, SubType: YUY2, FormatType: None"},
        {TypeWithBlock(odd, MEDIASUBTYPE_dvsd, FORMAT_AnalogVideo, zeros, 200),
         "MajorType: UnKnown: {12345678-9ABC-DEF0-1234-56789ABCDEF0}, SubType: dvsd_, FormatType: "
         "AnalogVideo"},
        {TypeWithBlock(MEDIATYPE_AnalogAudio, odd, odd, nullptr, 0),
         "MajorType: AnalogAudio, SubType: UnKnown: {12345678-9ABC-DEF0-1234-56789ABCDEF0}, "
         "FormatType: UnKnown: {12345678-9ABC-DEF0-1234-56789ABCDEF0}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(GetMediaTypeDescription(&c.mt)), c.text);
    // A nil record gives an empty text instead of an assertion.
    EXPECT_EQ(GetMediaTypeDescription(nullptr), u"");
}

TEST(GetMediaTypeDescription, NamesThatAreNotTheIdentifier) {
    using namespace win;
    // The identifiers dvsd and DVSD differ in case alone but are two GUIDs, and the trailing
    // underscore keeps their texts apart.
    const std::pair<GUID, const char*> subtypes[] = {
        {MEDIASUBTYPE_DVD_NAVIGATION_PCI, "PCI"},
        {MEDIASUBTYPE_DVD_NAVIGATION_DSI, "DSI"},
        {MEDIASUBTYPE_DVD_NAVIGATION_PROVIDER, "PROVIDER"},
        {MEDIASUBTYPE_MP42, "MS-MPEG4"},
        {MEDIASUBTYPE_VOXWARE, "VOXWARE_MetaSound"},
        {MEDIASUBTYPE_dvsd, "dvsd_"},
        {MEDIASUBTYPE_DVSD, "DVSD"},
        {MEDIASUBTYPE_MPEG1AudioPayload, "MPEG1AudioPayload"},
    };
    for (const auto& [id, name] : subtypes)
        EXPECT_EQ(Utf8(SubTypeName(id)), name);
    // These names are separate from the texts GetMediaTypeDescription uses for the same format
    // types, which read "MPEG2 " and "DVD_LPCMAudio" there.
    EXPECT_EQ(Utf8(FormatTypeName(FORMAT_MPEG2Video)), "MPEG-2 Video");
    EXPECT_EQ(Utf8(FormatTypeName(FORMAT_DVD_LPCMAudio)), "DVD LPCM Audio");
    EXPECT_EQ(Utf8(MajorTypeName(MEDIATYPE_CONTROL)), "CONTROL");
    EXPECT_EQ(Utf8(MajorTypeName(MEDIATYPE_MPEG1SystemStream)),
              "UnKnown: {E436EB82-524F-11CE-9F53-0020AF0BA770}");  // not in the table
    // Two tags share the name VOXWARE, so a name cannot be turned back into its tag. Tags without
    // an entry, 0 among them, give "Unknown".
    const std::pair<WORD, const char*> tags[] = {
        {0x0062, "VOXWARE"}, {0x0075, "VOXWARE"}, {0x1400, "NORRIS"},
        {0x0004, "Unknown"}, {0x0000, "Unknown"},
    };
    for (const auto& [tag, name] : tags)
        EXPECT_EQ(Utf8(WaveFormatTagName(tag)), name) << tag;
}

// ---- TMWEnumMediaType ---------------------------------------------------------------

// An enumerator over a fixed list of types; each record it hands out is a
// new copy that carries a reference on `marker`, so the tests see whether
// every handed-out record is freed.
class FakeEnum : public win::ComObject<win::IEnumMediaTypes> {
public:
    // The marker is kept as a raw pointer without a reference. The enumerator therefore does not
    // add to the count the tests watch, and the marker must outlive it.
    FakeEnum(std::vector<AmMediaType> types, win::IUnknown* marker)
        : types_(std::move(types)), marker_(marker) {}

    // Serves one record per call and refuses other counts. The fetched number is zeroed first, so
    // it is 1 only when a record was really handed out, and the end of the list is S_FALSE.
    HRESULT Next(ULONG count, AM_MEDIA_TYPE** out, ULONG* fetched) override {
        if (count != 1) return win::E_INVALIDARG;
        if (fetched != nullptr) *fetched = 0;
        if (position_ >= types_.size()) return win::S_FALSE;
        // The position does not advance here, so a caller that kept asking after this answer would
        // never reach the end.
        if (nilAt_ == position_) {
            *out = nullptr;  // a broken enumerator
            return win::S_OK;
        }
        AmMediaType mt = types_[position_++];
        mt.pUnk = marker_;
        // This reference belongs to the local copy and goes away with it. CreateMediaType takes
        // another for the record handed out, and the caller has to free that one.
        mt.pUnk->AddRef();
        *out = win::CreateMediaType(&mt);
        if (fetched != nullptr) *fetched = 1;
        return win::S_OK;
    }
    // May move past the end, which Next covers by comparing with >=.
    HRESULT Skip(ULONG count) override {
        position_ += count;
        return win::S_OK;
    }
    HRESULT Reset() override {
        position_ = 0;
        return win::S_OK;
    }
    HRESULT Clone(win::IEnumMediaTypes**) override { return win::E_NOTIMPL; }

    // The position at which Next claims success without a record. The default lies beyond any
    // position used here, which switches the fault off.
    std::size_t nilAt_ = SIZE_MAX;

private:
    std::vector<AmMediaType> types_;
    std::size_t position_ = 0;
    win::IUnknown* marker_;
};

// A pin that only enumerates media types.
class FakePin : public win::ComObject<win::IPin> {
public:
    explicit FakePin(win::ComPtr<win::IEnumMediaTypes> types) : types_(std::move(types)) {}

    // Hands out the same enumerator on each call, at whatever position it has, with a reference
    // added for the caller. Without an enumerator the output becomes null and the call fails.
    HRESULT EnumMediaTypes(win::IEnumMediaTypes** ppEnum) override {
        *ppEnum = types_.get();
        if (!types_) return win::E_FAIL;
        types_->AddRef();
        return win::S_OK;
    }
    // The remaining pin methods answer E_NOTIMPL, since filling a list needs nothing but the
    // enumeration.
    HRESULT Connect(win::IPin*, const AM_MEDIA_TYPE*) override { return win::E_NOTIMPL; }
    HRESULT ReceiveConnection(win::IPin*, const AM_MEDIA_TYPE*) override { return win::E_NOTIMPL; }
    HRESULT Disconnect() override { return win::E_NOTIMPL; }
    HRESULT ConnectedTo(win::IPin**) override { return win::E_NOTIMPL; }
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE*) override { return win::E_NOTIMPL; }
    HRESULT QueryPinInfo(win::PIN_INFO*) override { return win::E_NOTIMPL; }
    HRESULT QueryDirection(win::PIN_DIRECTION*) override { return win::E_NOTIMPL; }
    HRESULT QueryId(win::LPWSTR*) override { return win::E_NOTIMPL; }
    HRESULT QueryAccept(const AM_MEDIA_TYPE*) override { return win::E_NOTIMPL; }
    HRESULT QueryInternalConnections(win::IPin**, ULONG*) override { return win::E_NOTIMPL; }
    HRESULT EndOfStream() override { return win::E_NOTIMPL; }
    HRESULT BeginFlush() override { return win::E_NOTIMPL; }
    HRESULT EndFlush() override { return win::E_NOTIMPL; }
    HRESULT NewSegment(win::REFERENCE_TIME, win::REFERENCE_TIME, double) override { return win::E_NOTIMPL; }

private:
    win::ComPtr<win::IEnumMediaTypes> types_;
};

// Gives the list tests a shared marker and an enumerator over three known types. The order in
// ThreeTypes fixes the indexes the tests use: 0 is YUY2, 1 is RGB24 and 2 is PCM.
class TMWEnumMediaTypeTest : public ::testing::Test {
protected:
    std::vector<AmMediaType> ThreeTypes() {
        return {VideoType(win::MEDIASUBTYPE_YUY2, 640, 480, 16, win::MAKEFOURCC('Y', 'U', 'Y', '2')),
                VideoType(win::MEDIASUBTYPE_RGB24, 320, 240, 24, win::BI_RGB),
                WaveType(win::WAVE_FORMAT_PCM, 44100, 16, 2)};
    }
    win::ComPtr<FakeEnum> MakeEnum() { return win::MakeCom<FakeEnum>(ThreeTypes(), marker.get()); }
    // References on the marker beyond the test's own.
    ULONG Held() { return marker->Count() - 1; }

    // A fixture member outlives the locals of a test body, as the raw pointer inside FakeEnum
    // requires.
    win::ComPtr<Counted> marker = win::MakeCom<Counted>();
};

TEST_F(TMWEnumMediaTypeTest, FillsFromAPinInTheEnumeratorsOrder) {
    auto pin = win::MakeCom<FakePin>(MakeEnum());
    {
        // The inner block destroys the list while pin and enumerator live on, so the final count
        // shows what the list itself released.
        TMWEnumMediaType list(static_cast<win::IPin*>(pin.get()));
        ASSERT_EQ(list.GetCount(), 3);
        EXPECT_EQ(Utf8(list.GetMediaDescription(0)), "640x480 YUY2, 16 bits");
        EXPECT_EQ(Utf8(list.GetMediaDescription(1)), "320x240 RGB, 24 bits");
        EXPECT_EQ(Utf8(list.GetMediaDescription(2)), "PCM, 44100 Hz, 16 Bits, 2 Channels");
        // An index outside the list gives an empty text here, whereas GetItem raises an error for
        // it.
        EXPECT_EQ(list.GetMediaDescription(3), u"");
        EXPECT_EQ(list.GetMediaDescription(-1), u"");
        EXPECT_EQ(Held(), 3u);  // one reference per item; every handed-out record was freed
    }
    EXPECT_EQ(Held(), 0u);
}

TEST_F(TMWEnumMediaTypeTest, FillsFromTheEnumeratorsPositionWithoutReset) {
    auto types = MakeEnum();
    // Moves past the YUY2 type. A list that called Reset first would find three items instead of
    // two.
    types->Skip(1);
    TMWEnumMediaType list(static_cast<win::IEnumMediaTypes*>(types.get()));
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(Utf8(list.GetMediaDescription(0)), "320x240 RGB, 24 bits");

    // Filling the first list ran the enumerator to its end, so without this step the second fill
    // would find nothing.
    types->Reset();
    list.Assign(static_cast<win::IEnumMediaTypes*>(types.get()));  // clears first
    EXPECT_EQ(list.GetCount(), 3);
    // Three and not five: the two items from the first fill were released when Assign cleared the
    // list.
    EXPECT_EQ(Held(), 3u);
}

TEST_F(TMWEnumMediaTypeTest, StopsAtAnEnumeratorThatAnswersWithoutARecord) {
    auto types = MakeEnum();
    // The second call to Next returns S_OK with a null record. The list must end there and keep
    // the one item it already has.
    types->nilAt_ = 1;
    TMWEnumMediaType list(static_cast<win::IEnumMediaTypes*>(types.get()));
    EXPECT_EQ(list.GetCount(), 1);
}

TEST_F(TMWEnumMediaTypeTest, PinWithoutEnumeratorGivesAnEmptyList) {
    // EnumMediaTypes fails on this pin. That is not an error for the list, unlike a nil pin, which
    // raises an assertion.
    auto pin = win::MakeCom<FakePin>(nullptr);
    TMWEnumMediaType list(static_cast<win::IPin*>(pin.get()));
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(TMWEnumMediaTypeTest, NilSourcesRaiseAssertions) {
    TMWEnumMediaType list;
    try {
        // The cast selects the overload, because a bare nullptr would fit both the pin and the
        // enumerator version.
        list.Assign(static_cast<win::IPin*>(nullptr));
        ADD_FAILURE() << "nothing raised";
    } catch (const EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "IPin not assigned (PHClasses6)");
    }
    try {
        TMWEnumMediaType bad(static_cast<win::IEnumMediaTypes*>(nullptr));
        ADD_FAILURE() << "nothing raised";
    } catch (const EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "IEnumMediaType not assigned (PHClasses6)");
    }
}

TEST_F(TMWEnumMediaTypeTest, ItemsAreOwnedAndIndexesChecked) {
    // The enumerator is a temporary that needs to last for this statement only: the constructor
    // fills the list at once with copies.
    TMWEnumMediaType list(static_cast<win::IEnumMediaTypes*>(MakeEnum().get()));
    ASSERT_EQ(list.GetCount(), 3);

    // SetItem copies into the owned item; the caller keeps its own.
    TMWMediaType replacement(*list.GetItem(2));
    TMWMediaType* owned = list.GetItem(0);
    // The item object stays the same and takes over the content, with a block of its own. Its old
    // marker reference is replaced by a new one, so the count stays at three items plus the
    // replacement.
    list.SetItem(0, &replacement);
    EXPECT_EQ(list.GetItem(0), owned);
    EXPECT_TRUE(owned->Equal(replacement));
    EXPECT_NE(owned->format(), replacement.format());
    EXPECT_EQ(Held(), 4u);  // the three items and the replacement

    // Deleting destroys the item as well, which brings the count from 4 down to 3.
    list.Delete(1);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(Held(), 3u);

    // Add takes ownership of the new object and returns its index. This type carries no marker
    // reference, so it does not show in Held. A nullptr is refused with -1 and leaves the count
    // alone.
    EXPECT_EQ(list.Add(new TMWMediaType(win::MEDIATYPE_Text)), 2);
    EXPECT_EQ(list.Add(nullptr), -1);
    EXPECT_EQ(list.GetCount(), 3);

    struct Case {
        const char* what;
        std::function<void()> call;
        const char* message;
    };
    // With three items the valid indexes are 0 to 2, so -1 and 3 test both edges. The message has
    // to name the offending index.
    const Case cases[] = {
        {"GetItem(-1)", [&] { list.GetItem(-1); }, "List index out of bounds (-1)"},
        {"GetItem(count)", [&] { list.GetItem(3); }, "List index out of bounds (3)"},
        {"SetItem(count)", [&] { list.SetItem(3, &replacement); }, "List index out of bounds (3)"},
        {"Delete(count)", [&] { list.Delete(3); }, "List index out of bounds (3)"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << ": nothing raised";
        } catch (const win::EListError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
    }
    EXPECT_EQ(list.GetCount(), 3);

    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    // Clear destroyed the items, and the replacement survives because SetItem copied it instead of
    // taking it over.
    EXPECT_EQ(Held(), 1u);  // only the replacement
}

// ---- From a file ----------------------------------------------------------------------

class TMWEnumMediaTypeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        win::RegisterMediaDet();
        std::string pattern = (std::filesystem::temp_directory_path() / "pixhaul-mediatypes-XXXXXX").string();
        // mkdtemp replaces the XXXXXX inside the string itself, so it needs the writable buffer,
        // and pattern holds the real directory name afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // With an error code, remove_all reports a failed cleanup without throwing out of
        // TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        win::RegisterMediaDet();  // back for the next test, whatever this one did
    }

    // A WAV file of PCM silence, written by hand.
    std::string WriteWav(const std::string& name, uint32_t rate, uint16_t bits, uint16_t channels,
                         uint32_t frames) {
        // Bytes per frame over all channels: 2 channels of 16 bits make 4, so 44100 frames need
        // 176400 bytes of data. The product must fit 32 bits.
        const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
        const uint32_t data = frames * align;
        std::vector<uint8_t> b;
        // Writes the low byte first, as RIFF requires, whatever the byte order of the host.
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        auto u16 = [&](uint16_t v) {
            b.push_back(static_cast<uint8_t>(v));
            b.push_back(static_cast<uint8_t>(v >> 8));
        };
        // Copies exactly four characters, so shorter names need padding, as in "fmt " with its
        // blank.
        auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
        tag("RIFF");
        // The RIFF size counts what follows this field: 4 bytes for "WAVE", 24 for the format
        // chunk and 8 for the data chunk's header make 36, plus the samples.
        u32(36 + data);
        tag("WAVE");
        tag("fmt ");
        // Length of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
        u32(16);
        // Format tag 1 is PCM.
        u16(1);
        u16(channels);
        u32(rate);
        u32(rate * align);
        u16(align);
        u16(bits);
        tag("data");
        u32(data);
        // The resize appends the sample bytes as zeros, which matches the size just written.
        b.resize(b.size() + data);
        const std::string path = (dir_ / name).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is given to a reader.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(TMWEnumMediaTypeFileTest, ListsTheStreamsOfAFile) {
    // The ANSI name is UTF-8 here: a name beyond ASCII must reach the file.
    const std::string path = WriteWav("t\xC3\xB3n.wav", 44100, 16, 2, 44100);
    TMWEnumMediaType list(path);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(Utf8(list.GetMediaDescription(0)), "PCM, 44100 Hz, 16 Bits, 2 Channels");
    EXPECT_EQ(list.GetItem(0)->GetSubType(), win::MEDIASUBTYPE_PCM);

    // Assigning another file replaces the earlier content, so the count stays 1 and does not
    // become 2.
    list.Assign(WriteWav("mono.wav", 8000, 8, 1, 800));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(Utf8(list.GetMediaDescription(0)), "PCM, 8000 Hz, 8 Bits, 1 Channels");

    // A file that does not exist empties the list without raising anything, in contrast to a
    // missing detector.
    list.Assign((dir_ / "missing.wav").string());
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(TMWEnumMediaTypeFileTest, MissingDetectorRaisesAnAssertion) {
    // The file itself is valid, so the missing detector class is the one thing that can make the
    // constructor fail.
    const std::string path = WriteWav("a.wav", 44100, 16, 2, 100);
    // Affects the whole process, which is why TearDown registers the class again.
    ASSERT_TRUE(win::CoUnregisterClass(win::CLSID_MediaDet));
    try {
        TMWEnumMediaType list(path);
        ADD_FAILURE() << "nothing raised";
    } catch (const EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "Media Detector not available (PHClasses6)");
    }
}

}  // namespace
}  // namespace pixhaul
