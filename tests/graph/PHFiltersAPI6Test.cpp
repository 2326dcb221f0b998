// The effect record handed to the video-effects filter: its layout, its
// defaults and the owner that frees its strings.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "graph/PHFiltersAPI6.h"
#include "graph/PixhaulTypes6.h"

namespace pixhaul {
namespace {

int32_t IntAt(const CMWEffect& e, std::size_t offset) {
    int32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&e) + offset, sizeof v);
    return v;
}

win::BSTR StringAt(const CMWEffect& e, std::size_t offset) {
    win::BSTR s = nullptr;
    std::memcpy(&s, reinterpret_cast<const unsigned char*>(&e) + offset, sizeof s);
    return s;
}

TEST(EffectRecordTest, ANewRecordAfterClearEffectHoldsTheDefaultsAtTheirOffsets) {
    CMWEffect_Main item;
    ClearEffect(item.Effect);
    const CMWEffect& e = item.Effect;
    // Offsets of our layout: the text logo starts at 104 (8-aligned), its
    // strings are 8 bytes wide.
    constexpr std::size_t kFontName = 104 + 152;
    ASSERT_NE(StringAt(e, kFontName), nullptr);
    EXPECT_EQ(std::u16string(StringAt(e, kFontName)), u"Arial");
    EXPECT_EQ(win::SysStringLen(StringAt(e, kFontName)), 5u);
    const struct {
        std::size_t offset;
        int32_t value;
    } set[] = {{104 + 12, 32}, {104 + 8, -1}, {104 + 76, 255}, {104 + 108, 1}, {104 + 112, 1}};
    std::set<std::size_t> named;
    for (const auto& c : set) {
        EXPECT_EQ(IntAt(e, c.offset), c.value) << "offset " << c.offset;
        named.insert(c.offset);
    }
    // Every other byte is 0: the remaining ints and the other string pointers.
    for (std::size_t off = 0; off < sizeof(CMWEffect); off += 4) {
        if (named.count(off) != 0 || off == kFontName || off == kFontName + 4) continue;
        EXPECT_EQ(IntAt(e, off), 0) << "offset " << off;
    }
}

TEST(EffectRecordTest, ClearEffectKeepsTheFieldsItDoesNotName) {
    CMWEffect_Main item;
    CMWEffect& e = item.Effect;
    e.EffectType = static_cast<int32_t>(TMWEffectType::ef_blur);
    e.TriangleParam = 7;
    e.AdaptiveParam2 = 8;
    e.TextLogo.DateTimeMode = -1;
    CMWEffect_Main::SetString(e.TextLogo.DateTimeFormat, u"hh:nn");
    CMWEffect_Main::SetString(e.TextLogo.Text, u"old text");  // replaced and freed
    CMWEffect_Main::SetString(e.TextLogo.FontName, u"Courier");
    e.GraphicLogo.Mode = 3;
    CMWEffect_Main::SetString(e.GraphicLogo.FileName, u"logo.bmp");
    e.CASTParams[9] = 192;
    e.BlendParam4 = 2.5;
    e.ID = 9;
    e.IntValue = 4;
    e.Style = 5;
    e.TextLogo.ShapeParam5 = 6;
    ClearEffect(e);
    EXPECT_EQ(e.EffectType, static_cast<int32_t>(TMWEffectType::ef_blur));
    EXPECT_EQ(e.TriangleParam, 7);
    EXPECT_EQ(e.AdaptiveParam2, 8);
    EXPECT_EQ(e.TextLogo.DateTimeMode, -1);
    EXPECT_EQ(std::u16string(e.TextLogo.DateTimeFormat), u"hh:nn");
    EXPECT_EQ(e.GraphicLogo.Mode, 3);
    EXPECT_EQ(std::u16string(e.GraphicLogo.FileName), u"logo.bmp");
    EXPECT_EQ(e.CASTParams[9], 192);
    EXPECT_EQ(e.BlendParam4, 2.5);
    EXPECT_EQ(e.ID, 0);
    EXPECT_EQ(e.IntValue, 0);
    EXPECT_EQ(e.Style, 0);
    EXPECT_EQ(e.TextLogo.ShapeParam5, 0);
    EXPECT_EQ(e.TextLogo.Text, nullptr);
    EXPECT_EQ(std::u16string(e.TextLogo.FontName), u"Arial");
}

// The sanitizer build checks that the owner frees each string once.
TEST(EffectRecordTest, ACopyOfTheRecordSharesTheStringsItsOwnerFrees) {
    CMWEffect copy{};
    {
        CMWEffect_Main item;
        ClearEffect(item.Effect);
        CMWEffect_Main::SetString(item.Effect.TextLogo.Text, u"Logo");
        copy = item.Effect;  // by value, as to the filter
        EXPECT_EQ(copy.TextLogo.Text, item.Effect.TextLogo.Text);
        CMWEffect_Main::SetString(item.Effect.TextLogo.Text, u"");
        EXPECT_EQ(item.Effect.TextLogo.Text, nullptr) << "an empty string is nil";
    }
}

TEST(EffectRecordTest, MFVideoNormalizedRectKeepsTheOrderOfItsValues) {
    const MFVideoNormalizedRect r = MFVideoNormalizedRect(0.1f, 0.2f, 0.7f, 0.9f);
    EXPECT_EQ(r.left, 0.1f);
    EXPECT_EQ(r.top, 0.2f);
    EXPECT_EQ(r.right, 0.7f);
    EXPECT_EQ(r.bottom, 0.9f);
}

}  // namespace
}  // namespace pixhaul
