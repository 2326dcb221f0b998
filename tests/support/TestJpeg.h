// JPEG pictures for the network camera tests and benchmark, made by
// libjpeg-turbo (not by our code): each pixel's red, green and blue from a
// function of its place.
//
// Thread contract: any thread.
#pragma once

#include <turbojpeg.h>

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

// paint(x, y, rgb) writes the three bytes of pixel (x, y), counted from
// the top-left corner. Subsampling is a TJSAMP value.
template <class Paint>
std::string MakeJpeg(int width, int height, Paint paint, int subsampling = TJSAMP_420, int quality = 90) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) paint(x, y, &rgb[(static_cast<std::size_t>(y) * width + x) * 3]);
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), width, width * 3, height, TJPF_RGB, &out, &size, subsampling, quality, 0);
    std::string jpeg(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(handle);
    return jpeg;
}

}  // namespace testsupport
