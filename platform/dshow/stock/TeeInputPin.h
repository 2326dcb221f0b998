// The input pin of a tee: named "Input", taking the types the filter's
// CheckInputType takes, and handing every streaming call to the filter,
// which keeps the fan-out in one place.
#pragma once

#include "platform/dshow/BaseFilter.h"

namespace win {

// `Tee` answers CheckInputType, Receive, EndOfStream, BeginFlush, EndFlush
// and NewSegment; it uses the Check and Flush helpers for the base
// behaviour.
// Thread contract: as BaseInputPin; everything goes to the filter.
template <class Tee>
class TeeInputPin final : public BaseInputPin {
public:
    TeeInputPin(BaseFilter& filter, Tee& tee) : BaseInputPin(filter, u"Input"), tee_(tee) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override { return tee_.CheckInputType(mt); }
    HRESULT Receive(IMediaSample* pSample) override { return tee_.Receive(pSample); }
    HRESULT EndOfStream() override { return tee_.EndOfStream(); }
    HRESULT BeginFlush() override { return tee_.BeginFlush(); }
    HRESULT EndFlush() override { return tee_.EndFlush(); }
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override {
        return tee_.NewSegment(tStart, tStop, dRate);
    }

    HRESULT CheckReceive(IMediaSample* pSample) { return BaseInputPin::Receive(pSample); }
    HRESULT CheckEndOfStream() { return BaseInputPin::EndOfStream(); }
    void StartFlush() { BaseInputPin::BeginFlush(); }
    void FinishFlush() { BaseInputPin::EndFlush(); }

private:
    Tee& tee_;
};

}  // namespace win
