// The MPEG-2 demultiplexer, in push mode: an MPEG-2 (or MPEG-1) program
// stream arrives on its input as MEDIATYPE_Stream samples cut anywhere, and
// the filter sends each stream id's packets to the output pins that map it.
//
// The application makes the output pins (IMpeg2Demultiplexer::CreateOutputPin,
// each with the one media type it offers) and maps stream ids onto them
// (IMPEG2StreamIdMap on the pin). A pin mapped with
// MPEG2_PROGRAM_ELEMENTARY_STREAM gets the payload of each PES packet of the
// id (from iDataOffset on, and only the packets whose first payload byte is
// the substream value, when one is given); with any other content it gets
// the whole packet (or pack or system header, for ids 0xBA and 0xBB). Each
// packet becomes one sample. A PES packet's PTS gives its sample's start
// time: stream time 0 is the first PTS of the stream (plus the start time of
// the input sample that carried it), at 90 kHz, in 100 ns units; a packet
// without a PTS goes without a time. End of stream, flushes and new segments
// go on to every connected output.
//
// Transport streams are not taken.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Event.h"
#include "platform/dshow/Interfaces_Mpeg2.h"

namespace win {

// Thread contract: as BaseFilter. IMpeg2Demultiplexer and the pins' stream
// maps are called by the application's threads; the input's Receive,
// EndOfStream and flushes come from the upstream streaming thread, hold the
// streaming lock and deliver downstream on that thread. The stream maps and
// the list of output pins are guarded by mapMutex_, which the streaming thread
// holds only to look a packet's targets up, never while it delivers.
class Mpeg2Demultiplexer final : public BaseFilter, public IMpeg2Demultiplexer {
public:
    Mpeg2Demultiplexer();

    WIN_FORWARD_IUNKNOWN(BaseFilter)

    // IMpeg2Demultiplexer. E_POINTER for a null argument; VFW_E_DUPLICATE_NAME
    // for a name a pin already has; VFW_E_NOT_FOUND for a name none has.
    // Deleting a pin needs the filter stopped (VFW_E_NOT_STOPPED) and
    // disconnects it first; retyping a connected pin needs the filter stopped
    // and the peer to accept the new type, and then reconnects it.
    HRESULT CreateOutputPin(AM_MEDIA_TYPE* pMediaType, LPWSTR pszPinName, IPin** ppIPin) override;
    HRESULT SetOutputPinMediaType(LPWSTR pszPinName, AM_MEDIA_TYPE* pMediaType) override;
    HRESULT DeleteOutputPin(LPWSTR pszPinName) override;

    // IBaseFilter: the input, then the output pins not deleted.
    HRESULT EnumPins(IEnumPins** ppEnum) override;
    HRESULT FindPin(LPCWSTR Id, IPin** ppPin) override;
    HRESULT Stop() override;
    HRESULT Pause() override;

    class InputPin;
    class OutputPin;

    // ---- What the input pin asks -----------------------------------------
    HRESULT Receive(IMediaSample* pSample);
    HRESULT EndOfStream();
    HRESULT BeginFlush();
    HRESULT EndFlush();
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

protected:
    ~Mpeg2Demultiplexer() override;
    void* FindInterface(REFIID riid) override;

private:
    // One output pin that gets a packet, and what of it.
    struct Target {
        OutputPin* pin;
        bool payloadOnly;
        int dataOffset;
    };

    std::vector<ComPtr<IPin>> VisiblePinsLocked();
    // A snapshot of the output pins; false when memory runs out.
    bool CopyOutputs(std::vector<OutputPin*>& outputs);
    OutputPin* FindOutputLocked(std::u16string_view name);
    // Back to the start of a stream: no bytes held, no time base.
    void ResetParser();
    // Parses what the buffer holds, delivering every complete packet.
    void Parse();
    void HandlePacket(const BYTE* packet, std::size_t size, BYTE streamId);
    void DeliverTo(const Target& target, const BYTE* data, std::size_t size, bool hasTime,
                   REFERENCE_TIME start);

    InputPin* input_;
    std::mutex mapMutex_;
    std::vector<OutputPin*> outputs_;  // not deleted; filter lock and mapMutex_ to change, either to read

    // Held by Receive and EndOfStream; Stop waits on it (lock order: filter
    // lock, then this).
    StreamingLock streamLock_;

    // The streaming thread's own (reset while no sample flows).
    std::vector<BYTE> pending_;  // bytes received and not yet parsed
    std::vector<Target> targets_;
    bool haveBase_ = false;
    uint64_t basePts_ = 0;
    REFERENCE_TIME baseTime_ = 0;
    REFERENCE_TIME inputStart_ = 0;  // the start time of the sample being parsed
    bool inputTimed_ = false;
};

// Puts the demultiplexer in the filter registry table.
void RegisterMpeg2Demultiplexer();

}  // namespace win
