// The component palette: RegisterComponents(page, classes) records which
// component classes a package offers on which page, as a design environment
// would show them. Tests read the registry.
//
// Thread contract: any thread; the registry is guarded by one mutex.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/vcl/Component.h"

namespace win {

// A component class: its name and how to make one with an owner.
struct TComponentClass {
    AnsiString ClassName;
    std::function<TComponent*(TComponent* AOwner)> Create;
};

struct TPaletteEntry {
    AnsiString Page;
    TComponentClass ComponentClass;
};

// Adds the classes to the page, in order; a class registered again moves to
// the new page.
void RegisterComponents(const AnsiString& Page, std::initializer_list<TComponentClass> ComponentClasses);
// Every registered class, in the order registered.
std::vector<TPaletteEntry> RegisteredComponents();
std::optional<TPaletteEntry> FindRegisteredComponent(const AnsiString& ClassName);
// Removes every entry (tests).
void ClearRegisteredComponents();

}  // namespace win
