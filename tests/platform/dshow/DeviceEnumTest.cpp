// The system device enumerator: what a category lists and in which order,
// the monikers' property bags, binding, display names, and the enumerator
// of monikers itself.
#include "platform/dshow/DeviceEnum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "platform/dshow/FilterData.h"
#include "platform/win32/Registry.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinString.h"
#include "tests/platform/dshow/DeviceEnumTestSupport.h"

namespace win {
namespace {

using namespace devenum_test;

// Two categories made for these tests, so their lists hold what a test puts there and can be
// compared as a whole, order included.
const GUID kCategory = TestGuid(0x100);
const GUID kOtherCategory = TestGuid(0x101);

// A device source listing the test's devices in kCategory only; each device
// binds to a NullFilter of its own class and counts the bindings.
class DeviceEnumTest : public testing::Test {
protected:
    // The class is kept beside the info, and the source below turns it into a factory each time it
    // lists the device. GUID_NULL means no factory, and binding such a device fails.
    struct TestDevice {
        DeviceMonikerInfo info;
        CLSID filterClass;
    };

    DeviceEnumTest()
        : source_([this](REFGUID category) {
              std::vector<DeviceMonikerInfo> listed;
              // Counted before the category is looked at, so asking for any category adds one.
              ++asked_;
              if (category != kCategory) return listed;
              for (const TestDevice& d : devices_) {
                  // A copy, so the factory is added to what is handed out and the test's own list
                  // stays as it was written.
                  DeviceMonikerInfo info = d.info;
                  const CLSID filterClass = d.filterClass;
                  if (filterClass != GUID_NULL) {
                      // The class is captured by value, because d refers to an element of a list
                      // that tests change later. The fixture is captured by pointer for the count,
                      // so a moniker must not be bound after the fixture is gone.
                      info.createFilter = [this, filterClass](ComPtr<IBaseFilter>& filter) {
                          ++bound_;
                          filter = MakeCom<NullFilter>(filterClass);
                          return S_OK;
                      };
                  }
                  listed.push_back(std::move(info));
              }
              return listed;
          }) {}

    // The same class goes into the text the bag shows and into the filter that binding makes.
    // Tests that don't care about the class share the default one.
    static TestDevice Device(WideString name, WideString path, CLSID filterClass = TestGuid(0x1F0)) {
        TestDevice d;
        d.info.friendlyName = std::move(name);
        d.info.devicePath = std::move(path);
        d.info.clsid = filterClass.ToWideString();
        d.filterClass = filterClass;
        return d;
    }

    // Tests may change this list at any time; the change shows in the next enumeration.
    std::vector<TestDevice> devices_;
    int asked_ = 0;
    int bound_ = 0;

private:
    // Declared last on purpose: its callback uses the members above, so they have to be
    // constructed before it and destroyed after it.
    ScopedDeviceSource source_;
};

TEST_F(DeviceEnumTest, TheCategoryListNamesEveryStockCategoryByItsGuid) {
    const std::map<GUID, WideString> expected = {
        {CLSID_VideoInputDeviceCategory, u"Video Capture Sources"},
        {CLSID_AudioInputDeviceCategory, u"Audio Capture Sources"},
        {CLSID_AudioRendererCategory, u"Audio Renderers"},
        {CLSID_AudioCompressorCategory, u"Audio Compressors"},
        {CLSID_VideoCompressorCategory, u"Video Compressors"},
        {CLSID_LegacyAmFilterCategory, u"DirectShow Filters"},
        {AM_KSCATEGORY_CAPTURE, u"WDM Streaming Capture Devices"},
        {AM_KSCATEGORY_TVTUNER, u"WDM Streaming TV Tuner Devices"},
        {AM_KSCATEGORY_TVAUDIO, u"WDM Streaming TV Audio Devices"},
        {AM_KSCATEGORY_CROSSBAR, u"WDM Streaming Crossbar Devices"},
        {KSCATEGORY_ENCODER, u"WDM Streaming Encoder Devices"},
        {KSCATEGORY_MULTIPLEXER, u"WDM Streaming Multiplexer Devices"},
    };
    ASSERT_TRUE(AddFilterCategory({kOtherCategory, u"Test Category"}));
    std::map<GUID, WideString> listed;
    for (const auto& m : Monikers(CLSID_ActiveMovieCategories)) {
        // A missing CLSID becomes an empty string, which does not parse, so the test stops at the
        // line below.
        std::optional<GUID> clsid = GUID::TryParse(TextOf(m.get(), u"CLSID").value_or(u""));
        ASSERT_TRUE(clsid.has_value());
        // Collected by GUID, so the order of the categories does not matter here.
        listed[*clsid] = TextOf(m.get(), u"FriendlyName").value_or(u"");
        // A category names no object.
        ComPtr<IBaseFilter> filter;
        EXPECT_EQ(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.put_void()), REGDB_E_CLASSNOTREG);
    }
    // Indexing gives an empty name for a category that was not listed, so a missing one shows up
    // as a wrong name.
    for (const auto& [clsid, name] : expected)
        EXPECT_EQ(listed[clsid], name);
    EXPECT_EQ(listed[kOtherCategory], u"Test Category");
    // Asked with count, because indexing would itself insert the entry.
    EXPECT_EQ(listed.count(CLSID_ActiveMovieCategories), 0u);

    EXPECT_FALSE(AddFilterCategory({CLSID_ActiveMovieCategories, u"Itself"}));
    EXPECT_FALSE(AddFilterCategory({GUID_NULL, u"Nothing"}));
}

TEST_F(DeviceEnumTest, AnEmptyCategoryAnswersSFalseAndNoEnumerator) {
    ComPtr<IEnumMoniker> monikers;
    // S_FALSE passes SUCCEEDED, so a caller has to compare with S_OK, or test the pointer, before
    // using the enumerator.
    EXPECT_EQ(NewDeviceEnum()->CreateClassEnumerator(TestGuid(0x1AA), monikers.put(), 0), S_FALSE);
    EXPECT_EQ(monikers, nullptr);
    // This category is empty as well, but the null pointer is reported first.
    EXPECT_EQ(NewDeviceEnum()->CreateClassEnumerator(kCategory, nullptr, 0), E_POINTER);
}

TEST_F(DeviceEnumTest, DevicesComeFirstThenTheTableEntriesOfTheCategoryAndAllEntriesAreDirectShowFilters) {
    // B stands before A to show that devices keep the order of their source and are not sorted by
    // name.
    devices_ = {Device(u"Camera B", u"\\\\?\\b"), Device(u"Camera A", u"\\\\?\\a")};
    ScopedEntry inCategory(TestGuid(0x110), u"Filter In", {kCategory}, MERIT_NORMAL);
    ScopedEntry elsewhere(TestGuid(0x111), u"Filter Elsewhere", {kOtherCategory}, MERIT_NORMAL);
    // The wanted category is second in this entry's list and still counts. The filter appears once
    // in each of its categories.
    ScopedEntry twice(TestGuid(0x112), u"Filter Twice", {kOtherCategory, kCategory}, MERIT_NORMAL);

    EXPECT_EQ(NamesOf(Monikers(kCategory)),
              (std::vector<WideString>{u"Camera B", u"Camera A", u"Filter In", u"Filter Twice"}));
    EXPECT_EQ(NamesOf(Monikers(kOtherCategory)),
              (std::vector<WideString>{u"Filter Elsewhere", u"Filter Twice"}));

    // This list takes in every table entry, and entries from elsewhere may be among them, so the
    // test looks for its own names and does not compare the whole list.
    std::vector<WideString> all = NamesOf(Monikers(CLSID_LegacyAmFilterCategory));
    for (const char16_t* name : {u"Filter In", u"Filter Elsewhere", u"Filter Twice"})
        EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << WideToUtf8(name);
    EXPECT_EQ(std::find(all.begin(), all.end(), u"Camera A"), all.end());
}

TEST_F(DeviceEnumTest, EachEnumerationIsASnapshotOfItsMoment) {
    devices_ = {Device(u"First", u"p1")};
    ComPtr<IEnumMoniker> before;
    ASSERT_EQ(NewDeviceEnum()->CreateClassEnumerator(kCategory, before.put(), 0), S_OK);
    // Taken after the first enumerator was created, so the difference below covers what follows.
    const int askedBefore = asked_;

    devices_.push_back(Device(u"Plugged", u"p2"));
    ScopedEntry added(TestGuid(0x120), u"Installed", {kCategory}, MERIT_NORMAL);

    // The enumerator made earlier still yields the old list: the new device and the new filter are
    // both missing.
    EXPECT_EQ(NamesOf(Drain(before.get())), (std::vector<WideString>{u"First"}));
    EXPECT_EQ(NamesOf(Monikers(kCategory)), (std::vector<WideString>{u"First", u"Plugged", u"Installed"}));
    // Draining the old enumerator asked nobody; the one new question comes from the fresh
    // enumeration.
    EXPECT_EQ(asked_, askedBefore + 1) << "the device source is asked once per enumeration";

    // Removed ahead of its scope to show that later enumerations also lose entries.
    added.Remove();
    devices_.erase(devices_.begin());
    EXPECT_EQ(NamesOf(Monikers(kCategory)), (std::vector<WideString>{u"Plugged"}));
}

TEST_F(DeviceEnumTest, TheBagAnswersWhatTheEntryHasAndNothingElse) {
    TestDevice full = Device(u"Full", u"\\\\?\\full");
    full.info.description = u"A description";
    full.info.fccHandler = u"dvsd";
    full.info.filterData = std::vector<BYTE>{1, 2, 3};
    // Has a name and nothing more, to show what the bag says about absent values.
    TestDevice bare;
    bare.info.friendlyName = u"Bare";
    TestDevice broken = Device(u"Broken", u"\\\\?\\broken");
    // Makes every read from this device's bag fail with the given code, even for the name it does
    // have.
    broken.info.readFailure = E_FAIL;
    devices_ = {full, bare, broken};

    std::vector<ComPtr<IMoniker>> monikers = Monikers(kCategory);
    ASSERT_EQ(monikers.size(), 3u);
    IMoniker* fullMoniker = monikers[0].get();
    EXPECT_EQ(TextOf(fullMoniker, u"FriendlyName"), u"Full");
    EXPECT_EQ(TextOf(fullMoniker, u"description"), u"A description") << "names are read without case";
    EXPECT_EQ(TextOf(fullMoniker, u"FccHandler"), u"dvsd");
    EXPECT_EQ(TextOf(fullMoniker, u"DevicePath"), u"\\\\?\\full");
    EXPECT_EQ(TextOf(fullMoniker, u"CLSID"), TestGuid(0x1F0).ToWideString());

    ComPtr<IPropertyBag> bag = BagOf(fullMoniker);
    VARIANT v;
    // An empty variant asks for the value in its own type. A variant that already has a type asks
    // for that type, as the mismatch checks below show.
    VariantInit(&v);
    ASSERT_EQ(bag->Read(u"FilterData", &v, nullptr), S_OK);
    ASSERT_EQ(v.vt, VT_ARRAY | VT_UI1);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(v.parray, &data), S_OK);
    EXPECT_EQ(std::memcmp(data, "\x01\x02\x03", 3), 0);
    LONG upper = -1;
    // The bound is the last index, not the count: three bytes give 2.
    SafeArrayGetUBound(v.parray, 1, &upper);
    EXPECT_EQ(upper, 2);
    // The access locks the array, and VariantClear cannot free an array that is still locked.
    SafeArrayUnaccessData(v.parray);
    VariantClear(&v);

    // A value of another type than the one asked for is refused, the variant left alone.
    v.vt = VT_I4;
    v.lVal = 42;
    EXPECT_EQ(bag->Read(u"FriendlyName", &v, nullptr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(v.lVal, 42);
    // The other way round: a string is asked for and the value is a byte array. The null string
    // leaves nothing to free afterwards.
    v.vt = VT_BSTR;
    v.bstrVal = nullptr;
    EXPECT_EQ(bag->Read(u"FilterData", &v, nullptr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(bag->Write(u"FriendlyName", &v), E_ACCESSDENIED);
    // Init is enough here, since the variant holds nothing that would need clearing.
    VariantInit(&v);

    ComPtr<IPropertyBag> bareBag = BagOf(monikers[1].get());
    for (const char16_t* absent : {u"Description", u"CLSID", u"DevicePath", u"FccHandler", u"FilterData"}) {
        // Emptied on each pass, so that a type left by an earlier read is not taken for a request.
        VariantInit(&v);
        EXPECT_EQ(bareBag->Read(absent, &v, nullptr), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
            << WideToUtf8(absent);
        EXPECT_EQ(v.vt, VT_EMPTY);
    }

    ComPtr<IPropertyBag> brokenBag = BagOf(monikers[2].get());
    VariantInit(&v);
    EXPECT_EQ(brokenBag->Read(u"FriendlyName", &v, nullptr), E_FAIL);
    EXPECT_EQ(bag->Read(nullptr, &v, nullptr), E_POINTER);
}

TEST_F(DeviceEnumTest, ATableEntrysBagCarriesTheFilterDataTheRegistryHolds) {
    std::vector<RegFilterPin> pins(1);
    pins[0].direction = PINDIR_OUTPUT;
    pins[0].mediaTypes = {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}};
    ScopedEntry entry(TestGuid(0x130), u"With Data", {kCategory}, MERIT_UNLIKELY, pins);

    std::vector<ComPtr<IMoniker>> monikers = Monikers(kCategory);
    ASSERT_EQ(monikers.size(), 1u);
    EXPECT_EQ(TextOf(monikers[0].get(), u"CLSID"), entry.Clsid().ToWideString());
    ComPtr<IPropertyBag> bag = BagOf(monikers[0].get());
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(bag->Read(u"FilterData", &v, nullptr), S_OK);
    ASSERT_EQ(v.vt, VT_ARRAY | VT_UI1);
    // The expected bytes are made from the same merit and pins the entry was registered with.
    std::vector<BYTE> expected = SerializeFilterData(MERIT_UNLIKELY, pins);
    ASSERT_EQ(SafeArrayGetElemsize(v.parray), 1u);
    LONG upper = -1;
    SafeArrayGetUBound(v.parray, 1, &upper);
    // The upper bound is the last index, so one is added to get the size.
    ASSERT_EQ(static_cast<std::size_t>(upper + 1), expected.size());
    void* data = nullptr;
    SafeArrayAccessData(v.parray, &data);
    EXPECT_EQ(std::memcmp(data, expected.data(), expected.size()), 0);
    SafeArrayUnaccessData(v.parray);
    // This also leaves the variant empty, and the read at the end of the test relies on that.
    VariantClear(&v);

    // Without the registry's value the bag has none either.
    HKEY key = nullptr;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_CLASSES_ROOT, FilterInstanceKey(entry.Clsid()).c_str(), 0, KEY_ALL_ACCESS, &key),
        ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueW(key, u"FilterData"), ERROR_SUCCESS);
    RegCloseKey(key);
    // Enumerated again, because the first monikers were made while the value was still there.
    monikers = Monikers(kCategory);
    ASSERT_EQ(monikers.size(), 1u);
    bag = BagOf(monikers[0].get());
    EXPECT_EQ(bag->Read(u"FilterData", &v, nullptr), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(DeviceEnumTest, BindingMakesTheEntrysFilterWhileItIsThere) {
    devices_ = {Device(u"Bindable", u"b", TestGuid(0x141))};
    TestDevice unbindable = Device(u"No filter", u"n", GUID_NULL);
    devices_.push_back(unbindable);
    ScopedEntry entry(TestGuid(0x140), u"Table Filter", {kCategory}, MERIT_NORMAL);

    std::vector<ComPtr<IMoniker>> monikers = Monikers(kCategory);
    // The order is fixed: the bindable device, the device without a filter, then the table's
    // filter. The indices below count on it.
    ASSERT_EQ(monikers.size(), 3u);
    // Each filter reports its own class, which tells whether the right one was made.
    auto classOf = [](IBaseFilter* filter) {
        CLSID clsid = GUID_NULL;
        filter->GetClassID(&clsid);
        return clsid;
    };

    ComPtr<IBaseFilter> device;
    ASSERT_EQ(monikers[0]->BindToObject(nullptr, nullptr, IID_IBaseFilter, device.put_void()), S_OK);
    EXPECT_EQ(classOf(device.get()), TestGuid(0x141));
    EXPECT_EQ(bound_, 1);

    ComPtr<IBaseFilter> none;
    EXPECT_EQ(monikers[1]->BindToObject(nullptr, nullptr, IID_IBaseFilter, none.put_void()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(none, nullptr);

    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(monikers[2]->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.put_void()), S_OK);
    EXPECT_EQ(classOf(filter.get()), entry.Clsid());
    // Read before the later bindings, which may make further filters.
    EXPECT_EQ(entry.Made(), 1);

    // An interface the filter lacks, and a bind context that keeps the object.
    ComPtr<IMoniker> wrong;
    // The filter exists but has no such interface. The error differs from that of an entry without
    // a filter, and the pointer is null in both cases.
    EXPECT_EQ(monikers[2]->BindToObject(nullptr, nullptr, IID_IMoniker, wrong.put_void()), E_NOINTERFACE);
    EXPECT_EQ(wrong, nullptr);
    ComPtr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.put()), S_OK);
    ComPtr<IBaseFilter> kept;
    ASSERT_EQ(monikers[2]->BindToObject(context.get(), nullptr, IID_IBaseFilter, kept.put_void()), S_OK);
    // Revoking succeeds only for an object that the context holds, so S_OK proves that binding
    // registered the filter there.
    EXPECT_EQ(context->RevokeObjectBound(kept.get()), S_OK);

    // Once the filter is no longer installed its moniker makes nothing.
    entry.Remove();
    ComPtr<IBaseFilter> gone;
    // This moniker was made while the filter was installed. It looks the filter up when it is
    // bound, so holding an old moniker does not keep the entry usable.
    EXPECT_EQ(monikers[2]->BindToObject(nullptr, nullptr, IID_IBaseFilter, gone.put_void()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(gone, nullptr);
}

TEST_F(DeviceEnumTest, DisplayNamesTellDevicesFromFiltersAndDecideEquality) {
    devices_ = {Device(u"Cam", u"\\\\?\\usb#cam"), Device(u"Other", u"\\\\?\\usb#other")};
    // A name set by the source takes the place of the one otherwise built from the device path.
    devices_[1].info.displayName = u"@device:pnp:custom";
    ScopedEntry entry(TestGuid(0x150), u"Filter", {kCategory}, MERIT_NORMAL);

    // Two enumerations give separate objects for the same entries, so the equality below cannot
    // come from comparing addresses.
    std::vector<ComPtr<IMoniker>> first = Monikers(kCategory);
    std::vector<ComPtr<IMoniker>> second = Monikers(kCategory);
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(DisplayNameOf(first[0].get()), u"@device:pnp:\\\\?\\usb#cam");
    EXPECT_EQ(DisplayNameOf(first[1].get()), u"@device:pnp:custom");
    EXPECT_EQ(DisplayNameOf(first[2].get()),
              u"@device:sw:" + kCategory.ToWideString() + u"\\" + entry.Clsid().ToWideString());

    for (std::size_t i = 0; i < first.size(); ++i) {
        for (std::size_t j = 0; j < second.size(); ++j) {
            // Nine pairs are compared; the three on the diagonal are equal and the other six are
            // not.
            EXPECT_EQ(first[i]->IsEqual(second[j].get()), i == j ? S_OK : S_FALSE) << i << " " << j;
        }
        // The two start out different, so a Hash that wrote nothing would be noticed.
        DWORD a = 0;
        DWORD b = 1;
        first[i]->Hash(&a);
        second[i]->Hash(&b);
        EXPECT_EQ(a, b);
    }
    // A null moniker is a bad argument, not just an unequal one.
    EXPECT_EQ(first[0]->IsEqual(nullptr), E_INVALIDARG);
}

TEST_F(DeviceEnumTest, TheMonikerEnumeratorFollowsTheEnumeratorRules) {
    devices_ = {Device(u"0", u"0"), Device(u"1", u"1"), Device(u"2", u"2")};
    ComPtr<IEnumMoniker> e;
    ASSERT_EQ(NewDeviceEnum()->CreateClassEnumerator(kCategory, e.put(), 0), S_OK);

    IMoniker* batch[4] = {};
    // The odd starting value makes it visible whether the calls below really write the count.
    ULONG fetched = 99;
    EXPECT_EQ(e->Next(2, batch, nullptr), E_INVALIDARG) << "several at once need a count";
    EXPECT_EQ(e->Next(1, nullptr, &fetched), E_POINTER);
    // The two refused calls did not move the position: this batch starts with the first device, so
    // its second entry is "1".
    ASSERT_EQ(e->Next(2, batch, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(TextOf(batch[1], u"FriendlyName"), u"1");
    for (ULONG i = 0; i < fetched; ++i)
        batch[i]->Release();

    ComPtr<IEnumMoniker> clone;
    ASSERT_EQ(e->Clone(clone.put()), S_OK);
    EXPECT_EQ(NamesOf(Drain(clone.get())), (std::vector<WideString>{u"2"})) << "a clone starts where it was";

    // Draining the clone left this enumerator where it was, with one device remaining. Four are
    // asked for, one comes, and just that one is released.
    ASSERT_EQ(e->Next(4, batch, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    batch[0]->Release();
    EXPECT_EQ(e->Next(1, batch, &fetched), S_FALSE);
    // At the end the count is written as zero and does not keep the 1 from the call before.
    EXPECT_EQ(fetched, 0u);

    EXPECT_EQ(e->Reset(), S_OK);
    // Two of three can be skipped, leaving "2". Skipping five runs out, gives S_FALSE and leaves
    // the position at the end, so the drain after it finds nothing.
    EXPECT_EQ(e->Skip(2), S_OK);
    EXPECT_EQ(NamesOf(Drain(e.get())), (std::vector<WideString>{u"2"}));
    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Skip(5), S_FALSE);
    EXPECT_TRUE(Drain(e.get()).empty());
}

TEST_F(DeviceEnumTest, FlagsChooseDevicesOrFiltersAndLeaveOutUnusableMerits) {
    devices_ = {Device(u"Device", u"d")};
    ScopedEntry usable(TestGuid(0x160), u"Usable", {kCategory}, MERIT_NORMAL);
    ScopedEntry unusable(TestGuid(0x161), u"Unusable", {kCategory}, MERIT_DO_NOT_USE);

    struct Case {
        DWORD flags;
        std::vector<WideString> names;
    };
    // With no flags everything is listed. Naming devices or filters limits the list to them, and
    // naming both brings both back. The merit flag drops the filter whose merit is exactly
    // MERIT_DO_NOT_USE, so the limit itself is excluded, while the device stays.
    const Case cases[] = {
        {0, {u"Device", u"Usable", u"Unusable"}},
        {CDEF_DEVMON_PNP_DEVICE, {u"Device"}},
        {CDEF_DEVMON_CMGR_DEVICE, {u"Device"}},
        {CDEF_DEVMON_FILTER, {u"Usable", u"Unusable"}},
        {CDEF_DEVMON_FILTER | CDEF_DEVMON_PNP_DEVICE, {u"Device", u"Usable", u"Unusable"}},
        {CDEF_MERIT_ABOVE_DO_NOT_USE, {u"Device", u"Usable"}},
        {CDEF_CLASS_DEFAULT | CDEF_BYPASS_CLASS_MANAGER, {u"Device", u"Usable", u"Unusable"}},
    };
    // Each case enumerates anew over the same three entries, so the flags alone account for the
    // differences.
    for (const Case& c : cases)
        EXPECT_EQ(NamesOf(Monikers(kCategory, c.flags)), c.names) << "flags " << c.flags;
}

}  // namespace
}  // namespace win
