/*
 * Finds embedded resources and turns their bytes into text, error lines or device profiles.
 * ReadData does the lookup for the other routines, which take a null pointer from it as a missing
 * resource. Its pointer refers to the resource itself, so nobody frees it. Each routine catches
 * its own exceptions, so callers see an empty result and not an error.
 */
#include "component/PixhaulMain6_Resources.h"

#include <string_view>

#include "graph/PHClasses6_DeviceProfiles.h"
#include "platform/win32/Resources.h"

namespace pixhaul {

void ReadData(const win::WideString& ResType, const win::WideString& ResName, const void*& Data,
              win::Integer& Size) {
    // Cleared first, so that each early return below already reports a missing resource.
    Data = nullptr;
    Size = 0;
    try {
        const win::HRSRC info = win::FindResourceW(nullptr, ResName.c_str(), ResType.c_str());
        if (info == nullptr) return;
        const win::DWORD bytes = win::SizeofResource(nullptr, info);
        const win::HGLOBAL handle = win::LoadResource(nullptr, info);
        if (handle == nullptr) return;
        const void* data = win::LockResource(handle);
        // An Integer counts the bytes; a larger block is treated as missing.
        if (data == nullptr || bytes > 0x7FFFFFFFu) return;
        Data = data;
        Size = static_cast<win::Integer>(bytes);
    } catch (...) {
        Data = nullptr;
        Size = 0;
    }
}

win::WideString ReadRESString(const win::WideString& ResType, const win::WideString& ResName) {
    try {
        const void* data = nullptr;
        win::Integer size = 0;
        ReadData(ResType, ResName, data, size);
        if (data == nullptr) return {};
        const auto* bytes = static_cast<const unsigned char*>(data);
        win::WideString text;
        // Widening is not decoding: byte 0xE9 becomes U+00E9 whatever code page the text was
        // written in.
        for (win::Integer i = 0; i < size && bytes[i] != 0; ++i)
            text.push_back(static_cast<char16_t>(bytes[i]));
        return text;
    } catch (...) {
        return {};
    }
}

win::WideString NumberedErrorText(win::Integer Number) {
    try {
        if (Number < 0) return {};
        const win::WideString text = ReadRESString(u"TXT", u"ERRORS");
        win::Integer line = 0;
        std::size_t start = 0;
        // For "A", CR LF, "B" and Number 1, the first break is at 1, the LF is skipped, and start
        // 3 gives "B".
        while (start <= text.size()) {
            std::size_t end = text.find_first_of(u"\r\n", start);
            if (end == win::WideString::npos) {
                // The last line counts only when it holds text.
                if (line == Number && start < text.size()) return text.substr(start);
                return {};
            }
            if (line == Number) return text.substr(start, end - start);
            // Without this step CR LF would count as two breaks and add an empty line.
            if (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ++end;
            start = end + 1;
            ++line;
        }
    } catch (...) {
    }
    return {};
}

win::Integer LoadEmbeddedDeviceProfiles(win::TObjectList& Profiles) {
    try {
        const void* data = nullptr;
        win::Integer size = 0;
        ReadData(u"XML", u"DEVICE_PROFILES", data, size);
        if (data == nullptr) return 0;
        // The view carries the size because resource data need not end in a NUL.
        return LoadDeviceProfiles(
            std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size)), Profiles);
    } catch (...) {
        return 0;
    }
}

}  // namespace pixhaul
