/*
 * Exercises the SAFEARRAY and VARIANT functions: creation, bounds, access counting, deep copies,
 * clearing and refused input. Two helpers build and read byte arrays, pairing each access with an
 * unaccess because an array still being accessed can be neither destroyed nor cleared. The variant
 * cases rest on ownership: a variant owns its string, interface reference or array, a copy owns
 * its own, and VariantClear gives the content up and sets the type to VT_EMPTY.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com/Variant.h"
#include "tests/platform/com/ComTestSupport.h"

namespace {

using namespace win;
using comtest::TestObject;

// A VT_ARRAY | VT_UI1 variant holding bytes, as the "FilterData" value travels.
VARIANT ByteArray(std::initializer_list<BYTE> bytes) {
    // Nothing here destroys the array: it passes to the caller inside the variant, and
    // VariantClear frees it.
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(v.parray, &data), S_OK);
    std::memcpy(data, bytes.begin(), bytes.size());
    EXPECT_EQ(SafeArrayUnaccessData(v.parray), S_OK);
    return v;
}

std::basic_string<BYTE> BytesOf(SAFEARRAY* psa) {
    void* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    // The element count serves as the byte count, so this is right only for one-dimensional arrays
    // of one-byte elements.
    std::basic_string<BYTE> bytes(static_cast<const BYTE*>(data), psa->rgsabound[0].cElements);
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    return bytes;
}

TEST(SafeArray, VectorsReportTheirShapeAndStartZeroed) {
    // Five elements from index -2 run to -2 + 5 - 1 = 2, the upper bound expected below.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, -2, 5);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(psa), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(psa), 4u);
    LONG lower = 0, upper = 0;
    EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
    EXPECT_EQ(lower, -2);
    EXPECT_EQ(upper, 2);
    // Dimensions are numbered from 1, so both 0 and 2 are out of range for a one-dimensional
    // array.
    EXPECT_EQ(SafeArrayGetLBound(psa, 0, &lower), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(psa, 2, &upper), DISP_E_BADINDEX);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(static_cast<LONG*>(data)[i], 0);
    ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);

    SAFEARRAYBOUND bound{0, 7};  // empty: the upper bound is one below the lower
    psa = SafeArrayCreate(VT_UI1, 1, &bound);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
    EXPECT_EQ(upper, 6);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
    EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
}

TEST(SafeArray, UnsupportedShapesAreRefused) {
    SAFEARRAYBOUND two[2] = {{2, 0}, {2, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 2, two), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 0, two), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_BSTR, 0, 1), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_UI1, 0x7FFFFFFF, 2), nullptr);  // the last index would not fit
    // One element is the limit at this lower bound, since its index is already the largest LONG.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0x7FFFFFFF, 1);
    EXPECT_NE(psa, nullptr);
    SafeArrayDestroy(psa);
}

TEST(SafeArray, ALockedArrayIsNotDestroyed) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 4);
    void* data = nullptr;
    // Accesses nest. Two calls here need two unaccess calls: destroying is refused with one still
    // open, and a third unaccess finds nothing to undo.
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(Variant, CopyIsDeepAndClearFreesEachKind) {
    // There is no fixture here to clear the tally, which other cases may have raised.
    TestObject::destroyed = 0;
    ComPtr<TestObject> object = MakeCom<TestObject>();

    VARIANT sources[4];
    for (VARIANT& v : sources)
        VariantInit(&v);
    sources[0].vt = VT_BSTR;
    // The length is passed because the text has a null inside it: a scan for the terminator would
    // stop after 3 of the 7 characters.
    sources[0].bstrVal = SysAllocStringLen(u"dev\0ice", 7);
    sources[1].vt = VT_UNKNOWN;
    sources[1].punkVal = object->GetUnknown();
    // The variant will release its interface when cleared, so it needs a reference of its own;
    // GetUnknown adds none.
    object->AddRef();
    sources[2] = ByteArray({0x02, 0x00, 0x20, 0x00, 0xFF});
    sources[3].vt = VT_BOOL;
    sources[3].boolVal = VARIANT_TRUE;

    VARIANT copies[4];
    for (int i = 0; i < 4; ++i) {
        VariantInit(&copies[i]);
        ASSERT_EQ(VariantCopy(&copies[i], &sources[i]), S_OK) << i;
        EXPECT_EQ(copies[i].vt, sources[i].vt) << i;
    }
    EXPECT_NE(copies[0].bstrVal, sources[0].bstrVal);
    EXPECT_EQ(std::u16string(copies[0].bstrVal, SysStringLen(copies[0].bstrVal)),
              std::u16string(u"dev\0ice", 7));
    EXPECT_EQ(copies[1].punkVal, sources[1].punkVal);
    // One reference each for object, the source variant and its copy. Interfaces are shared
    // between variants, unlike strings and arrays.
    EXPECT_EQ(object->Count(), 3u);
    EXPECT_NE(copies[2].parray, sources[2].parray);
    EXPECT_EQ(BytesOf(copies[2].parray), BytesOf(sources[2].parray));
    EXPECT_EQ(copies[3].boolVal, VARIANT_TRUE);

    // Clearing the sources leaves the copies intact.
    for (VARIANT& v : sources) {
        EXPECT_EQ(VariantClear(&v), S_OK);
        EXPECT_EQ(v.vt, VT_EMPTY);
    }
    EXPECT_EQ(SysStringLen(copies[0].bstrVal), 7u);
    EXPECT_EQ(object->Count(), 2u);
    EXPECT_EQ(BytesOf(copies[2].parray), (std::basic_string<BYTE>{0x02, 0x00, 0x20, 0x00, 0xFF}));

    // Copying over a variant frees what it held.
    ASSERT_EQ(VariantCopy(&copies[1], &copies[3]), S_OK);
    EXPECT_EQ(object->Count(), 1u);
    EXPECT_EQ(copies[1].vt, VT_BOOL);
    for (VARIANT& v : copies)
        EXPECT_EQ(VariantClear(&v), S_OK);
    object.Reset();
    EXPECT_EQ(TestObject::destroyed, 1);
}

TEST(Variant, EmptyValuesAndSelfCopy) {
    const VARTYPE kinds[] = {VT_BSTR, VT_UNKNOWN, VT_ARRAY | VT_UI1};
    for (VARTYPE vt : kinds) {
        VARIANT source, copy;
        VariantInit(&source);
        VariantInit(&copy);
        source.vt = vt;
        // The pointer members share storage in the variant's union, so one assignment serves all
        // three types.
        source.parray = nullptr;  // a null string, interface or array
        ASSERT_EQ(VariantCopy(&copy, &source), S_OK) << vt;
        EXPECT_EQ(copy.vt, vt);
        EXPECT_EQ(copy.parray, nullptr);
        EXPECT_EQ(VariantClear(&copy), S_OK);
        EXPECT_EQ(VariantClear(&source), S_OK);
    }
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"self");
    // A copy that cleared its destination first would free the very string it is about to read.
    EXPECT_EQ(VariantCopy(&v, &v), S_OK);
    EXPECT_EQ(std::u16string(v.bstrVal), u"self");
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
    EXPECT_EQ(VariantCopy(&v, nullptr), E_INVALIDARG);
}

TEST(Variant, FailuresLeaveBothVariantsAsTheyWere) {
    VARIANT bad, dest;
    VariantInit(&bad);
    bad.vt = 0x0FFF;  // no such type
    dest = ByteArray({1, 2, 3});
    // The unknown source type has to be noticed before the destination is cleared, or its three
    // bytes would be lost for a copy that fails.
    EXPECT_EQ(VariantCopy(&dest, &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(dest.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(bad.vt, 0x0FFF);

    // A destination whose array is being accessed cannot be cleared.
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(u"x");
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(dest.parray, &data), S_OK);
    // Copying must first clear the destination, which the open access prevents. The destination
    // keeps its array, and source still owns its string, so both are cleared separately at the
    // end.
    EXPECT_EQ(VariantCopy(&dest, &source), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(dest.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(VariantClear(&dest), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnaccessData(dest.parray), S_OK);
    EXPECT_EQ(VariantClear(&dest), S_OK);
    EXPECT_EQ(VariantClear(&source), S_OK);
}

}  // namespace
