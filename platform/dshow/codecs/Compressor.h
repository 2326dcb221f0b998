// What the system's video and audio compressors share: the owning handles of
// FFmpeg's objects, the output pin's IAMStreamConfig, and the delivery of an
// encoded packet as one output sample.
//
// A compressor's output is not one sample per input sample (an encoder may
// hold frames back, an audio codec works in blocks of its own), so it
// receives on its own: each input sample is handed to Encode, which delivers
// as many samples as the codec gives, and what is still held back at end of
// stream is delivered by DeliverHeldBack before the end goes downstream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/com/ComApi.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/PropertyFrame.h"
#include "platform/dshow/TransformFilter.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;

namespace win {

struct AvDeleter {
    void operator()(AVCodecContext* p) const;
    void operator()(AVFrame* p) const;
    void operator()(AVPacket* p) const;
    void operator()(SwsContext* p) const;
    void operator()(SwrContext* p) const;
};
using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvDeleter>;
using AvFramePtr = std::unique_ptr<AVFrame, AvDeleter>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, AvDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, AvDeleter>;

// Whether this process's libavcodec has the encoder (an external library it
// links, libx264 or libmp3lame, may be missing).
bool EncoderAvailable(const char* name);

// Enters a compressor in the filter registry table, listed in `category`
// with merit MERIT_DO_NOT_USE: compressors are chosen by name, never by
// intelligent connect. Any thread.
bool RegisterCompressor(const CLSID& clsid, const char16_t* friendlyName, REFGUID category, ClassFactory factory,
                        RegFilterPin input, RegFilterPin output);

// The properties one output sample carries.
struct PacketTimes {
    bool hasTimes = false;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool syncPoint = false;
    bool discontinuity = false;
    bool preroll = false;
    // Media times (a Vorbis packet's granule positions), when the codec has them.
    bool hasMediaTimes = false;
    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
};

// Delivers `size` bytes as one sample of the pin's pool, with those
// properties. VFW_E_BUFFER_OVERFLOW when they do not fit in its buffers.
// Thread contract: the pin's streaming thread.
HRESULT DeliverPacket(BaseOutputPin& pin, const uint8_t* data, std::size_t size, const PacketTimes& times);

// Thread contract: as TransformFilter. Encode and DeliverHeldBack run on the
// upstream streaming thread with the streaming lock held; the stream-config
// hooks run on the application's thread with the filter lock held. Its one
// property page (CLSID_CompressorFormatPage) shows the output format that
// IAMStreamConfig chooses.
class CompressorFilter : public TransformFilter, public FilterPropertyPages {
public:
    WIN_FORWARD_IUNKNOWN(TransformFilter)

    ~CompressorFilter() override;
    HRESULT Receive(IMediaSample* pSample) override;

protected:
    explicit CompressorFilter(const CLSID& clsid);

    // Encodes one input sample and delivers what comes out.
    virtual HRESULT Encode(IMediaSample* in) = 0;

    // ---- IAMStreamConfig on the output pin ---------------------------------
    // The type the output would connect with now (the input is connected).
    virtual HRESULT PreferredOutputType(AmMediaType& mt) = 0;
    // Checks and keeps the type the output is to connect with from now on;
    // VFW_E_INVALIDMEDIATYPE when the codec cannot make it of this input.
    virtual HRESULT ChooseOutputType(const AM_MEDIA_TYPE& mt) = 0;
    virtual int CapabilityCount() = 0;
    // Entry `index` (0 to CapabilityCount()-1): its type, and its caps record
    // (CapabilitySize() bytes) written at `caps`.
    virtual HRESULT Capability(int index, AmMediaType& mt, BYTE* caps) = 0;
    virtual int CapabilitySize() const = 0;

    // Asks the output's allocator for at least `buffers` buffers of `bytes`.
    static HRESULT SetOutputPool(IMemAllocator* pAlloc, const ALLOCATOR_PROPERTIES& wanted, LONG bytes,
                                 LONG buffers);
    // Delivers `size` bytes as one sample of the output pool.
    // VFW_E_BUFFER_OVERFLOW when they do not fit in its buffers.
    HRESULT DeliverPacket(const uint8_t* data, std::size_t size, const PacketTimes& times);

    HRESULT Transform(IMediaSample*, IMediaSample*) override { return E_UNEXPECTED; }
    void* FindInterface(REFIID riid) override;
    void* FindOutputPinInterface(REFIID riid) override;

private:
    class StreamConfig;
    friend class StreamConfig;
    std::unique_ptr<StreamConfig> config_;
};

}  // namespace win
