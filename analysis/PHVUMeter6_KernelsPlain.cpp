// The plain floating-point kernel set, which defines the results.
#include "analysis/PHVUMeter6_Kernels.h"

namespace {
#include "analysis/PHVUMeter6_KernelsCommon.inl"
}  // namespace

namespace pixhaul::fft_detail {

// Gathers the kernel templates into four rows of thirteen instances, one for each power of two
// from 2 to 8192, so that a size known only at run time can pick its kernel by index. Index i
// holds the instance for 2^(i+1): 2 at index 0, 1024 at index 9, 8192 at index 12.
KernelSet PlainKernels() {
    // The braces fill KernelSet by position, not by name, so the rows must keep the order of its
    // members, and each row its ascending sizes.
    return KernelSet{
        {PlainForward<2>, PlainForward<4>, PlainForward<8>, PlainForward<16>, PlainForward<32>, PlainForward<64>,
         PlainForward<128>, PlainForward<256>, PlainForward<512>, PlainForward<1024>, PlainForward<2048>,
         PlainForward<4096>, PlainForward<8192>},
        {PlainInverse<2>, PlainInverse<4>, PlainInverse<8>, PlainInverse<16>, PlainInverse<32>, PlainInverse<64>,
         PlainInverse<128>, PlainInverse<256>, PlainInverse<512>, PlainInverse<1024>, PlainInverse<2048>,
         PlainInverse<4096>, PlainInverse<8192>},
        {PlainForwardOut<2>, PlainForwardOut<4>, PlainForwardOut<8>, PlainForwardOut<16>, PlainForwardOut<32>,
         PlainForwardOut<64>, PlainForwardOut<128>, PlainForwardOut<256>, PlainForwardOut<512>,
         PlainForwardOut<1024>, PlainForwardOut<2048>, PlainForwardOut<4096>, PlainForwardOut<8192>},
        {PlainInverseOut<2>, PlainInverseOut<4>, PlainInverseOut<8>, PlainInverseOut<16>, PlainInverseOut<32>,
         PlainInverseOut<64>, PlainInverseOut<128>, PlainInverseOut<256>, PlainInverseOut<512>,
         PlainInverseOut<1024>, PlainInverseOut<2048>, PlainInverseOut<4096>, PlainInverseOut<8192>},
    };
}

}  // namespace pixhaul::fft_detail
