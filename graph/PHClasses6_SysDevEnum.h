// The device enumerator of the object layer: the filters and devices of one
// DirectShow filter category under the names the whole system shows them
// by, their monikers and filters, and the filter merits the registry holds.
//
// Naming. Every entry of a category is named once per fill, in the order
// the system device enumerator returns them:
// - audio renderers: a name holding "DirectSound" loses every "DirectSound:"
//   and its blanks at both ends; any other renderer is named "<ignore>";
// - a name that is empty or only blanks becomes "[no name]";
// - "Microsoft DV Camera and VCR" becomes the entry's description, a blank
//   and the name with that text replaced by "(DV)"; then "Microsoft AV/C
//   Tape Subunit Device" likewise with "(DV/MPEG/Tape Device)";
// - a name given already in this fill gets the first free suffix " (2)" to
//   " (10)"; when all nine are taken it stays a duplicate.
// Names are compared without regard to case in UTF-16 with simple case
// folding (SameTextW), so names that differ only in case are duplicates and
// two different names never are. An entry whose property bag cannot be read
// is left out.
//
// Binding. An index is a position in a fresh fill of the selected category:
// GetMoniker and GetBaseFilter enumerate the category again, naming each
// entry as a fill does, and give the entry at that position only when it
// still carries the name the list holds for it, so that a device plugged in
// or removed since the list was filled is never bound in another's place.
//
// Merits. GetFilterMerit and SetFilterMerit read and write bytes 4 to 7 of
// the "FilterData" value under
// HKEY_CLASSES_ROOT\CLSID\{083863F1-70DE-11D0-BD40-00A0C911CE86}\Instance\<class>.
// The class comes from the class-identifier text, which must be a braced GUID
// (any other text finds nothing: no caller text reaches another key), or,
// when that text is empty, from the first entry of the list whose name
// equals the name given exactly.
//
// Thread contract: used on the thread that creates it (the application's
// GUI thread); it holds no locks, and its COM objects are made and released
// within each call.
#pragma once

#include <vector>

#include "platform/com/Guid.h"
#include "platform/com/Moniker.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/vcl/Classes.h"
#include "platform/win32/WinTypes.h"

namespace pixhaul {

// One entry of a category, copied by value to callers.
struct TFilCatNode {
    win::WideString FriendlyName;  // after the naming rules; never empty
    win::WideString Description;   // empty when the entry has none
    win::GUID CLSID;               // GUID_NULL when absent or not a GUID text; a category's own GUID
    win::WideString FccHandler;
    win::WideString DevicePath;
    win::Cardinal Merit = 0;  // 0 as filled; merits are read with GetFilterMerit
};

// The entries of one list, in enumeration order.
using TFilCatNodeList = std::vector<TFilCatNode>;

// The enumerator of one category, with the list of categories.
// Thread contract: as the top of this file says, the creating thread only.
class TMWSysDevEnum : public win::TObject {
public:
    // Empty lists, no category selected; fills CategoryList.
    TMWSysDevEnum();
    // As above, then selects the category.
    explicit TMWSysDevEnum(const win::GUID& guid);
    ~TMWSysDevEnum() override;

    win::AnsiString ClassName() const override { return "TMWSysDevEnum"; }

    // Replaces the list's content with the named entries of the category.
    void GetCat(TFilCatNodeList& List, const win::GUID& guid);
    // Stores the category and refills FilterList.
    void SelectGUIDCategory(const win::GUID& guid);
    // Selects the category of that CategoryList entry; an index outside the
    // list selects nothing.
    void SelectIndexCategory(win::Integer Index);

    win::Integer GetCountCategories() const;
    // A copy of the entry; an index outside the list raises EListError.
    TFilCatNode GetCategory(win::Integer Index) const;
    win::Integer GetCountFilters() const;
    // A copy of the entry; an index outside the list raises EListError.
    TFilCatNode GetFilter(win::Integer Index) const;

    // The index of the last entry of that name (compared without case), or -1.
    win::Integer FilterIndexOfFriendlyName(const win::WideString& FriendlyName) const;
    // The moniker of the selected category's entry; nil for an index outside
    // the list or an entry that has changed since the list was filled.
    win::ComPtr<win::IMoniker> GetMoniker(win::Integer index) const;
    // A new filter of that entry (its moniker bound to IBaseFilter); nil as
    // for GetMoniker or when the binding fails.
    win::ComPtr<win::IBaseFilter> GetBaseFilter(win::Integer index) const;
    // A new filter of the first entry of that class; nil when there is none.
    win::ComPtr<win::IBaseFilter> GetBaseFilter(const win::GUID& guid) const;

    // The merit the registry holds for the filter; 0 when it holds none that
    // can be read.
    win::Cardinal GetFilterMerit(const win::WideString& Name, const win::WideString& ClsidText) const;
    // Writes the filter's merit into its registered "FilterData", keeping
    // every other byte and the value's length; false, changing nothing,
    // when there is no such value to change.
    win::Boolean SetFilterMerit(const win::WideString& Name, const win::WideString& ClsidText,
                                win::Cardinal Merit) const;

    // The categories registered on the system, filled at construction.
    TFilCatNodeList CategoryList;
    // The entries of the selected category.
    TFilCatNodeList FilterList;
    // The category FilterList holds; GUID_NULL until one is selected.
    win::GUID SelectedCategory;
};

}  // namespace pixhaul
