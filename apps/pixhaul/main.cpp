// pixhaul: the command-line program over the capture component.
//
//   pixhaul                       prints the program's and the component's versions
//   pixhaul --list                lists the devices the component sees
//   pixhaul [--set Name=Value]... [--size WxH] --run SECONDS [--snapshot FILE]
//                                 (a text value may be given with or without its quotes)
//                                 runs the component for SECONDS with its published
//                                 properties set as given, then saves the panel's
//                                 picture (FILE ending in .png, .jpg, .bmp, .gif or .tif)
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

struct Options {
    bool list = false;
    double seconds = -1;  // no run
    int width = 640;
    int height = 480;
    std::string snapshot;
    std::vector<std::string> settings;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: pixhaul [--list] [--set Name=Value]... [--size WxH] [--run SECONDS] "
                 "[--snapshot FILE]\n");
    return 2;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--list") {
            options.list = true;
        } else if (arg == "--set" && hasValue) {
            options.settings.emplace_back(argv[++i]);
        } else if (arg == "--run" && hasValue) {
            char* end = nullptr;
            options.seconds = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(options.seconds >= 0)) return false;
        } else if (arg == "--size" && hasValue) {
            if (std::sscanf(argv[++i], "%dx%d", &options.width, &options.height) != 2 || options.width < 1 ||
                options.height < 1 || options.width > 8192 || options.height > 8192)
                return false;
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
// on stderr.
bool SaveWindowPicture(win::HWND window, const std::string& fileName) {
    const std::string mime = MimeTypeOf(fileName);
    win::GUID encoder;
    if (mime.empty() || pixhaul::GetEncoderClsid(mime, encoder) < 0) {
        std::fprintf(stderr, "pixhaul: no image encoder for %s\n", fileName.c_str());
        return false;
    }
    win::SurfaceImage image;
    if (!win::ReadWindowPicture(window, image) || image.Width < 1 || image.Height < 1) {
        std::fprintf(stderr, "pixhaul: the panel has no picture\n");
        return false;
    }
    win::GpBitmap* bitmap = nullptr;
    // The surface is top row first, 32-bit pixels.
    if (win::GdipCreateBitmapFromScan0(image.Width, image.Height, image.Width * 4, win::PixelFormat32bppRGB,
                                       reinterpret_cast<win::BYTE*>(image.Pixels.data()),
                                       &bitmap) != win::Gdiplus::Ok) {
        std::fprintf(stderr, "pixhaul: cannot make the picture\n");
        return false;
    }
    const win::WideString name = win::Utf8ToWide(fileName);
    const win::GpStatus status = win::GdipSaveImageToFile(bitmap, name.c_str(), &encoder, nullptr);
    win::GdipDisposeImage(bitmap);
    if (status != win::Gdiplus::Ok) {
        std::fprintf(stderr, "pixhaul: cannot write %s\n", fileName.c_str());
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

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) return Usage();

    // Installs the maker's filters and the other makers' ones, which the
    // component reaches through COM.
    filters::RegisterMakerFilters();
    filters::RegisterThirdPartyFilters();
    auto component =
        std::make_unique<pixhaul::TMWPixhaul6>(nullptr, win::Rect(0, 0, options.width, options.height));
    component->OnError = [](const win::WideString& text) {
        std::fprintf(stderr, "pixhaul: %s\n", win::WideToUtf8(text).c_str());
    };
    for (const std::string& setting : options.settings) {
        const auto equals = setting.find('=');
        if (equals == std::string::npos) return Usage();
        if (auto error = SetProperty(*component, setting.substr(0, equals), setting.substr(equals + 1))) {
            std::fprintf(stderr, "pixhaul: %s\n", error->c_str());
            return 2;
        }
    }

    if (options.list) {
        PrintList("Video capture devices", component->VideoCaptureDeviceNames.get());
        PrintList("Audio capture devices", component->AudioCaptureDeviceNames.get());
        PrintList("Audio output devices", component->AudioOutputDeviceNames.get());
    }
    if (options.seconds < 0) {
        if (!options.list) {
            std::printf("pixhaul %s\n", PIXHAUL_PROGRAM_VERSION);
            std::printf("Control_Version %s\n", win::WideToUtf8(component->Control_Version()).c_str());
        }
        return 0;
    }

    const win::HWND panel = component->Handle();
    component->Start();
    if (component->Status() != pixhaul::TMWStatus::Status_WORK) {
        std::fprintf(stderr, "pixhaul: the run did not start\n");
        return 1;
    }
    // The GUI thread's message loop runs while the graph does.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.seconds);
    while (std::chrono::steady_clock::now() < until) {
        win::Application()->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool saved = options.snapshot.empty() || SaveWindowPicture(panel, options.snapshot);
    component->Stop();
    if (saved && !options.snapshot.empty()) std::printf("saved %s\n", options.snapshot.c_str());
    return saved ? 0 : 1;
}
