// pixhaul: the command-line program over the capture component.
//
//   pixhaul                       prints the program's and the component's versions
//   pixhaul --list                lists the devices and compressors the component sees
//   pixhaul [--set Name=Value]... [--size WxH] --run SECONDS [--snapshot FILE] [--quiet]
//                                 (a text value may be given with or without its quotes)
//                                 runs the component for SECONDS with its published
//                                 properties set as given (a capture mode records into
//                                 Output_Filename), then saves the panel's picture (FILE
//                                 ending in .png, .jpg, .bmp, .gif or .tif). On a terminal
//                                 a run shows one progress line on stderr; --quiet hides it.
//
// Ctrl-C (SIGINT) or SIGTERM ends a run early as its time would: the
// recording is stopped and finished, so the file plays.
//
// Exit status: 0 when everything asked for was done; 1 when the run did not
// start, when the component reported an error from Start on (also while it
// ran or stopped) or when the picture could not be saved; 2 for a bad
// command line or setting.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Version.h"
#include "component/PixhaulMain6.h"
#include "filters/maker/MakerFilters.h"
#include "filters/thirdparty/ThirdPartyFilters.h"
#include "graph/PHClasses6_Bitmaps.h"
#include "platform/gdiplus/GdiPlusFlat.h"
#include "platform/vcl/Forms.h"
#include "platform/win32/WinString.h"
#include "platform/win32/Window.h"

namespace {

// The program's stderr: error texts and, on a terminal, one progress line
// redrawn in place. An error text clears the line, takes a line of its own
// and the progress line comes back below it, so the two never mix.
// Thread contract: Show and Finish run on the GUI thread; Error runs on any
// thread (the component's OnError fires on streaming threads too). mutex_
// guards stderr and line_.
class Console {
public:
    void Error(const std::string& text) {
        std::lock_guard lock(mutex_);
        if (!line_.empty()) std::fputs("\r\x1b[K", stderr);
        std::fprintf(stderr, "pixhaul: %s\n", text.c_str());
        if (!line_.empty()) std::fputs(line_.c_str(), stderr);
        std::fflush(stderr);
    }
    // Replaces the progress line.
    void Show(const std::string& line) {
        std::lock_guard lock(mutex_);
        line_ = line;
        std::fprintf(stderr, "\r%s\x1b[K", line_.c_str());
        std::fflush(stderr);
    }
    // Ends the progress line, when one is shown, with a newline.
    void Finish() {
        std::lock_guard lock(mutex_);
        if (line_.empty()) return;
        std::fputs("\n", stderr);
        std::fflush(stderr);
        line_.clear();
    }

private:
    std::mutex mutex_;
    std::string line_;  // what the terminal shows of the progress line; empty when none
};

struct Options {
    bool list = false;
    bool quiet = false;
    double seconds = -1;  // no run
    int width = 640;
    int height = 480;
    std::string snapshot;
    std::vector<std::string> settings;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: pixhaul [--list] [--set Name=Value]... [--size WxH] [--run SECONDS] "
                 "[--snapshot FILE] [--quiet]\n");
    return 2;
}

// The longest run: far beyond any recording, and well inside the clock's range.
constexpr double kMaxRunSeconds = 1e9;
constexpr int kMaxPanelSide = 8192;

// A decimal number of digits only, from 1 to `max`; nothing for anything
// else (signs, junk, values out of range).
std::optional<int> ParseSide(std::string_view text, int max) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > max) return std::nullopt;
    return value;
}

// A panel size "WIDTHxHEIGHT", each side 1 to kMaxPanelSide.
bool ParseSize(std::string_view text, Options& options) {
    const auto x = text.find('x');
    if (x == std::string_view::npos) return false;
    const std::optional<int> width = ParseSide(text.substr(0, x), kMaxPanelSide);
    const std::optional<int> height = ParseSide(text.substr(x + 1), kMaxPanelSide);
    if (!width || !height) return false;
    options.width = *width;
    options.height = *height;
    return true;
}

bool ParseSeconds(const char* text, double& seconds) {
    char* end = nullptr;
    errno = 0;
    seconds = std::strtod(text, &end);
    return end != text && *end == '\0' && errno == 0 && std::isfinite(seconds) && seconds >= 0 &&
           seconds <= kMaxRunSeconds;
}

// Says what was wrong with the command line; false.
bool BadOption(const std::string& text) {
    std::fprintf(stderr, "pixhaul: %s\n", text.c_str());
    return false;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--list") {
            options.list = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--set" && hasValue) {
            options.settings.emplace_back(argv[++i]);
        } else if (arg == "--run" && hasValue) {
            if (!ParseSeconds(argv[++i], options.seconds))
                return BadOption("--run takes a number of seconds from 0 to 1000000000, not \"" +
                                 std::string(argv[i]) + "\".");
        } else if (arg == "--size" && hasValue) {
            if (!ParseSize(argv[++i], options))
                return BadOption("--size takes WIDTHxHEIGHT, each from 1 to 8192, not \"" + std::string(argv[i]) +
                                 "\".");
        } else if (arg == "--snapshot" && hasValue) {
            options.snapshot = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

void PrintList(const char* title, const pixhaul::TMWWideStringList* list) {
    std::printf("%s:\n", title);
    if (list == nullptr) return;
    for (win::Integer i = 0; i < list->GetCount(); ++i)
        std::printf("  %s\n", win::WideToUtf8(list->Get(i)).c_str());
}

// The encoder's MIME type for the file name's extension; empty when unknown.
std::string MimeTypeOf(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = fileName.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "bmp") return "image/bmp";
    if (ext == "gif") return "image/gif";
    if (ext == "tif" || ext == "tiff") return "image/tiff";
    return {};
}

// Saves the window's pixels through the image encoders; false with a reason
// on the console.
bool SaveWindowPicture(win::HWND window, const std::string& fileName, Console& console) {
    const std::string mime = MimeTypeOf(fileName);
    win::GUID encoder;
    if (mime.empty() || pixhaul::GetEncoderClsid(mime, encoder) < 0) {
        console.Error("no image encoder for " + fileName);
        return false;
    }
    win::SurfaceImage image;
    if (!win::ReadWindowPicture(window, image) || image.Width < 1 || image.Height < 1) {
        console.Error("the panel has no picture");
        return false;
    }
    win::GpBitmap* bitmap = nullptr;
    // The surface is top row first, 32-bit pixels.
    if (win::GdipCreateBitmapFromScan0(image.Width, image.Height, image.Width * 4, win::PixelFormat32bppRGB,
                                       reinterpret_cast<win::BYTE*>(image.Pixels.data()),
                                       &bitmap) != win::Gdiplus::Ok) {
        console.Error("cannot make the picture");
        return false;
    }
    const win::WideString name = win::Utf8ToWide(fileName);
    const win::GpStatus status = win::GdipSaveImageToFile(bitmap, name.c_str(), &encoder, nullptr);
    win::GdipDisposeImage(bitmap);
    if (status != win::Gdiplus::Ok) {
        console.Error("cannot write " + fileName);
        return false;
    }
    return true;
}

// Sets a published property from its text as a form file writes it; a text
// value may also be given without its quotes.
std::optional<std::string> SetProperty(pixhaul::TMWPixhaul6& component, const std::string& name,
                                       const std::string& value) {
    const auto& properties = pixhaul::TMWPixhaul6::Properties();
    auto error = properties.SetPropertyText(component, name, value);
    if (!error || value.starts_with('\'')) return error;
    std::string quoted = "'";
    for (char c : value)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    quoted += '\'';
    if (!properties.SetPropertyText(component, name, quoted)) return std::nullopt;
    return error;
}

// The texts the component sends through OnError in its debug mode to trace
// the assembly; they report no failure.
bool IsDebugTrace(std::string_view text) {
    for (std::string_view prefix : {"Debug mode: ", "Devicetype = ", "Display ID: "})
        if (text.starts_with(prefix)) return true;
    return false;
}

bool RecordsToFile(pixhaul::TMWMode mode) {
    using pixhaul::TMWMode;
    return mode == TMWMode::Mode_Video_Capture || mode == TMWMode::Mode_Audio_Capture ||
           mode == TMWMode::Mode_Screen_Capture || mode == TMWMode::Mode_IP_Capture;
}

// "0:03.2", "12:45.0", "1:02:03.4".
std::string ElapsedText(double seconds) {
    const auto tenths = static_cast<std::int64_t>(seconds * 10);
    const auto hours = tenths / 36000;
    const auto minutes = tenths / 600 % 60;
    const double rest = static_cast<double>(tenths % 600) / 10;
    char text[32];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%04.1f", static_cast<long long>(hours),
                      static_cast<long long>(minutes), rest);
    else
        std::snprintf(text, sizeof text, "%lld:%04.1f", static_cast<long long>(minutes), rest);
    return text;
}

// "512 B", "1.4 KiB", "23.0 MiB".
std::string SizeText(std::uintmax_t bytes) {
    static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double size = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (size >= 1024 && unit + 1 < std::size(kUnits)) {
        size /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%ju B", bytes);
    else
        std::snprintf(text, sizeof text, "%.1f %s", size, kUnits[unit]);
    return text;
}

// What the progress line shows of a run. Frames and the file's size are
// left out where the run has none (no video capture device, a preview).
// Thread contract: a plain value of the GUI thread.
struct Progress {
    double elapsed = 0;
    win::Integer frames = -1;
    win::Integer dropped = -1;
    std::optional<std::uintmax_t> fileSize;

    std::string Text() const {
        std::string text = ElapsedText(elapsed);
        if (frames >= 0) text += "  frames " + std::to_string(frames);
        if (dropped >= 0) text += "  dropped " + std::to_string(dropped);
        if (fileSize) text += "  " + SizeText(*fileSize);
        return text;
    }
};

// The output file's current size; nothing when the run records no file or
// the file is not there.
std::optional<std::uintmax_t> OutputFileSize(pixhaul::TMWPixhaul6& component) {
    if (!RecordsToFile(component.Mode())) return std::nullopt;
    std::error_code error;
    const auto size = std::filesystem::file_size(
        std::filesystem::path(win::WideToUtf8(component.Output_Filename())), error);
    if (error) return std::nullopt;
    return size;
}

// The capture pin's counts (kept at -1 where the run has no video capture
// device) and the file's size, elapsed seconds into the run.
Progress ReadProgress(pixhaul::TMWPixhaul6& component, double elapsed) {
    Progress progress;
    progress.elapsed = elapsed;
    component.Video_CaptureDevice_Get_DroppedFramesCountFromDevice(progress.dropped, progress.frames);
    progress.fileSize = OutputFileSize(component);
    return progress;
}

// Set by SIGINT or SIGTERM: the run ends at the next turn of its loop.
volatile sig_atomic_t g_stopSignal = 0;

void OnStopSignal(int signal) {
    g_stopSignal = signal;
}

void InstallStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) return Usage();

    // Installs the maker's filters and the other makers' ones, which the
    // component reaches through COM; before the component is made, whose
    // lists are filled as it is.
    filters::RegisterMakerFilters();
    filters::RegisterThirdPartyFilters();

    // Every text the component reports is printed; those from Start on count
    // as the run's errors. Made before the component, which may still report
    // as it is destroyed.
    Console console;
    std::atomic<bool> counting{false};
    std::atomic<int> errors{0};
    auto component =
        std::make_unique<pixhaul::TMWPixhaul6>(nullptr, win::Rect(0, 0, options.width, options.height));
    for (const std::string& setting : options.settings) {
        const auto equals = setting.find('=');
        if (equals == std::string::npos) return Usage();
        if (auto error = SetProperty(*component, setting.substr(0, equals), setting.substr(equals + 1))) {
            console.Error(*error);
            return 2;
        }
    }
    const bool debugMode = component->Debug_Mode();
    component->OnError = [&console, &counting, &errors, debugMode](const win::WideString& text) {
        const std::string utf8 = win::WideToUtf8(text);
        console.Error(utf8);
        if (counting && !(debugMode && IsDebugTrace(utf8))) ++errors;
    };

    if (options.list) {
        PrintList("Video capture devices", component->VideoCaptureDeviceNames.get());
        PrintList("Audio capture devices", component->AudioCaptureDeviceNames.get());
        PrintList("Audio output devices", component->AudioOutputDeviceNames.get());
        PrintList("Video compressors", component->VideoCodecNames.get());
        PrintList("Audio compressors", component->AudioCodecNames.get());
    }
    if (options.seconds < 0) {
        if (!options.list) {
            std::printf("pixhaul %s\n", PIXHAUL_PROGRAM_VERSION);
            std::printf("Control_Version %s\n", win::WideToUtf8(component->Control_Version()).c_str());
        }
        return 0;
    }

    const win::HWND panel = component->Handle();
    InstallStopSignals();
    counting = true;
    component->Start();
    if (component->Status() != pixhaul::TMWStatus::Status_WORK) {
        console.Error("the run did not start");
        return 1;
    }
    const bool showProgress = !options.quiet && isatty(STDERR_FILENO) == 1;
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const auto until = started + std::chrono::duration<double>(options.seconds);
    // A short run shows no line; a longer one redraws it a few times a second.
    auto nextShow = started + std::chrono::seconds(1);
    const auto secondsSince = [&started](Clock::time_point at) {
        return std::chrono::duration<double>(at - started).count();
    };
    // The GUI thread's message loop runs while the graph does.
    for (auto now = Clock::now(); now < until && g_stopSignal == 0; now = Clock::now()) {
        win::Application()->ProcessMessages();
        if (showProgress && now >= nextShow) {
            console.Show(ReadProgress(*component, secondsSince(now)).Text());
            nextShow = now + std::chrono::milliseconds(250);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool saved = options.snapshot.empty() || SaveWindowPicture(panel, options.snapshot, console);
    // The counts go with the run's capture source; the file is finished by Stop.
    Progress last = ReadProgress(*component, secondsSince(Clock::now()));
    component->Stop();
    if (showProgress && secondsSince(Clock::now()) > 1) {
        last.fileSize = OutputFileSize(*component);
        console.Show(last.Text());
    }
    console.Finish();
    if (saved && !options.snapshot.empty()) std::printf("saved %s\n", options.snapshot.c_str());
    return saved && errors == 0 ? 0 : 1;
}
