// The reorder through the work buffer by blocks of four (see BlockOrder), as
// templates over a policy G that moves four blocks at once: G::Sort4(raw,
// quarter + j, o0, o1, o2, o3) loads the blocks of j .. j + 3 and stores
// place p of them, the values j .. j + 3 + offset[p], at op; G::Unsort4 does
// the reverse, times s. Whole blocks move: one load or store of 32 bytes a block,
// and a 4 x 4 transpose between blocks and runs of natural order. Included
// inside an unnamed namespace by each source that brings a reorder, before
// its policy (which moves the blocks through BlockAt); includes nothing
// itself.

// The block of four at raw[4 b].
inline const pixhaul::TComplex* BlockAt(const pixhaul::TComplex* raw, uint16_t b) {
    return raw + 4 * std::size_t{b};
}
inline pixhaul::TComplex* BlockAt(pixhaul::TComplex* raw, uint16_t b) {
    return raw + 4 * std::size_t{b};
}

// The range's fields are copied out before the loops: the vector stores may
// alias anything, and the compiler would read them again at every step.
template <class G>
void SortBlocks(pixhaul::TComplex* data, const pixhaul::TComplex* raw,
                const pixhaul::fft_detail::BlockOrder& order) {
    const uint16_t* const quarter = order.quarter;
    for (int k = 0; k < order.count; ++k) {
        const pixhaul::fft_detail::BlockRange range = order.range[k];
        pixhaul::TComplex* const o0 = data + range.offset[0];
        pixhaul::TComplex* const o1 = data + range.offset[1];
        pixhaul::TComplex* const o2 = data + range.offset[2];
        pixhaul::TComplex* const o3 = data + range.offset[3];
        int j = range.from;
        for (; j + 4 <= range.to; j += 4)
            G::Sort4(raw, quarter + j, o0 + j, o1 + j, o2 + j, o3 + j);
        if (j < range.to && range.to - range.from >= 4) {
            // The last four again, partly over the last group: the same
            // values to the same places.
            j = range.to - 4;
            G::Sort4(raw, quarter + j, o0 + j, o1 + j, o2 + j, o3 + j);
            j = range.to;
        }
        for (; j < range.to; ++j) {
            const pixhaul::TComplex* block = BlockAt(raw, quarter[j]);
            o0[j] = block[0];
            o1[j] = block[1];
            o2[j] = block[2];
            o3[j] = block[3];
        }
    }
}

template <class G>
void UnsortBlocks(pixhaul::TComplex* raw, const pixhaul::TComplex* data,
                  const pixhaul::fft_detail::BlockOrder& order, float s) {
    const uint16_t* const quarter = order.quarter;
    const auto scaled = [s](pixhaul::TComplex v) { return pixhaul::TComplex{v.re * s, v.im * s}; };
    for (int k = 0; k < order.count; ++k) {
        const pixhaul::fft_detail::BlockRange range = order.range[k];
        const pixhaul::TComplex* const i0 = data + range.offset[0];
        const pixhaul::TComplex* const i1 = data + range.offset[1];
        const pixhaul::TComplex* const i2 = data + range.offset[2];
        const pixhaul::TComplex* const i3 = data + range.offset[3];
        int j = range.from;
        for (; j + 4 <= range.to; j += 4)
            G::Unsort4(raw, quarter + j, i0 + j, i1 + j, i2 + j, i3 + j, s);
        if (j < range.to && range.to - range.from >= 4) {
            j = range.to - 4;
            G::Unsort4(raw, quarter + j, i0 + j, i1 + j, i2 + j, i3 + j, s);
            j = range.to;
        }
        for (; j < range.to; ++j) {
            pixhaul::TComplex* block = BlockAt(raw, quarter[j]);
            block[0] = scaled(i0[j]);
            block[1] = scaled(i1[j]);
            block[2] = scaled(i2[j]);
            block[3] = scaled(i3[j]);
        }
    }
}
