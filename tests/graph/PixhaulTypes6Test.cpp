#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "graph/PHAudioEffects6.h"
#include "graph/PixhaulTypes6.h"

namespace pixhaul {
namespace {

// ---------------------------------------------------------------------------
// Every published enumeration: type name, value count, name round trips
// ---------------------------------------------------------------------------

// (enumeration, number of values); the counts are part of the stored form.
#define PIXHAUL_ALL_ENUMS(X)        \
    X(TMWLameChannelsMode, 4)       \
    X(TMWInterleaving, 4)           \
    X(TMWDVVideoFormat, 2)          \
    X(TMWDVVideoResolution, 4)      \
    X(TMWOutputFormat, 12)          \
    X(TMWStatus, 2)                 \
    X(TMWDeviceType, 6)             \
    X(TMWVUMeterStyle, 2)           \
    X(TMWMode, 8)                   \
    X(TMWVideoCapAdjust, 10)        \
    X(TMWVideoRenderer, 4)          \
    X(TMWDVCommand, 39)             \
    X(TMWSpecFilterType, 8)         \
    X(TMWImageFormat, 5)            \
    X(TMWBGImageDrawMode, 3)        \
    X(TMWAudioEffectType, 29)       \
    X(TMWFFTSize, 13)               \
    X(TMWIPSource, 6)               \
    X(TMWPIPSource, 3)              \
    X(TMWPIPMode, 3)                \
    X(TMWEffectType, 36)            \
    X(TMWStretchMode, 4)            \
    X(TMWTextAntialiasingMode, 6)   \
    X(TMWTextGradientMode, 4)       \
    X(TMWTextEffectMode, 8)         \
    X(TMWTextAlign, 3)              \
    X(TMWTextDrawMode, 8)           \
    X(TMWTextShapeType, 2)          \
    X(TMWTextFlipMode, 4)           \
    X(TMWTextRotationMode, 4)       \
    X(TMWChromaColor, 3)            \
    X(TMWResizeMode, 5)             \
    X(TMWRotateMode, 4)             \
    X(TMWResizeFilterMode, 2)       \
    X(TMWVorbisMode, 2)             \
    X(TVP8QualityMode, 3)           \
    X(TVP8EndUsageMode, 3)          \
    X(TMWFFMPEGOutputFormat, 8)     \
    X(TMWFFMPEGTVSystem, 4)         \
    X(TMWPropertyPage, 6)           \
    X(TMWWMVStreamMode, 4)          \
    X(TMWWMVMode, 4)                \
    X(TMWTVSystem, 3)               \
    X(TDSSampleGrabberMediaType, 3) \
    X(TDCFilterType, 31)            \
    X(TDCFFTSize, 13)               \
    X(TWindowMode, 7)

#define PIXHAUL_ENUM_CASE(E, N)                          \
    struct Case_##E {                                    \
        using Enum = E;                                  \
        static constexpr std::string_view TypeName = #E; \
        static constexpr std::size_t Count = N;          \
    };
PIXHAUL_ALL_ENUMS(PIXHAUL_ENUM_CASE)
// The last one stands outside the list, behind the list's last comma.
PIXHAUL_ENUM_CASE(TDCBitRate, 5)
#undef PIXHAUL_ENUM_CASE

#define PIXHAUL_ENUM_CASE_TYPE(E, N) Case_##E,
using AllEnums = ::testing::Types<PIXHAUL_ALL_ENUMS(PIXHAUL_ENUM_CASE_TYPE) Case_TDCBitRate>;
#undef PIXHAUL_ENUM_CASE_TYPE

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool IsIdentifier(std::string_view s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

template <class Case>
class PublishedEnumTest : public ::testing::Test {};
TYPED_TEST_SUITE(PublishedEnumTest, AllEnums);

TYPED_TEST(PublishedEnumTest, NamesRoundTripAndCountMatches) {
    using E = typename TypeParam::Enum;
    static_assert(sizeof(E) == 1, "every enumeration fits in one byte");

    EXPECT_EQ(win::EnumTypeName<E>(), TypeParam::TypeName);
    ASSERT_EQ(win::EnumCount<E>(), TypeParam::Count);

    for (std::size_t ordinal = 0; ordinal < TypeParam::Count; ++ordinal) {
        const E value = static_cast<E>(ordinal);
        const std::string_view name = win::GetEnumName(value);
        SCOPED_TRACE(std::string(name));
        EXPECT_TRUE(IsIdentifier(name));
        EXPECT_EQ(win::GetEnumValue<E>(name), value);
        // Reading ignores case, so no two names of one enumeration may differ in case only.
        EXPECT_EQ(win::GetEnumValue<E>(Upper(name)), value);
        EXPECT_EQ(win::EnumFromOrdinal<E>(ordinal), value);
        EXPECT_EQ(win::Ord(value), ordinal);
    }
    EXPECT_EQ(win::EnumFromOrdinal<E>(TypeParam::Count), std::nullopt);
    EXPECT_EQ(win::GetEnumName(static_cast<E>(TypeParam::Count)), std::string_view{});
    EXPECT_EQ(win::GetEnumValue<E>(""), std::nullopt);
}

// ---------------------------------------------------------------------------
// Value names as stored forms spell them
// ---------------------------------------------------------------------------

template <class E>
std::optional<std::size_t> OrdinalOf(std::string_view name) {
    const auto value = win::GetEnumValue<E>(name);
    return value ? std::optional<std::size_t>(win::Ord(*value)) : std::nullopt;
}

struct SpelledName {
    std::optional<std::size_t> (*lookup)(std::string_view);
    std::string_view name;
    std::optional<std::size_t> ordinal;  // empty: the name must not resolve
};

TEST(PublishedEnumNames, ReadBackTheirOrdinals) {
    const SpelledName cases[] = {
        {OrdinalOf<TMWMode>, "Mode_Screen_Preview", 5},
        {OrdinalOf<TMWMode>, "mode_screen_preview", 5},
        {OrdinalOf<TMWStatus>, "Status_WORK", 0},
        {OrdinalOf<TMWStatus>, "Status_FREE", 1},
        {OrdinalOf<TMWResizeMode>, "rm_Lancroz", 4},
        {OrdinalOf<TMWResizeMode>, "rm_Lanczos", std::nullopt},
        {OrdinalOf<TMWResizeMode>, "rm_none", std::nullopt},  // a TMWTextRotationMode name
        {OrdinalOf<TMWTextRotationMode>, "rm_270", 3},
        {OrdinalOf<TMWTextFlipMode>, "fm_x_and_y", 3},
        {OrdinalOf<TMWResizeFilterMode>, "fm_Rotate", 1},
        {OrdinalOf<TMWEffectType>, "ef_solorize", 28},
        {OrdinalOf<TMWEffectType>, "ef_solarize", std::nullopt},
        {OrdinalOf<TMWEffectType>, "ef_filter_blue_2", 8},
        {OrdinalOf<TMWEffectType>, "ef_filter_green2", 10},
        {OrdinalOf<TMWEffectType>, "ef_deint_cavt", 35},
        {OrdinalOf<TVP8QualityMode>, "VP8Quality_BestQualityBetaDoNotUse", 0},
        {OrdinalOf<TMWVideoCapAdjust>, "adj_Gain", 9},
        {OrdinalOf<TMWDVCommand>, "DV_PLAY_SLOW_FWD_6", 13},
        {OrdinalOf<TMWDVCommand>, "DV_PLAY_SLOW_REV_6", 25},
        {OrdinalOf<TMWDVCommand>, "DV_REVERSE_PAUSE", 38},
        {OrdinalOf<TMWAudioEffectType>, "AE_ParametricEQ", 28},
        {OrdinalOf<TDCFilterType>, "ftNone", 0},
        {OrdinalOf<TDCFilterType>, "ftFades", 30},
        {OrdinalOf<TMWFFTSize>, "fts1024", 9},
        {OrdinalOf<TDCFFTSize>, "fts1024", 9},
        {OrdinalOf<TMWIPSource>, "IP_HTTP_MJPEGorMPEG4orH264", 1},
        {OrdinalOf<TMWInterleaving>, "Int_None_Buffered", 3},
        {OrdinalOf<TMWPropertyPage>, "ppVFWCompAbout", 5},
        {OrdinalOf<TMWWMVMode>, "MW_WM_V8_SystemProfile", 3},
        {OrdinalOf<TDSSampleGrabberMediaType>, "SG_PCM", 2},
        {OrdinalOf<TWindowMode>, "wmBlackmanHarris", 6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.lookup(c.name), c.ordinal) << c.name;
}

// ---------------------------------------------------------------------------
// Numbers that leave the system
// ---------------------------------------------------------------------------

TEST(AudioEffectFilterType, IsTheSameEffectOneOrdinalUp) {
    EXPECT_EQ(AudioEffectFilterType(TMWAudioEffectType::AE_Amplify), TDCFilterType::ftAmplify);
    EXPECT_EQ(win::Ord(AudioEffectFilterType(TMWAudioEffectType::AE_Amplify)), 1u);
    EXPECT_EQ(win::Ord(AudioEffectFilterType(TMWAudioEffectType::AE_ParametricEQ)), 29u);

    // The two lists name the same effects: "AE_Xyz" becomes "ftXyz", so no
    // component value reaches ftNone or ftFades.
    for (std::size_t i = 0; i < win::EnumCount<TMWAudioEffectType>(); ++i) {
        const auto effect = static_cast<TMWAudioEffectType>(i);
        const TDCFilterType type = AudioEffectFilterType(effect);
        EXPECT_EQ(win::GetEnumName(type).substr(2), win::GetEnumName(effect).substr(3));
        EXPECT_NE(type, TDCFilterType::ftNone);
        EXPECT_NE(type, TDCFilterType::ftFades);
    }
}

TEST(FFTSize, BothTypesMeanThePointsTheirNamesSay) {
    EXPECT_EQ(FFTSizePoints(TMWFFTSize::fts1024), 1024);
    EXPECT_EQ(FFTSizePoints(TDCFFTSize::fts1024), 1024);
    EXPECT_EQ(ToDCFFTSize(TMWFFTSize::fts1024), TDCFFTSize::fts1024);

    for (std::size_t k = 0; k < win::EnumCount<TMWFFTSize>(); ++k) {
        const auto mw = static_cast<TMWFFTSize>(k);
        const std::string_view name = win::GetEnumName(mw);
        SCOPED_TRACE(std::string(name));
        EXPECT_EQ(FFTSizePoints(mw), std::stoi(std::string(name.substr(3))));
        EXPECT_EQ(win::GetEnumName(ToDCFFTSize(mw)), name);
        EXPECT_EQ(ToMWFFTSize(ToDCFFTSize(mw)), mw);
    }
}

TEST(DVNumbers, ReachTheDVFiltersAsTheirConstants) {
    EXPECT_EQ(DVDecoderDisplayResolution(TMWDVVideoResolution::DVR_FULL), 1000);
    EXPECT_EQ(DVDecoderDisplayResolution(TMWDVVideoResolution::DVR_HALF), 1001);
    EXPECT_EQ(DVDecoderDisplayResolution(TMWDVVideoResolution::DVR_QUARTER), 1002);
    EXPECT_EQ(DVDecoderDisplayResolution(TMWDVVideoResolution::DVR_DC), 1003);
    EXPECT_EQ(DVEncoderVideoFormat(TMWDVVideoFormat::DVF_PAL), 2001);
    EXPECT_EQ(DVEncoderVideoFormat(TMWDVVideoFormat::DVF_NTSC), 2000);
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

TEST(T24BitSample, SignExtendsLittleEndianBytes) {
    struct Case {
        T24BitSample sample;
        int32_t value;
    };
    const Case cases[] = {
        {{{0x00, 0x00, 0x00}}, 0},        {{{0x01, 0x02, 0x03}}, 0x030201}, {{{0xFF, 0xFF, 0x7F}}, 8388607},
        {{{0x00, 0x00, 0x80}}, -8388608}, {{{0xFF, 0xFF, 0xFF}}, -1},       {{{0x00, 0x00, 0xFF}}, -65536},
        {{{0x80, 0x00, 0x00}}, 128},  // a high bit in a low byte is not a sign
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.sample.ToInteger(), c.value);
    static_assert(T24BitSample{{0x00, 0x00, 0x80}}.ToInteger() == -8388608);
}

TEST(VisualBuffer, HoldsTenRowsOf8192LevelsRowAfterRow) {
    auto buffer = std::make_unique<TVisualBuffer>();
    const PVisualBuffer data = buffer.get();
    const auto* base = reinterpret_cast<const unsigned char*>(data);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&(*data)[1][0]) - base, 8192 * 4);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&(*data)[9][8191]) - base, 327680 - 4);
    static_assert(sizeof(TComplex[8192]) == 64 * 1024);
}

// ---------------------------------------------------------------------------
// Event types
// ---------------------------------------------------------------------------

// Types that share a signature stay distinct, so each event has its own.
static_assert(!std::is_same_v<TMWStartEvent, TMWStopEvent>);
static_assert(!std::is_same_v<TMWKeyUp, TMWKeyDown>);
static_assert(!std::is_same_v<TMWMouseWheelUpEvent, TMWMouseWheelDownEvent>);
static_assert(!std::is_same_v<TMWMouseLeftDownEvent, TMWMouseX2DoubleClickEvent>);
static_assert(!std::is_same_v<TMWVUMeterEventImageI, TMWDVDeviceEvent>);

// Parameter types and order, as handlers are written against them.
static_assert(std::is_base_of_v<std::function<void(win::WideString, win::IUnknown*)>, TMWFilterEvent>);
static_assert(std::is_base_of_v<std::function<void(win::TBitmap*, int32_t, int32_t)>, TMWFrameEvent>);
static_assert(
    std::is_base_of_v<std::function<void(uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>,
                      TMWAudioFrameEvent>);
static_assert(std::is_base_of_v<std::function<void(win::HBITMAP, win::HBITMAP, int32_t, int32_t, int32_t,
                                                   int32_t, int32_t, int32_t, double, double)>,
                                TMWChangedFrameEvent>);
static_assert(std::is_base_of_v<std::function<void(int32_t, int32_t, bool, bool, bool)>, TMWMouseX1UpEvent>);
static_assert(std::is_base_of_v<
              std::function<void(int32_t, int32_t, bool, bool, bool, bool, bool, bool, bool, bool, int32_t)>,
              TMWMouseWheelDownEvent>);
static_assert(std::is_base_of_v<std::function<void(char, int32_t)>, TMWKeyDown>);
static_assert(std::is_base_of_v<std::function<void(PVisualBuffer, int32_t, int32_t, int32_t, int32_t)>,
                                TDCVisualNotifyEvent>);

TEST(EventTypes, AreAssignedOnlyOnceAHandlerIsSet) {
    TMWTVTunerTuneChannelsEvent onScan;
    EXPECT_FALSE(onScan);
    int32_t got = 0;
    onScan = [&](bool signal, int32_t channel, int32_t frequency, int32_t progress) {
        got = (signal ? 1000 : 0) + channel * 100 + frequency * 10 + progress;
    };
    ASSERT_TRUE(onScan);
    onScan(true, 4, 5, 6);
    EXPECT_EQ(got, 1456);
    onScan = nullptr;
    EXPECT_FALSE(onScan);
}

}  // namespace
}  // namespace pixhaul
