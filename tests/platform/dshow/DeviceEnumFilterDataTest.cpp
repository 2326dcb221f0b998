// The registry's record of the installed filters: the instance keys kept in
// step with the filter registry table, and the "FilterData" form.
#include "platform/dshow/FilterData.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32/Registry.h"
#include "platform/win32/WinError.h"
#include "tests/platform/dshow/DeviceEnumTestSupport.h"

namespace win {
namespace {

using namespace devenum_test;

// Reads a string value in two calls, the first for type and size, the second for the text. A
// missing value and one of another type both give nullopt. The size is in bytes and includes the
// terminator: "AB" takes 6 bytes, so three characters are read and the last is dropped.
std::optional<WideString> TextValue(HKEY key, const char16_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    WideString text(size / 2, u'\0');
    RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
    text.pop_back();  // the terminator
    return text;
}

// Writes the lowest byte first whatever the byte order of the machine: 0x00600000 becomes 00 00 60
// 00.
void PutDword(std::vector<BYTE>& out, DWORD v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

void PutGuid(std::vector<BYTE>& out, const GUID& g) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&g);
    out.insert(out.end(), bytes, bytes + 16);  // the memory layout is little-endian here
}

TEST(FilterData, RegisteringWritesTheInstanceKeyAndRemovingDeletesIt) {
    // The two pins differ in direction and in flags, so mixing them up, or losing a flag, shows in
    // the comparison below.
    std::vector<RegFilterPin> pins(2);
    pins[0].direction = PINDIR_INPUT;
    pins[0].rendered = true;
    // The second entry has a null subtype, which has to come back as it is and not be dropped as
    // empty.
    pins[0].mediaTypes = {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}, {MEDIATYPE_Audio, GUID_NULL}};
    pins[1].direction = PINDIR_OUTPUT;
    pins[1].many = true;
    pins[1].zero = true;
    const CLSID clsid = TestGuid(0x200);
    const WideString path = FilterInstanceKey(clsid);
    EXPECT_EQ(path, u"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\" + clsid.ToWideString());
    {
        // The entry registers the filter when it is constructed and removes it at the closing
        // brace. The checks after the block depend on that lifetime.
        ScopedEntry entry(clsid, u"Mirrored Filter", {}, 0x00612345, pins);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
        EXPECT_EQ(TextValue(key, u"FriendlyName"), u"Mirrored Filter");
        EXPECT_EQ(TextValue(key, u"CLSID"), clsid.ToWideString());
        RegCloseKey(key);

        std::optional<std::vector<BYTE>> data = ReadFilterData(clsid);
        ASSERT_TRUE(data.has_value());
        // This shows that the registry holds what the serialiser makes; the bytes themselves are
        // compared with a list written by hand in the next test.
        EXPECT_EQ(*data, SerializeFilterData(0x00612345, pins));
        std::optional<FilterDataRecord> record = ParseFilterData(data->data(), data->size());
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->merit, 0x00612345u);
        ASSERT_EQ(record->pins.size(), 2u);
        EXPECT_EQ(record->pins[0].direction, PINDIR_INPUT);
        EXPECT_TRUE(record->pins[0].rendered);
        ASSERT_EQ(record->pins[0].mediaTypes.size(), 2u);
        EXPECT_EQ(record->pins[0].mediaTypes[0].subType, MEDIASUBTYPE_PCM);
        EXPECT_EQ(record->pins[0].mediaTypes[1].subType, GUID_NULL);
        EXPECT_EQ(record->pins[1].direction, PINDIR_OUTPUT);
        EXPECT_TRUE(record->pins[1].many);
        EXPECT_TRUE(record->pins[1].zero);
        EXPECT_FALSE(record->pins[1].rendered);
        EXPECT_EQ(RegistryMerit(clsid), 0x00612345u);
    }
    HKEY key = nullptr;
    // The whole instance key has to be gone, not just its values, and both readers then answer
    // with nothing.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(ReadFilterData(clsid).has_value());
    EXPECT_FALSE(RegistryMerit(clsid).has_value());
}

TEST(FilterData, TheSerialisedFormIsTheDocumentedOne) {
    std::vector<RegFilterPin> pins(1);
    pins[0].direction = PINDIR_OUTPUT;
    pins[0].rendered = true;
    pins[0].mediaTypes = {{MEDIATYPE_Video, MEDIASUBTYPE_YUY2}};

    // Built by hand, without the serialiser, so that a change of the form cannot pass unnoticed.
    // Version, merit and pin count take 12 bytes. The pin follows with four DWORDs and a GUID, 32
    // bytes, then 32 more for its one media type: 76 in all.
    std::vector<BYTE> expected;
    PutDword(expected, 2);
    PutDword(expected, MERIT_NORMAL);
    PutDword(expected, 1);
    PutDword(expected, REG_PINFLAG_B_RENDERER | REG_PINFLAG_B_OUTPUT);
    PutDword(expected, 0);
    PutDword(expected, 1);
    PutDword(expected, 0);
    PutGuid(expected, GUID_NULL);
    PutGuid(expected, MEDIATYPE_Video);
    PutGuid(expected, MEDIASUBTYPE_YUY2);
    const std::vector<BYTE> data = SerializeFilterData(MERIT_NORMAL, pins);
    EXPECT_EQ(data, expected);
    // The merit sits at bytes 4 to 7: 00 00 60 00 for MERIT_NORMAL.
    EXPECT_EQ(std::vector<BYTE>(data.begin() + 4, data.begin() + 8),
              (std::vector<BYTE>{0x00, 0x00, 0x60, 0x00}));
}

TEST(FilterData, ParsingRefusesWhatIsNotACompleteRecord) {
    std::vector<RegFilterPin> pins(1);
    pins[0].mediaTypes = {{MEDIATYPE_Video, GUID_NULL}};
    const std::vector<BYTE> good = SerializeFilterData(7, pins);
    // The unchanged record has to parse, or the refusals below would prove nothing.
    ASSERT_TRUE(ParseFilterData(good.data(), good.size()).has_value());

    // Works on a copy, so each case differs from the good record in one place.
    auto with = [&](auto change) {
        std::vector<BYTE> bytes = good;
        change(bytes);
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    };
    // The record is 76 bytes and its pin starts at byte 12. Cutting at 8 loses the pin count;
    // cutting at 30 ends inside the pin, whose fixed part runs to byte 44. Setting the top byte of
    // the type count turns 1 into 0xFF000001, and that many 32-byte types no longer fit a 32-bit
    // size, so the count has to be checked against the bytes that are left.
    const Case cases[] = {
        {"only version and merit", std::vector<BYTE>(good.begin(), good.begin() + 8)},
        {"another version", with([](std::vector<BYTE>& b) { b[0] = 1; })},
        {"a pin cut short", std::vector<BYTE>(good.begin(), good.begin() + 30)},
        {"a media type cut short", std::vector<BYTE>(good.begin(), good.end() - 1)},
        {"more pins than there are", with([](std::vector<BYTE>& b) { b[8] = 2; })},
        {"a huge count of types", with([](std::vector<BYTE>& b) { b[12 + 8 + 3] = 0xFF; })},
        {"mediums, which the form has none of", with([](std::vector<BYTE>& b) { b[12 + 12] = 1; })},
        {"bytes after the last pin", with([](std::vector<BYTE>& b) { b.push_back(0); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ParseFilterData(c.bytes.data(), c.bytes.size()).has_value());
    }
    // No data at all is refused like a short record.
    EXPECT_FALSE(ParseFilterData(nullptr, 0).has_value());
}

TEST(FilterData, AMeritWrittenToTheRegistryIsTheOneReadBack) {
    const CLSID clsid = TestGuid(0x210);
    ScopedEntry entry(clsid, u"Demoted", {}, MERIT_PREFERRED);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, FilterInstanceKey(clsid).c_str(), 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    std::vector<BYTE> data = *ReadFilterData(clsid);
    // The merit's bytes are 4 to 7, lowest first. MERIT_PREFERRED is 0x00800000, so changing byte
    // 6 from 0x80 to 0x20 gives 0x00200000.
    data[6] = 0x20;  // MERIT_DO_NOT_USE
    ASSERT_EQ(RegSetValueExW(key, u"FilterData", 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    EXPECT_EQ(RegistryMerit(clsid), MERIT_DO_NOT_USE);

    // A value of another type, or one too short, gives no merit.
    const DWORD asDword = MERIT_NORMAL;
    // The type decides here: the value exists and has four bytes, but it is not binary.
    ASSERT_EQ(RegSetValueExW(key, u"FilterData", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&asDword), 4),
              ERROR_SUCCESS);
    EXPECT_FALSE(ReadFilterData(clsid).has_value());
    EXPECT_FALSE(RegistryMerit(clsid).has_value());
    // Six bytes hold the version and just half of the merit.
    const BYTE shortData[] = {2, 0, 0, 0, 0, 0};
    ASSERT_EQ(RegSetValueExW(key, u"FilterData", 0, REG_BINARY, shortData, sizeof shortData), ERROR_SUCCESS);
    EXPECT_FALSE(RegistryMerit(clsid).has_value());
    // Closed before the entry goes out of scope and takes the key with it.
    RegCloseKey(key);
}

}  // namespace
}  // namespace win
