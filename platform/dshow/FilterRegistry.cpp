/*
 * Keeps the process's registered filters in one vector behind a reader/writer lock, and adds or
 * removes the COM class together with each entry. The static functions of FilterRegistry forward
 * to a single Table and turn an exception into false, an empty result or nothing. Reads share the
 * lock and return copies, so callers use the results without it. Changes hold the lock alone and
 * tell the observers before giving it up, so an observer that called back into the table would
 * deadlock.
 */
#include "platform/dshow/FilterRegistry.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <utility>

#include "platform/com/Guard.h"

namespace win {

namespace {

// The table itself.
// Thread contract: any thread; lookups share mutex_, changes hold it alone.
class Table {
public:
    // Made on first use and never destroyed, so static initialisers may
    // register filters and static destructors may still read the table.
    static Table& Instance() {
        // The language makes the first initialisation of a static local thread-safe, so racing
        // callers get the same table; if it throws, the next call tries again.
        static Table* table = new Table();
        return *table;
    }

    // The class goes into the COM registry before the entry joins the table, so a refusal there
    // leaves the table as it was and no observer hears of it.
    bool Add(RegisteredFilter entry) {
        if (!entry.factory) return false;
        std::unique_lock lock(mutex_);
        if (FindLocked(entry.clsid) != entries_.end()) return false;
        entries_.reserve(entries_.size() + 1);  // the push below cannot fail once the class is in
        if (!CoRegisterClass(entry.clsid, entry.factory)) return false;
        entries_.push_back(std::move(entry));
        // Told from the vector's element because entry has been moved from.
        Tell(entries_.back(), true);
        return true;
    }

    bool Remove(REFCLSID clsid) {
        std::unique_lock lock(mutex_);
        auto it = FindLocked(clsid);
        if (it == entries_.end()) return false;
        // The factory's captures go after the lock is given up.
        RegisteredFilter removed = std::move(*it);
        entries_.erase(it);
        CoUnregisterClass(clsid);
        Tell(removed, false);
        // Locals are destroyed in reverse order, so without this explicit unlock removed would be
        // destroyed while the lock was still held.
        lock.unlock();
        return true;
    }

    // Replay and subscription share one exclusive lock, so no change falls between them. With A
    // and B in the table the observer hears A, B, and then C when C is added.
    void Watch(FilterRegistry::Observer observer) {
        std::unique_lock lock(mutex_);
        observers_.reserve(observers_.size() + 1);
        for (const RegisteredFilter& e : entries_)
            Call(observer, e, true);
        observers_.push_back(std::move(observer));
    }

    std::vector<RegisteredFilter> Snapshot() const {
        std::shared_lock lock(mutex_);
        return entries_;
    }

    // Searches for itself because FindLocked is not const.
    std::optional<RegisteredFilter> Find(REFCLSID clsid) const {
        std::shared_lock lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const RegisteredFilter& e) { return e.clsid == clsid; });
        if (it == entries_.end()) return std::nullopt;
        return *it;
    }

    std::vector<RegisteredFilter> OfCategory(REFGUID category) const {
        std::shared_lock lock(mutex_);
        std::vector<RegisteredFilter> found;
        for (const RegisteredFilter& e : entries_)
            if (e.InCategory(category)) found.push_back(e);
        return found;
    }

private:
    // An observer's failure must not undo the change it was told of.
    static void Call(const FilterRegistry::Observer& observer, const RegisteredFilter& e, bool added) {
        try {
            observer(e, added);
        } catch (...) {
        }
    }
    // The caller holds mutex_ alone; observers run in the order they were added.
    void Tell(const RegisteredFilter& e, bool added) {
        for (const FilterRegistry::Observer& observer : observers_)
            Call(observer, e, added);
    }

    // The caller holds mutex_; the iterator is good only until entries_ changes.
    std::vector<RegisteredFilter>::iterator FindLocked(REFCLSID clsid) {
        return std::find_if(entries_.begin(), entries_.end(),
                            [&](const RegisteredFilter& e) { return e.clsid == clsid; });
    }

    mutable std::shared_mutex mutex_;
    std::vector<RegisteredFilter> entries_;            // guarded by mutex_
    std::vector<FilterRegistry::Observer> observers_;  // guarded by mutex_
};

}  // namespace

bool RegisteredFilter::HasPin(PIN_DIRECTION direction) const {
    return std::any_of(pins.begin(), pins.end(),
                       [&](const RegFilterPin& p) { return p.direction == direction; });
}

bool RegisteredFilter::InCategory(REFGUID category) const {
    return std::find(categories.begin(), categories.end(), category) != categories.end();
}

// Both halves must fit the same registered pair. A pin with (M1, S1) and (M2, S2) refuses (M1, S2)
// but takes (GUID_NULL, S2).
bool RegPinAccepts(const RegFilterPin& pin, REFGUID majorType, REFGUID subType) {
    if (pin.mediaTypes.empty()) return true;
    auto fits = [](REFGUID registered, REFGUID asked) {
        return registered == GUID_NULL || asked == GUID_NULL || registered == asked;
    };
    return std::any_of(pin.mediaTypes.begin(), pin.mediaTypes.end(), [&](const RegPinMediaType& t) {
        return fits(t.majorType, majorType) && fits(t.subType, subType);
    });
}

bool FilterRegistry::Register(RegisteredFilter entry) {
    try {
        return Table::Instance().Add(std::move(entry));
    } catch (...) {
        return false;
    }
}

bool FilterRegistry::Unregister(REFCLSID clsid) {
    try {
        return Table::Instance().Remove(clsid);
    } catch (...) {
        return false;
    }
}

std::vector<RegisteredFilter> FilterRegistry::Entries() {
    try {
        return Table::Instance().Snapshot();
    } catch (...) {
        return {};
    }
}

std::optional<RegisteredFilter> FilterRegistry::Find(REFCLSID clsid) {
    try {
        return Table::Instance().Find(clsid);
    } catch (...) {
        return std::nullopt;
    }
}

void FilterRegistry::Watch(Observer observer) {
    // Calling an empty std::function throws, and Call would swallow that at every change, so it is
    // turned away here.
    if (!observer) return;
    try {
        Table::Instance().Watch(std::move(observer));
    } catch (...) {
    }
}

std::vector<RegisteredFilter> FilterRegistry::EntriesOfCategory(REFGUID category) {
    try {
        return Table::Instance().OfCategory(category);
    } catch (...) {
        return {};
    }
}

}  // namespace win
