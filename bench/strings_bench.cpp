// The text form of the Unicode string list against the plain concatenation of
// the same text, measured in the same run: compare the per-iteration times of
// BM_GetTextStr and BM_SetTextStr with BM_Reference_Concatenation (appending
// to an empty string) and BM_Reference_ReservedConcatenation (the same into
// a string sized once, as GetTextStr sizes its result).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "graph/PHClasses6_WideStrings.h"
#include "platform/win32/WinString.h"

namespace {

constexpr int kItems = 10000;

// Names of the length device and format names have.
std::vector<win::WideString> Names() {
    std::vector<win::WideString> names;
    names.reserve(kItems);
    for (int i = 0; i < kItems; ++i)
        names.push_back(u"USB Video Device #" + win::AnsiToWide(std::to_string(i)) + u" (YUY2 640x480)");
    return names;
}

std::size_t TextBytes(const std::vector<win::WideString>& names) {
    std::size_t units = 0;
    for (const auto& name : names)
        units += name.size() + 2;
    return units * sizeof(char16_t);
}

void BM_Reference_Concatenation(benchmark::State& state) {
    const auto names = Names();
    for (auto _ : state) {
        std::u16string text;
        for (const auto& name : names) {
            text += name;
            text += u"\r\n";
        }
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TextBytes(names)));
}
BENCHMARK(BM_Reference_Concatenation);

void BM_Reference_ReservedConcatenation(benchmark::State& state) {
    const auto names = Names();
    for (auto _ : state) {
        std::u16string text;
        text.reserve(TextBytes(names) / sizeof(char16_t));
        for (const auto& name : names) {
            text += name;
            text += u"\r\n";
        }
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TextBytes(names)));
}
BENCHMARK(BM_Reference_ReservedConcatenation);

void BM_GetTextStr(benchmark::State& state) {
    const auto names = Names();
    pixhaul::TMWWideStringList list;
    for (const auto& name : names)
        list.Add(name);
    for (auto _ : state) {
        win::WideString text = list.GetTextStr();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TextBytes(names)));
}
BENCHMARK(BM_GetTextStr);

void BM_SetTextStr(benchmark::State& state) {
    const auto names = Names();
    pixhaul::TMWWideStringList source;
    for (const auto& name : names)
        source.Add(name);
    const win::WideString text = source.GetTextStr();
    pixhaul::TMWWideStringList list;
    for (auto _ : state) {
        list.SetTextStr(text);
        benchmark::DoNotOptimize(list.GetCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TextBytes(names)));
}
BENCHMARK(BM_SetTextStr);

}  // namespace
