// The audio-effects host TMWDSP: the wrapper of the maker's audio-effects
// filter, with the list of effect entries (TMWDSPFilter) it keeps for the
// component's whole life.
//
// Thread contract: as TDSBaseFilter (the thread that builds the graph, the
// GUI thread); no lock.
#pragma once

#include <memory>
#include <vector>

#include "graph/PHAudioEffects6.h"
#include "graph/PHClasses6_Wrappers.h"
#include "platform/vcl/Classes.h"

namespace pixhaul {

// The effect list is in chain order: entry i is effect i of the filter's
// chain. An entry deleted while a run streams leaves its effect in the
// running filter; the entries after it then address their effects by their
// own chain places, which the host keeps (so list index and chain place
// stay in step until the next run rebuilds the chain).
// Thread contract: see the top of this file.
class TMWDSP : public TDSBaseFilter {
public:
    TMWDSP();
    ~TMWDSP() override;

    win::AnsiString ClassName() const override { return "TMWDSP"; }

    // Creates the filter (CLSID_MWAudioEffects4) and adds it under Name.
    win::Boolean Init(win::IFilterGraph2* Graph) override;
    // Every entry cleared and freed, the interfaces released.
    void Clear() override;

    // Takes the chain and time interfaces of a new filter and adds every
    // entry's effect in list order. False when the chain interface is
    // missing ("Unable to query DCDSPFilter interface."); a missing time
    // interface is reported and the effects run without time windows.
    win::Boolean InitIntf();
    // Releases the filter, its chain and time interfaces and the entries'
    // effect interfaces; the entries and their stored settings stay.
    void ClearIntf();

    // Appends the entry (the list owns it from now on); during a run its
    // effect is added to the running filter at once.
    void Filters_Add(std::unique_ptr<TMWDSPFilter> Effect);
    // The entry at Index; nil outside the list.
    TMWDSPFilter* Filters_Get(win::Integer Index) const;
    win::Integer Filters_Count() const { return static_cast<win::Integer>(FList.size()); }
    // Removes and frees the entry; an effect already in a running filter
    // stays in it. Nothing for an index outside the list.
    void Filters_Delete(win::Integer Index);
    void Filters_Clear();
    // Stores the times (ms) in the entry and sends them when the time
    // interface is held: 0 or -1 on either side means the whole stream.
    // False (nothing stored) for an index outside the list.
    win::Boolean Filters_SetTime(win::Integer Index, win::Integer StartTime, win::Integer StopTime);
    // Sends every entry's settings and time window to the filter.
    void Filters_Fill();

    // The 19 equaliser preset names, in order.
    const std::vector<win::WideString>& PresetNames() const { return FPresetNames; }

    win::Boolean IntfAvailable = false;
    win::ComPtr<IDCDSPFilterInterface> DSPIntf;
    win::ComPtr<IMWAudioEffectTime> TimeIntf;

private:
    struct Entry {
        std::unique_ptr<TMWDSPFilter> settings;
        // Its effect's place in the running filter's chain; -1 when it has
        // none (added while idle).
        win::Integer chainIndex = -1;
    };
    void SendTime(const Entry& e);
    // Hands the entry the chain interface and adds its effect at the end of
    // the running chain.
    void Attach(Entry& e);

    std::vector<Entry> FList;
    std::vector<win::WideString> FPresetNames;
    // Effects in the running filter's chain, deleted entries' included.
    win::Integer FChainCount = 0;
};

}  // namespace pixhaul
