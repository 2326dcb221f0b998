// Measurements of sound for the tests, independent of the code under test:
// a tone's amplitude at one frequency by a plain DFT, the RMS of a stretch,
// ratios in dB.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace pixhaul::tone {

// The amplitude of the `hz` component of x (a plain DFT at one frequency;
// exact for whole periods).
inline double AmplitudeAt(const std::vector<float>& x, double hz, int rate) {
    double re = 0;
    double im = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        re += x[i] * std::cos(w);
        im += x[i] * std::sin(w);
    }
    return x.empty() ? 0 : 2 * std::hypot(re, im) / static_cast<double>(x.size());
}

inline double Db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-12)); }

inline double Rms(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

}  // namespace pixhaul::tone
