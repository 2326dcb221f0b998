// Motion detection of the video-effects filter.
//
// Every fourth pixel of every second line is sampled. Each sample keeps the
// values of the compared channels (red, green, blue, and the luma for
// greyscale) of the reference frame; a sample has moved when one of them
// changed by more than kNoiseFloor. A cell's level is the share of its
// samples that moved, in per cent; the overall level is the share of all
// samples.
#include <algorithm>
#include <cstdlib>

#include "filters/maker/VideoEffects_Parts.h"

namespace filters::video_effects {

namespace {

constexpr int kStepX = 4;
constexpr int kStepY = 2;

// Rounds up, because position 0 is itself a sample: a width of 10 with step 4 gives 3 samples, at
// columns 0, 4 and 8, and the last one stays inside the frame.
int SampledCount(int size, int step) {
    return (size + step - 1) / step;
}

}  // namespace

void MotionDetector::Configure(const Settings& settings) {
    settings_ = settings;
    // Both matrix sizes end up at least 1, so there is always a cell to index, and the interval is
    // at least 1 because Process divides by it.
    settings_.matrixWidth = std::clamp(settings.matrixWidth, 1, 64);
    settings_.matrixHeight = std::clamp(settings.matrixHeight, 1, 64);
    settings_.frameInterval = std::max(settings.frameInterval, 1);
    // With no channel chosen nothing would be compared and no sample could ever move, so luma
    // stands in.
    if (!settings_.red && !settings_.green && !settings_.blue && !settings_.greyscale)
        settings_.greyscale = true;
    haveReference_ = false;  // the compared values change
    // No frame that Process accepts has size 0, so the next one rebuilds the buffers. This is
    // needed because the length of reference_ depends on how many channels are compared.
    width_ = 0;
    height_ = 0;
}

bool MotionDetector::Process(const FrameView& frame) {
    if (frame.data == nullptr || frame.width <= 0 || frame.height <= 0) return false;
    const int cellsX = settings_.matrixWidth;
    const int cellsY = settings_.matrixHeight;
    const int sx = SampledCount(frame.width, kStepX);
    const int sy = SampledCount(frame.height, kStepY);
    const std::size_t cells = static_cast<std::size_t>(cellsX) * static_cast<std::size_t>(cellsY);
    // The first three entries follow the byte order of a pixel, so the index doubles as the byte
    // offset; the fourth is the computed luma.
    const bool channel[4] = {settings_.blue, settings_.green, settings_.red, settings_.greyscale};
    int compared = 0;
    for (bool c : channel)
        compared += c ? 1 : 0;
    // A new frame size or matrix makes the old reference useless, so everything restarts and the
    // levels read 0 until the next comparison.
    if (frame.width != width_ || frame.height != height_ || levels_.size() != cells) {
        width_ = frame.width;
        height_ = frame.height;
        haveReference_ = false;
        reference_.assign(static_cast<std::size_t>(sx) * static_cast<std::size_t>(sy) * compared, 0);
        moved_.assign(cells, 0);
        samples_.assign(cells, 0);
        levels_.assign(cells, 0);
        level_ = 0;
        cellOfColumn_.resize(static_cast<std::size_t>(sx));
        for (int i = 0; i < sx; ++i)
            cellOfColumn_[static_cast<std::size_t>(i)] =
                std::min(i * kStepX * cellsX / frame.width, cellsX - 1);
        frames_ = 0;
    }
    // After a restart frame 0 becomes the reference; with an interval of 3, frames 3, 6 and 9 are
    // then compared. Skipped frames touch neither the reference nor the levels, so each comparison
    // is against the last frame sampled, not the one just before.
    const uint64_t n = frames_++;
    if (haveReference_ && n % static_cast<uint64_t>(settings_.frameInterval) != 0) return false;
    std::fill(moved_.begin(), moved_.end(), 0);
    std::fill(samples_.begin(), samples_.end(), 0);
    uint8_t* ref = reference_.data();
    // Remembered before the loop, which overwrites the reference as it compares. On a first frame
    // the counts come from comparing with zeros and are thrown away below.
    const bool compare = haveReference_;
    for (int j = 0; j < sy; ++j) {
        const int y = j * kStepY;
        const int cellRow = std::min(y * cellsY / frame.height, cellsY - 1) * cellsX;
        const uint8_t* row = frame.Line(y);
        int32_t* moved = moved_.data() + cellRow;
        int32_t* samples = samples_.data() + cellRow;
        if (compared == 1 && channel[3]) {
            // Luma alone, the usual case: a tight loop.
            for (int i = 0; i < sx; ++i) {
                const uint8_t* p = row + i * kStepX * 3;
                // The weights add up to 256, so white stays 255 after the shift; 128 rounds to
                // nearest.
                const auto y8 = static_cast<uint8_t>((29 * p[0] + 150 * p[1] + 77 * p[2] + 128) >> 8);
                const int cell = cellOfColumn_[static_cast<std::size_t>(i)];
                moved[cell] += std::abs(y8 - *ref) > kNoiseFloor ? 1 : 0;
                *ref++ = y8;
                ++samples[cell];
            }
            continue;
        }
        for (int i = 0; i < sx; ++i) {
            const uint8_t* p = row + i * kStepX * 3;
            int changed = 0;
            for (int c = 0; c < 3; ++c) {
                // A channel that is off takes no reference byte, so ref advances by exactly the
                // compared count per sample.
                if (!channel[c]) continue;
                // Or-ed rather than added, so a sample counts once however many channels changed.
                changed |= std::abs(p[c] - *ref) > kNoiseFloor ? 1 : 0;
                *ref++ = p[c];
            }
            if (channel[3]) {
                const auto y8 = static_cast<uint8_t>((29 * p[0] + 150 * p[1] + 77 * p[2] + 128) >> 8);
                changed |= std::abs(y8 - *ref) > kNoiseFloor ? 1 : 0;
                *ref++ = y8;
            }
            const int cell = cellOfColumn_[static_cast<std::size_t>(i)];
            moved[cell] += changed;
            ++samples[cell];
        }
    }
    haveReference_ = true;
    if (!compare) return false;
    int64_t movedAll = 0;
    int64_t samplesAll = 0;
    for (std::size_t c = 0; c < cells; ++c) {
        movedAll += moved_[c];
        samplesAll += samples_[c];
        // Rounded to nearest: 5 of 8 samples give (500 + 4) / 8 = 63. A cell narrower than the
        // sampling step may hold no sample and reads 0.
        levels_[c] =
            static_cast<uint8_t>(samples_[c] == 0 ? 0 : (moved_[c] * 100 + samples_[c] / 2) / samples_[c]);
    }
    level_ = samplesAll == 0 ? 0 : static_cast<int>((movedAll * 100 + samplesAll / 2) / samplesAll);
    return true;
}

void MotionDetector::Highlight(FrameView frame, int32_t color, int threshold) const {
    // A matching size also means that Process has filled levels_ for the current matrix, which the
    // indexing below relies on.
    if (frame.data == nullptr || frame.width != width_ || frame.height != height_) return;
    threshold = std::max(threshold, 1);
    const auto c = static_cast<uint32_t>(color);
    const uint8_t bgr[3] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                            static_cast<uint8_t>(c)};
    const int cellsX = settings_.matrixWidth;
    const int cellsY = settings_.matrixHeight;
    auto put = [&](int x, int y) {
        uint8_t* p = frame.Line(y) + x * 3;
        p[0] = bgr[0];
        p[1] = bgr[1];
        p[2] = bgr[2];
    };
    for (int cy = 0; cy < cellsY; ++cy)
        for (int cx = 0; cx < cellsX; ++cx) {
            if (levels_[static_cast<std::size_t>(cy * cellsX + cx)] < threshold) continue;
            // The cell's pixels: those whose cell index is (cx, cy).
            const int x0 = (cx * frame.width + cellsX - 1) / cellsX;
            // The start of the next cell, less one. Rounding up inverts the cell formula in
            // Process: with width 100 and 3 cells, cell 1 covers columns 34 to 66.
            const int x1 = std::min(((cx + 1) * frame.width + cellsX - 1) / cellsX, frame.width) - 1;
            const int y0 = (cy * frame.height + cellsY - 1) / cellsY;
            const int y1 = std::min(((cy + 1) * frame.height + cellsY - 1) / cellsY, frame.height) - 1;
            // A matrix finer than the frame leaves some cells without pixels.
            if (x1 < x0 || y1 < y0) continue;
            for (int x = x0; x <= x1; ++x) {
                put(x, y0);
                put(x, y1);
            }
            for (int y = y0; y <= y1; ++y) {
                put(x0, y);
                put(x1, y);
            }
        }
}

}  // namespace filters::video_effects
