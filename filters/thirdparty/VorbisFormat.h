// Reading the Vorbis encoder's media type: the VORBISFORMAT2 block and the
// three Vorbis headers after it, as the multiplexers take them.
#pragma once

#include <array>
#include <cstring>
#include <optional>
#include <span>

#include "graph/PHThirdPartyAPI6.h"
#include "platform/dshow/MediaTypes.h"

namespace filters {

struct VorbisStreamFormat {
    pixhaul::VORBISFORMAT2 format;
    std::array<std::span<const win::BYTE>, 3> headers;  // into the type's block
};

// The format of a Vorbis2 type whose block holds all it announces; nothing
// otherwise. The headers point into the type's block.
inline std::optional<VorbisStreamFormat> VorbisFormatOf(const win::AM_MEDIA_TYPE& mt) {
    if (mt.majortype != win::MEDIATYPE_Audio || mt.subtype != pixhaul::MEDIASUBTYPE_Vorbis2 ||
        mt.formattype != pixhaul::FORMAT_VorbisFormat2 || mt.pbFormat == nullptr ||
        mt.cbFormat < sizeof(pixhaul::VORBISFORMAT2))
        return std::nullopt;
    VorbisStreamFormat f;
    std::memcpy(&f.format, mt.pbFormat, sizeof f.format);
    if (f.format.Channels == 0 || f.format.SamplesPerSec == 0) return std::nullopt;
    std::size_t at = sizeof f.format;
    for (int k = 0; k < 3; ++k) {
        const std::size_t size = f.format.HeaderSize[k];
        if (size == 0 || size > mt.cbFormat - at) return std::nullopt;
        f.headers[static_cast<std::size_t>(k)] = std::span<const win::BYTE>(mt.pbFormat + at, size);
        at += size;
    }
    return f;
}

}  // namespace filters
