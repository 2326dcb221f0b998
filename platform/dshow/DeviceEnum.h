// The system device enumerator (CLSID_SystemDeviceEnum): lists the devices
// and filters of one filter category as monikers.
//
// What a category holds. CLSID_ActiveMovieCategories lists the categories
// themselves (each entry's bag holds "FriendlyName" and "CLSID", the
// category's GUID). Every other category lists, in this order, the devices
// the installed device source (SetDeviceSource; the devices area installs
// the virtual devices there) gives for it, then the entries of the filter
// registry table listed in it, in the table's order. Every entry of the
// table is a DirectShow filter, so CLSID_LegacyAmFilterCategory lists the
// whole table. Each call of CreateClassEnumerator takes a fresh snapshot:
// a device plugged in or a filter registered since shows up in the next one.
// An empty category answers S_FALSE and no enumerator.
//
// The monikers. BindToStorage gives a read-only IPropertyBag with
// "FriendlyName", "Description", "CLSID" (the braced text form),
// "FccHandler", "DevicePath" (all VT_BSTR) and "FilterData" (VT_ARRAY |
// VT_UI1), as far as the entry has them; reading a value the entry does not
// have answers HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND). A filter's
// "FilterData" is the one the registry holds under its instance key (see
// FilterData.h), so a merit written there is what the bag reads. BindToObject
// creates the entry's filter: a table entry's through CoCreateInstance (so it
// fails once the entry is gone), a device's through its device source. The
// display name is "@device:pnp:" + the device path for a device, and
// "@device:sw:" + the category + "\" + the class identifier for a filter;
// two monikers are equal when their display names are. A device's filter is
// told its moniker's display name (IDeviceMonikerName) as it is bound.
//
// Thread contract: every function and object here may be used from any
// thread; enumerators guard their position with a lock of their own, and
// monikers and bags never change once made.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Moniker.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/Uuids.h"  // the category identifiers, which code reached through here
#include "platform/win32/WinTypes.h"

namespace win {

// ---- The enumerator --------------------------------------------------------

inline constexpr CLSID CLSID_SystemDeviceEnum = GUID::Parse("{62BE5D10-60EB-11D0-BD3B-00A0C911CE86}");
inline constexpr IID IID_ICreateDevEnum = GUID::Parse("{29840822-5B84-11D0-BD3B-00A0C911CE86}");

// Flags of CreateClassEnumerator. Without any of the selective flags every
// entry is listed; with some, only the kinds they name: devices
// (CDEF_DEVMON_PNP_DEVICE, CDEF_DEVMON_CMGR_DEVICE) or table entries
// (CDEF_DEVMON_FILTER, CDEF_DEVMON_DMO). CDEF_MERIT_ABOVE_DO_NOT_USE leaves
// out the table entries of merit MERIT_DO_NOT_USE or below. Other flags
// change nothing here.
inline constexpr DWORD CDEF_CLASS_DEFAULT = 0x0001;
inline constexpr DWORD CDEF_BYPASS_CLASS_MANAGER = 0x0002;
inline constexpr DWORD CDEF_MERIT_ABOVE_DO_NOT_USE = 0x0008;
inline constexpr DWORD CDEF_DEVMON_CMGR_DEVICE = 0x0010;
inline constexpr DWORD CDEF_DEVMON_DMO = 0x0020;
inline constexpr DWORD CDEF_DEVMON_PNP_DEVICE = 0x0040;
inline constexpr DWORD CDEF_DEVMON_FILTER = 0x0080;
inline constexpr DWORD CDEF_DEVMON_SELECTIVE_MASK = 0x00F0;

struct ICreateDevEnum : IUnknown {
    WIN_INTERFACE_ID(ICreateDevEnum, IUnknown)
    // S_OK with an enumerator of the category's monikers; S_FALSE with a null
    // *ppEnumMoniker for a category with no entries; E_POINTER for a null
    // ppEnumMoniker.
    virtual HRESULT CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker,
                                          DWORD dwFlags) = 0;
};

// The factory of CLSID_SystemDeviceEnum.
HRESULT CreateSystemDeviceEnum(ComPtr<IUnknown>& object);

// ---- Categories the enumerator knows ---------------------------------------

// One entry of CLSID_ActiveMovieCategories.
struct FilterCategory {
    GUID clsid;
    WideString friendlyName;
};

// The categories in the order they are listed: the stock ones first, then
// those added since.
std::vector<FilterCategory> FilterCategories();
// Adds a category, or gives a listed one a new name. False when memory runs
// out or the category is GUID_NULL or CLSID_ActiveMovieCategories itself.
bool AddFilterCategory(const FilterCategory& category);

// ---- Devices ---------------------------------------------------------------

// One device as the enumerator lists it, described by its device source.
struct DeviceMonikerInfo {
    // The values of the device's property bag; an empty optional is a value
    // the bag does not have.
    std::optional<WideString> friendlyName;
    std::optional<WideString> description;
    std::optional<WideString> clsid;  // the braced text of the filter's class
    std::optional<WideString> fccHandler;
    std::optional<WideString> devicePath;
    std::optional<std::vector<BYTE>> filterData;
    // Set to a failure code for a bag whose every Read fails with it, as the
    // bag of a broken driver does.
    HRESULT readFailure = S_OK;
    // The moniker's display name; "@device:pnp:" + the device path when empty.
    WideString displayName;
    // Makes the device's filter (BindToObject); REGDB_E_CLASSNOTREG when empty.
    std::function<HRESULT(ComPtr<IBaseFilter>& filter)> createFilter;
};

// Gives the devices of a category at the moment of the call, in a stable
// order. Called by every CreateClassEnumerator, on its thread, with no lock
// of the enumerator held.
using DeviceSource = std::function<std::vector<DeviceMonikerInfo>(REFGUID category)>;

// Installs the device source (an empty one lists no devices) and answers
// the one it replaces.
DeviceSource SetDeviceSource(DeviceSource source);

// Binds the device whose moniker has the display name, whatever its
// category, to a new filter: what loading a stored graph does for a device
// filter. HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED) when no device
// installed now has that name.
HRESULT BindDeviceFilter(const WideString& displayName, ComPtr<IBaseFilter>& filter);

// ---- For the filter mapper ---------------------------------------------------

// The moniker the enumerator gives a table entry when it lists it in a category.
HRESULT CreateFilterEntryMoniker(const RegisteredFilter& entry, REFGUID category, IMoniker** ppmk);
// An enumerator of these monikers, in this order.
HRESULT CreateMonikerEnum(std::vector<ComPtr<IMoniker>> monikers, IEnumMoniker** ppEnum);

// ---- Registration ----------------------------------------------------------

// Registers CLSID_SystemDeviceEnum in the class registry. The engine's
// registration calls it; the first call does the work. Any thread, static
// initialisers included.
void RegisterDeviceEnumClasses();

}  // namespace win
