// The filter registry table: the one list of the filters this process has
// installed, with what the graph engine needs to choose among them.
//
// Each entry gives a filter's class identifier and factory, its friendly
// name, the categories it is listed in (device and filter category GUIDs),
// its merit and the media types of its pins. Registering an entry also
// registers its factory in the COM class registry, so CoCreateInstance finds
// the class; removing the entry removes the class again, which is how a test
// models a filter that is not installed. Intelligent connect, rendering, the
// capture graph builder, the filter mapper and the system device enumerator
// all read this table.
//
// The system device enumerator makes the monikers that name entries
// (CreateFilterEntryMoniker in DeviceEnum.h); intelligent connect offers
// those to the graph-builder callback.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Moniker.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/win32/WinTypes.h"

namespace win {

// Merits: intelligent connect and rendering try filters of higher merit
// first and never use one of MERIT_DO_NOT_USE or below.
inline constexpr DWORD MERIT_PREFERRED = 0x800000;
inline constexpr DWORD MERIT_NORMAL = 0x600000;
inline constexpr DWORD MERIT_UNLIKELY = 0x400000;
inline constexpr DWORD MERIT_DO_NOT_USE = 0x200000;
inline constexpr DWORD MERIT_SW_COMPRESSOR = 0x100000;
inline constexpr DWORD MERIT_HW_COMPRESSOR = 0x100050;

// One media type a registered pin takes or gives; GUID_NULL in either field
// stands for any value.
struct RegPinMediaType {
    GUID majorType;
    GUID subType;
};

// One pin of a registered filter.
struct RegFilterPin {
    PIN_DIRECTION direction = PINDIR_INPUT;
    std::vector<RegPinMediaType> mediaTypes;  // empty: any type
    bool rendered = false;                    // the filter renders what this input receives
    bool many = false;                        // the filter can make many instances of the pin
    bool zero = false;                        // the filter may have no instance of the pin
};

// One entry of the table.
struct RegisteredFilter {
    CLSID clsid;
    ClassFactory factory;
    WideString friendlyName;
    std::vector<GUID> categories;
    DWORD merit = MERIT_NORMAL;
    std::vector<RegFilterPin> pins;
    // For source filters: the file name extensions they open, with the dot
    // (".avi"), compared without regard to case.
    std::vector<WideString> fileExtensions;

    bool HasPin(PIN_DIRECTION direction) const;
    bool InCategory(REFGUID category) const;
};

// True when a registered pin takes or gives the type (wildcards as above).
bool RegPinAccepts(const RegFilterPin& pin, REFGUID majorType, REFGUID subType);

// The table. Entries keep the order in which they were registered.
// Thread contract: one table for the process, made on first use and never
// destroyed; every function may be called from any thread at any time. The
// table runs no factory and calls no object while it holds its lock, but
// for the observers given to Watch.
class FilterRegistry {
public:
    FilterRegistry() = delete;

    // Adds an entry and registers its class. False, changing nothing, when
    // the factory is empty or the class is already in the table or in the
    // class registry.
    static bool Register(RegisteredFilter entry);
    // Removes an entry and its class; objects already made live on. False
    // when the class was not in the table.
    static bool Unregister(REFCLSID clsid);

    // A snapshot of every entry.
    static std::vector<RegisteredFilter> Entries();
    // The entry of a class, if the table has one.
    static std::optional<RegisteredFilter> Find(REFCLSID clsid);
    // A snapshot of the entries listed in a category.
    static std::vector<RegisteredFilter> EntriesOfCategory(REFGUID category);

    // Watches the table: the observer is called at once for every entry in
    // it (added = true), then for each entry added or removed, in the order
    // of the changes. It runs with the table's lock held, so it must not call
    // the table; it stays for the life of the process.
    using Observer = std::function<void(const RegisteredFilter& entry, bool added)>;
    static void Watch(Observer observer);
};


}  // namespace win
