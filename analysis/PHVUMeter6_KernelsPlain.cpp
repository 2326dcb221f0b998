// The plain floating-point kernel set, which defines the results.
#include "analysis/PHVUMeter6_Kernels.h"

namespace {
#include "analysis/PHVUMeter6_KernelsCommon.inl"
}  // namespace

namespace pixhaul::fft_detail {

KernelSet PlainKernels() {
    return KernelSet{
        {PlainForward<2>, PlainForward<4>, PlainForward<8>, PlainForward<16>, PlainForward<32>, PlainForward<64>,
         PlainForward<128>, PlainForward<256>, PlainForward<512>, PlainForward<1024>, PlainForward<2048>,
         PlainForward<4096>, PlainForward<8192>},
        {PlainInverse<2>, PlainInverse<4>, PlainInverse<8>, PlainInverse<16>, PlainInverse<32>, PlainInverse<64>,
         PlainInverse<128>, PlainInverse<256>, PlainInverse<512>, PlainInverse<1024>, PlainInverse<2048>,
         PlainInverse<4096>, PlainInverse<8192>},
    };
}

}  // namespace pixhaul::fft_detail
