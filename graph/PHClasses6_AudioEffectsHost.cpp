/*
 * Keeps an ordered list of audio effect settings and ties each entry to an effect inside one
 * DirectShow filter. Init creates the filter, InitIntf obtains its interfaces, empties its chain
 * and attaches the entries in list order, and Filters_Fill sends settings and times. Entries added
 * before InitIntf wait unattached; later ones attach at once. DSPIntf, FChainCount and each
 * entry's chainIndex link the list to the filter's chain.
 */
#include "graph/PHClasses6_AudioEffectsHost.h"

#include "platform/com/Guard.h"

namespace pixhaul {

using win::FAILED;
using win::SUCCEEDED;

TMWDSP::TMWDSP() : FPresetNames(EQPresetNames.begin(), EQPresetNames.end()) { Name = u"Audio Effects"; }

TMWDSP::~TMWDSP() { TMWDSP::Clear(); }

win::Boolean TMWDSP::Init(win::IFilterGraph2* Graph) { return InitCLSID(Graph, CLSID_MWAudioEffects4); }

void TMWDSP::Clear() {
    for (Entry& e : FList) e.settings->Clear();
    FList.clear();
    ClearIntf();
    TDSBaseFilter::Clear();
}

// The entries give up the old filter's interfaces too, so that nothing of
// a finished run's filter stays alive until the next run.
void TMWDSP::ClearIntf() {
    IntfAvailable = false;
    for (Entry& e : FList) {
        e.settings->Clear();
        e.settings->SetChain(nullptr);
        e.chainIndex = -1;
    }
    DSPIntf = nullptr;
    TimeIntf = nullptr;
    FChainCount = 0;
    Filter = nullptr;
}

// Needs DSPIntf. A new effect is recognised by the filter's count growing: from 2 to 3, the entry
// gets chainIndex 2.
void TMWDSP::Attach(Entry& e) {
    e.settings->SetChain(DSPIntf);
    e.settings->Init();
    int32_t count = 0;
    if (SUCCEEDED(DSPIntf->GetFilterCount(&count)) && count > FChainCount) {
        e.chainIndex = count - 1;
        FChainCount = count;
    } else {
        e.chainIndex = -1;  // the filter took no effect for it
    }
}

win::Boolean TMWDSP::InitIntf() {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        IntfAvailable = false;
        DSPIntf = nullptr;
        TimeIntf = nullptr;
        FChainCount = 0;
        bool result = false;
        if (FAILED(QueryInterface(IID_DCDSPFilter, DSPIntf.put_void())) || !DSPIntf) {
            DSPIntf = nullptr;
            OnErrorS(u"Unable to query DCDSPFilter interface.");
        } else {
            result = true;
            IntfAvailable = true;
            DSPIntf->SetBypassFrom(-1);
            // The emptied chain matches FChainCount at 0, so the first attached entry gets index
            // 0.
            DSPIntf->RemoveAllFilters();
            for (Entry& e : FList) Attach(e);
        }
        // A missing time interface is reported but does not change the result; SendTime then does
        // nothing.
        if (FAILED(QueryInterface(IID_IMWAudioEffectTime, TimeIntf.put_void())) || !TimeIntf) {
            TimeIntf = nullptr;
            OnErrorS(u"Unable to query IMWAudioEffectTime interface.");
        }
        return result;
    });
}

void TMWDSP::Filters_Add(std::unique_ptr<TMWDSPFilter> Effect) {
    if (!Effect) return;
    FList.push_back(Entry{std::move(Effect)});
    if (DSPIntf) Attach(FList.back());
}

TMWDSPFilter* TMWDSP::Filters_Get(win::Integer Index) const {
    if (Index < 0 || Index >= Filters_Count()) return nullptr;
    return FList[static_cast<std::size_t>(Index)].settings.get();
}

void TMWDSP::Filters_Delete(win::Integer Index) {
    if (Index < 0 || Index >= Filters_Count()) return;
    FList.erase(FList.begin() + Index);
}

void TMWDSP::Filters_Clear() { FList.clear(); }

// Milliseconds to 100 ns in 64 bits; 0 or -1 on either side: always.
void TMWDSP::SendTime(const Entry& e) {
    if (!TimeIntf || e.chainIndex < 0) return;
    const win::Integer start = e.settings->StartTime;
    const win::Integer stop = e.settings->StopTime;
    // A start of 1500 ms becomes 15,000,000 units. A 32-bit product would overflow above 214,748
    // ms.
    if (start != -1 && start != 0 && stop != -1 && stop != 0)
        TimeIntf->SetEffectTime(e.chainIndex, int64_t{start} * 10000, int64_t{stop} * 10000);
    else
        TimeIntf->SetEffectTime(e.chainIndex, -1, -1);
}

// The times are stored even when the entry is unattached, and Filters_Fill sends them later.
win::Boolean TMWDSP::Filters_SetTime(win::Integer Index, win::Integer StartTime, win::Integer StopTime) {
    if (Index < 0 || Index >= Filters_Count()) return false;
    Entry& e = FList[static_cast<std::size_t>(Index)];
    e.settings->StartTime = StartTime;
    e.settings->StopTime = StopTime;
    SendTime(e);
    return true;
}

void TMWDSP::Filters_Fill() {
    if (!DSPIntf) return;
    for (Entry& e : FList) {
        // An entry without a chain, or bound to another interface, is attached before its settings
        // are applied.
        if (!e.settings->Chain() || e.settings->Chain() != DSPIntf) Attach(e);
        e.settings->Apply();
        SendTime(e);
    }
}

}  // namespace pixhaul
