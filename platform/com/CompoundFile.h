// The compound file format: a whole file held in memory as a tree of
// elements, read from and written to bytes.
//
// What is written is a version 3 file (512-byte sectors): the header, the
// FAT with its DIFAT, the directory whose storages keep their children in a
// red-black tree (a balanced tree of sorted names, coloured from its levels),
// the mini FAT, and the mini stream holding every stream shorter than
// 4096 bytes in 64-byte mini sectors. Files of version 3 and 4 are read.
//
// Thread contract: the functions are pure and may be called from any thread;
// an Element belongs to whoever holds it (the storage objects guard theirs
// with their document's mutex).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/win32/WinTypes.h"

namespace win::cfb {

inline constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// The longest element name, in UTF-16 code units (the directory keeps 32 with
// the terminator).
inline constexpr std::size_t kMaxNameLength = 31;
// Streams shorter than this live in the mini stream.
inline constexpr uint64_t kMiniStreamCutoff = 4096;
// The largest stream a version 3 file may hold.
inline constexpr uint64_t kMaxStreamSize = 0x80000000u;

// A storage (with children) or a stream (with bytes). The root is a storage.
struct Element {
    Element() = default;
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;
    ~Element();

    std::u16string name;
    bool isStorage = false;
    CLSID clsid{};
    DWORD stateBits = 0;
    uint64_t creationTime = 0;  // FILETIME values, kept as read
    uint64_t modifiedTime = 0;
    std::vector<uint8_t> data;                       // a stream's bytes
    std::vector<std::shared_ptr<Element>> children;  // a storage's elements

    // State of the open objects, not stored in the file: how many objects have
    // the element open, and whether it was taken out of its tree (destroyed or
    // reverted), which makes those objects answer STG_E_REVERTED.
    int openCount = 0;
    bool reverted = false;
};

// A deep copy of the element's content (children copied, not shared), without
// the state of open objects.
std::shared_ptr<Element> CopyElement(const Element& element);

// True when the bytes begin with the compound file signature.
bool HasSignature(std::span<const uint8_t> bytes);

// Reads a whole file into root. STG_E_FILEALREADYEXISTS when the bytes are
// not a compound file (the platform's answer for "exists, but is no storage"),
// STG_E_DOCFILECORRUPT when the structure is damaged: chains that leave the
// file, loop or share sectors, sizes beyond their chains, a broken directory.
HRESULT ReadCompoundFile(std::span<const uint8_t> bytes, Element& root);

// The bytes of a version 3 compound file holding root and everything below.
std::vector<uint8_t> WriteCompoundFile(const Element& root);

// The directory's order of names: the shorter name first, names of one length
// by their upper-cased UTF-16 code units. 0 means the names are one element's.
int CompareNames(std::u16string_view a, std::u16string_view b);

// True for a name an element may have: 1 to 31 code units, none of them
// '/', '\\', ':' or '!'.
bool IsValidName(std::u16string_view name);

}  // namespace win::cfb
