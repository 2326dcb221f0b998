// Where a PCM buffer belongs on its stream's timeline, for the writers that
// fill a lost buffer with silence (the AVI Mux, the maker's WAV writer).
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/dshow/MediaTypes.h"

namespace win {

// The bytes of silence to write before a buffer of `size` bytes that starts
// `sinceZero` after the stream's zero, when `written` bytes are in the file
// already: the missing length in whole blocks, or 0 when the buffer is less
// than half its own length late (the jitter of a source's times, not a
// lost buffer).
inline uint64_t PcmSilenceBefore(REFERENCE_TIME sinceZero, const WAVEFORMATEX& wfx, uint64_t written,
                                 uint32_t size) {
    if (sinceZero <= 0 || wfx.nAvgBytesPerSec == 0 || wfx.nBlockAlign == 0) return 0;
    const uint64_t block = wfx.nBlockAlign;
    const auto due = static_cast<uint64_t>(static_cast<double>(sinceZero) * wfx.nAvgBytesPerSec / UNITS) / block * block;
    const uint64_t tolerance = std::max<uint64_t>(block, size / 2);
    return due > written + tolerance ? due - written : 0;
}

// The byte of silence: 8-bit PCM is unsigned, wider PCM signed.
inline BYTE PcmSilenceByte(const WAVEFORMATEX& wfx) {
    return wfx.wFormatTag == WAVE_FORMAT_PCM && wfx.wBitsPerSample == 8 ? 0x80 : 0x00;
}

}  // namespace win
