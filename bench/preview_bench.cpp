// The whole preview as a user runs it: the component previews a camera into
// a panel for a number of seconds; the program reports what that costs the
// process and how many frames the capture pin delivered and dropped.
//
//   preview_bench [--size WxH] [--seconds S] [--format TEXT]... [--set Name=Value]...
//                 [--pip DEVICE]... [--effect TYPE]...
//
// Each --pip lays that capture device's picture (in the chosen format) over
// the camera's, a quarter of its size, the n-th one n quarters to the right;
// each --effect (a TMWEffectType name, such as ef_greyscale) is drawn into
// every frame (Video_Effects_Enabled is switched on).
// The camera is the Virtual Test Camera unless Video_CaptureDevice is set;
// its format is the first whose description contains every --format text
// (default "YUY2" and "1920x1080"), at 30 frames a second unless
// Video_FrameRate is set. One line of results:
//   start_ms        how long Start took
//   frames          frames the capture pin delivered during the measured time
//   dropped         frames it dropped (from its IAMDroppedFrames)
//   cpu_core        process CPU time / wall time (1.0 is one core)
//   cpu_ms_frame    process CPU time per delivered frame
//   allocs_frame    heap allocations of the whole process per delivered frame
// The first second after Start is not measured (the graph settles).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/AllocationCounter.h"
#include "component/PixhaulMain6.h"
#include "filters/maker/MakerFilters.h"
#include "platform/vcl/Forms.h"
#include "platform/win32/WinString.h"

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void Pump(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        win::Application()->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

struct Counts {
    long delivered = 0, dropped = 0;
};

Counts Read(pixhaul::TMWPixhaul6& c) {
    Counts n;
    if (!c.CaptureSource || !c.CaptureSource->DroppedFrames) return n;
    win::LONG v = 0;
    if (c.CaptureSource->DroppedFrames->GetNumNotDropped(&v) == win::S_OK) n.delivered = v;
    if (c.CaptureSource->DroppedFrames->GetNumDropped(&v) == win::S_OK) n.dropped = v;
    return n;
}

bool Set(pixhaul::TMWPixhaul6& c, const std::string& name, const std::string& value) {
    if (auto error = pixhaul::TMWPixhaul6::Properties().SetPropertyText(c, name, value)) {
        std::fprintf(stderr, "preview_bench: %s: %s\n", name.c_str(), error->c_str());
        return false;
    }
    return true;
}

int Usage() {
    std::fprintf(
        stderr, "usage: preview_bench [--size WxH] [--seconds S] [--format TEXT]... [--set Name=Value]... "
        "[--pip DEVICE]... [--effect TYPE]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int width = 1920, height = 1080;
    double seconds = 10;
    std::vector<std::string> formats, settings, pips, effects;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[++i];
        if (arg == "--size") {
            if (std::sscanf(value.c_str(), "%dx%d", &width, &height) != 2 || width < 1 || height < 1)
                return Usage();
        } else if (arg == "--seconds") {
            seconds = std::atof(value.c_str());
        } else if (arg == "--format") {
            formats.push_back(value);
        } else if (arg == "--set") {
            settings.push_back(value);
        } else if (arg == "--pip") {
            pips.push_back(value);
        } else if (arg == "--effect") {
            effects.push_back(value);
        } else {
            return Usage();
        }
    }
    if (formats.empty()) formats = {"YUY2", "1920x1080"};

    filters::RegisterMakerFilters();
    auto component = std::make_unique<pixhaul::TMWPixhaul6>(nullptr, win::Rect(0, 0, width, height));
    component->OnError = [](const win::WideString& text) {
        std::fprintf(stderr, "preview_bench: %s\n", win::WideToUtf8(text).c_str());
    };
    if (!Set(*component, "Mode", "Mode_Video_Preview") ||
        !Set(*component, "Video_CaptureDevice", "'Virtual Test Camera'") ||
        !Set(*component, "Video_FrameRate", "30"))
        return 2;
    for (const std::string& s : settings) {
        const auto eq = s.find('=');
        if (eq == std::string::npos || !Set(*component, s.substr(0, eq), s.substr(eq + 1))) return 2;
    }

    // A first run learns the camera's format names.
    component->Start();
    std::string chosen;
    if (component->CaptureSource) {
        const auto& names = component->CaptureSource->FormatNames;
        for (win::Integer i = 0; i < names.GetCount() && chosen.empty(); ++i) {
            const std::string name = win::WideToUtf8(names.Get(i));
            bool all = true;
            for (const std::string& f : formats)
                all = all && name.find(f) != std::string::npos;
            if (all) chosen = name;
        }
    }
    component->Stop();
    if (chosen.empty()) {
        std::fprintf(stderr, "preview_bench: the camera has no such format\n");
        return 1;
    }
    component->set_Video_CaptureFormat(win::Utf8ToWide(chosen));
    component->set_Video_CaptureFormat_UseBest(false);
    for (std::size_t n = 0; n < effects.size(); ++n) {
        const std::optional<pixhaul::TMWEffectType> type = win::GetEnumValue<pixhaul::TMWEffectType>(effects[n]);
        if (!type) return Usage();
        component->set_Video_Effects_Enabled(true);
        component->Video_Effect_Ex(static_cast<win::Integer>(n + 1), 0, 0, true, *type, 0, u"");
    }
    for (std::size_t n = 0; n < pips.size(); ++n) {
        const win::Integer w = component->VideoWidth / 4;
        const win::Integer h = component->VideoHeight / 4;
        component->PIP_Sources_Add_VideoCaptureDevice(win::Utf8ToWide(pips[n]), win::Utf8ToWide(chosen), false, 30,
                                                      u"", static_cast<win::Integer>(n) * w, 0, w, h);
    }

    const auto s0 = std::chrono::steady_clock::now();
    component->Start();
    const double startMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s0).count();
    if (component->Status() != pixhaul::TMWStatus::Status_WORK) {
        std::fprintf(stderr, "preview_bench: the run did not start\n");
        return 1;
    }
    Pump(1.0);
    const Counts before = Read(*component);
    const uint64_t allocs0 = bench::AllocationCount();
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    Pump(seconds);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    const uint64_t allocs = bench::AllocationCount() - allocs0;
    const Counts after = Read(*component);
    component->Stop();

    const long delivered = after.delivered - before.delivered;
    std::fflush(stderr);
    const double perFrame = delivered > 0 ? 1.0 / static_cast<double>(delivered) : 0.0;
    std::printf(
        "format=\"%s\" panel=%dx%d start_ms=%.1f frames=%ld dropped=%ld cpu_core=%.3f "
        "cpu_ms_frame=%.2f allocs_frame=%.2f\n",
        chosen.c_str(), width, height, startMs, delivered, after.dropped - before.dropped, cpu / wall,
        cpu * 1e3 * perFrame, static_cast<double>(allocs) * perFrame);
    return 0;
}
