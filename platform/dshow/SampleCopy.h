// Handing on a sample as a copy: its bytes, its properties (times, media
// times, sync point, discontinuity, preroll, an announced media type), and
// the size of the pool the copies are made in. Every filter that delivers
// a copy of what it received (the tees, the copying grabber, the
// transforms) goes through these, so a flag that must reach the recording
// (a key frame for the index) is carried in one place.
//
// Functions only: each works on samples and allocators its caller holds.
#pragma once

#include "platform/dshow/Interfaces_Filter.h"

namespace win {

// Copies the bytes of `from` into `to`, as far as `to` holds them; the
// target's data length becomes what was copied.
void CopySampleData(IMediaSample* from, IMediaSample* to);

// Which properties a copy carries beyond the flags.
struct SampleCopyOptions {
    // Times and media times; without them the copy has none (a preview
    // that must not wait for the clock).
    bool times = true;
    // The media type a sample announces; only where the copy carries the
    // input's type (a converting transform's output has a type of its own).
    bool mediaType = true;
};

// Copies the sync point, discontinuity and preroll flags of `from` onto
// `to`, and what `options` asks for; a property `from` lacks is cleared on
// `to`.
void CopySampleProperties(IMediaSample* from, IMediaSample* to, SampleCopyOptions options = {});

// Sizes `pool`, the pool a pin copies upstream's samples into: as many and
// as large buffers as the upstream pool (when there is one), at least
// `minimumBuffers`, each big enough for the sample size of `type` and for
// the wishes downstream put in `request`. VFW_E_INVALIDMEDIATYPE when the
// type's sample size contradicts its format (far beyond an uncompressed
// frame of its size).
HRESULT SizeCopyPool(IMemAllocator* upstream, IMemAllocator* pool, const ALLOCATOR_PROPERTIES& request,
                     const AM_MEDIA_TYPE& type, LONG minimumBuffers = 1);
// The same with buffers of at least `sampleSize` bytes, a size the pin
// worked out itself.
HRESULT SizeCopyPool(IMemAllocator* upstream, IMemAllocator* pool, const ALLOCATOR_PROPERTIES& request,
                     LONG sampleSize, LONG minimumBuffers = 1);

}  // namespace win
