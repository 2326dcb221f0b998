#include "platform/dshow/stock/DvFormat.h"

namespace win {

namespace {

constexpr std::size_t kBlockBytes = 80;
constexpr std::size_t kPackBytes = 5;
constexpr std::size_t kPacksPerVauxBlock = 15;

// DIF block types (the top three bits of a block's first byte).
constexpr int kVauxBlock = 2;
constexpr int kAudioBlock = 3;

DWORD PackBody(const BYTE* pack) {
    return static_cast<DWORD>(pack[1]) | static_cast<DWORD>(pack[2]) << 8 | static_cast<DWORD>(pack[3]) << 16 |
           static_cast<DWORD>(pack[4]) << 24;
}

}  // namespace

AmMediaType MakeDvVideoType(bool ntsc) {
    AmMediaType mt = MakeVideoInfoType(MEDIASUBTYPE_dvsd, 720, DvHeight(ntsc), 24, ntsc ? kDvNtscFrame : kDvPalFrame);
    const LONG bytes = DvFrameBytes(ntsc);
    if (auto* vih = mt.FormatAs<VIDEOINFOHEADER>()) vih->bmiHeader.biSizeImage = static_cast<DWORD>(bytes);
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = static_cast<ULONG>(bytes);
    return mt;
}

DVINFO DvInfoOfFrame(const BYTE* frame, std::size_t size) {
    DVINFO info;
    if (frame == nullptr) return info;
    const std::size_t half = size >= static_cast<std::size_t>(kDvPalFrameBytes) ? 6 : 5;
    bool audioSrc[2] = {};
    bool audioCtl[2] = {};
    bool videoSrc = false;
    bool videoCtl = false;
    for (std::size_t at = 0; at + kBlockBytes <= size; at += kBlockBytes) {
        const BYTE* block = frame + at;
        const int type = block[0] >> 5;
        if (type == kAudioBlock) {
            const std::size_t which = static_cast<std::size_t>(block[1] >> 4) < half ? 0 : 1;
            const BYTE* pack = block + 3;
            if (pack[0] == 0x50 && !audioSrc[which]) {
                (which == 0 ? info.dwDVAAuxSrc : info.dwDVAAuxSrc1) = PackBody(pack);
                audioSrc[which] = true;
            } else if (pack[0] == 0x51 && !audioCtl[which]) {
                (which == 0 ? info.dwDVAAuxCtl : info.dwDVAAuxCtl1) = PackBody(pack);
                audioCtl[which] = true;
            }
        } else if (type == kVauxBlock) {
            for (std::size_t p = 0; p < kPacksPerVauxBlock; ++p) {
                const BYTE* pack = block + 3 + p * kPackBytes;
                if (pack[0] == 0x60 && !videoSrc) {
                    info.dwDVVAuxSrc = PackBody(pack);
                    videoSrc = true;
                } else if (pack[0] == 0x61 && !videoCtl) {
                    info.dwDVVAuxCtl = PackBody(pack);
                    videoCtl = true;
                }
            }
        }
    }
    return info;
}

}  // namespace win
