/*
 * Wraps the encoder filter for one run: creates it by class id, queries its settings interface,
 * sends one record built from the public fields, and releases both. Init has to succeed before
 * InitIntf, and InitIntf before Update, since each works on what the earlier call obtained.
 */
#include "graph/PHClasses6_FFMPEGEncoder.h"

#include "platform/com/BStr.h"

namespace pixhaul {

TDSFFMPEGEncoder::TDSFFMPEGEncoder() {
    Name = u"DS FFMPEG Encoder";
}

TDSFFMPEGEncoder::~TDSFFMPEGEncoder() {
    TDSFFMPEGEncoder::Clear();
}

void TDSFFMPEGEncoder::Clear() {
    // The interface is let go while the base class still holds the filter behind it.
    Intf.Reset();
    IntfAvailable = false;
    TDSBaseFilter::Clear();
}

win::Boolean TDSFFMPEGEncoder::Init(win::IFilterGraph2* Graph) {
    return InitCLSID(Graph, CLSID_FFMPEGEncoder);
}

win::Boolean TDSFFMPEGEncoder::InitIntf() {
    IntfAvailable = false;
    Intf.Reset();
    if (!Filter) return false;
    // Only S_OK with a non-nil pointer counts, so IntfAvailable is true just when Intf can be
    // called.
    if (QueryInterface(IID_IMWFFMPEGEncoder, Intf.put_void()) != win::S_OK || !Intf) return false;
    IntfAvailable = true;
    return true;
}

FFMPEGEncoderParams TDSFFMPEGEncoder::MakeParams() const {
    FFMPEGEncoderParams p{};
    const win::WideString name = filter_wrapper::ThroughAnsi(FileName);
    p.FileName = win::SysAllocStringLen(name.data(), static_cast<win::UINT>(name.size()));
    p.AudioEnabled = Audio_Enabled ? -1 : 0;
    p.AudioBitrate = AudioBitrate;
    p.AudioSampleRate = AudioSampleRate;
    p.AudioChannels = AudioChannels;
    p.VideoWidth = VideoWidth;
    p.VideoHeight = VideoHeight;
    p.AspectRatioW = AspectRatioW;
    p.AspectRatioH = AspectRatioH;
    p.VideoBitrate = VideoBitrate;
    p.VideoMaxBitrate = VideoMaxBitrate;
    p.VideoMinBitrate = VideoMinBitrate;
    p.VideoBufferSize = VideoBufferSize;
    p.Interlace = Interlace ? -1 : 0;
    p.Reserved = 0;
    p.TVSystem = static_cast<uint32_t>(TVSystem);
    p.OutputFormat = static_cast<uint32_t>(OutputFormat);
    return p;
}

void TDSFFMPEGEncoder::Update() {
    if (!Intf) return;
    // Reads the fields at this moment; later changes reach the filter only through another Update.
    FFMPEGEncoderParams p = MakeParams();
    Intf->SetEncoderParams(p);
    // The filter copied the name.
    win::SysFreeString(p.FileName);
}

}  // namespace pixhaul
