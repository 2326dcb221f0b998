/*
 * Walks a media sample allocator through its whole life: properties are set, the pool is
 * committed, samples are taken, and a sample goes back to the pool on its last release. The
 * fixture gives each test a fresh, unconfigured allocator, so a test has to call Configure and
 * then Commit before Get can succeed. Get returns an owning pointer, which means that clearing it
 * or leaving its scope is what frees a buffer. Two tests block a second thread in GetBuffer and
 * check that a release or a decommit wakes it.
 */
#include "platform/dshow/Allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "platform/dshow/Errors.h"

namespace win {
namespace {

// Upper limit for a wait that should end almost at once, so a passing run never spends this long.
constexpr auto kPatience = std::chrono::seconds(10);

class AllocatorTest : public ::testing::Test {
protected:
    void SetUp() override { allocator = MakeCom<MemAllocator>(); }

    // The arguments follow the field order of ALLOCATOR_PROPERTIES: count, size, alignment,
    // prefix. The defaults ask for byte alignment and no prefix, and the properties actually
    // granted are dropped, since callers look only at the result code.
    HRESULT Configure(LONG count, LONG size, LONG align = 1, LONG prefix = 0) {
        ALLOCATOR_PROPERTIES request{count, size, align, prefix};
        ALLOCATOR_PROPERTIES actual;
        return allocator->SetProperties(&request, &actual);
    }
    // With flags of 0 this blocks while the pool is committed but empty. Attach takes over the
    // reference that GetBuffer handed out without adding another, so dropping the returned pointer
    // is the last release. On failure the sample stays null and the caller gets an empty pointer,
    // with the reason in result.
    ComPtr<IMediaSample> Get(DWORD flags = 0, HRESULT* result = nullptr) {
        IMediaSample* sample = nullptr;
        HRESULT hr = allocator->GetBuffer(&sample, nullptr, nullptr, flags);
        if (result != nullptr) *result = hr;
        ComPtr<IMediaSample> out;
        out.Attach(sample);
        return out;
    }

    ComPtr<MemAllocator> allocator;
};

TEST_F(AllocatorTest, PropertiesAreChecked) {
    struct Case {
        ALLOCATOR_PROPERTIES request;
        HRESULT expected;
    };
    // Alignments 1 and 64 pass while 0 and 3 get the alignment error; a negative count is reported
    // as a bad argument instead.
    const Case cases[] = {
        {{4, 1000, 1, 0}, S_OK},           {{4, 1000, 64, 16}, S_OK},
        {{4, 1000, 0, 0}, VFW_E_BADALIGN}, {{4, 1000, 3, 0}, VFW_E_BADALIGN},
        {{-1, 1000, 1, 0}, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        ALLOCATOR_PROPERTIES request = c.request;
        ALLOCATOR_PROPERTIES actual;
        EXPECT_EQ(allocator->SetProperties(&request, &actual), c.expected);
        // The granted properties are compared only on success, because actual starts
        // uninitialised.
        if (c.expected == S_OK) {
            EXPECT_EQ(actual.cBuffers, request.cBuffers);
            EXPECT_EQ(actual.cbBuffer, request.cbBuffer);
        }
    }
}

TEST_F(AllocatorTest, CommitNeedsASizeAndGetBufferACommit) {
    HRESULT hr = S_OK;
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
    // A count of zero is accepted here, yet Commit still treats the size as not set.
    ASSERT_EQ(Configure(0, 100), S_OK);
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
    ASSERT_EQ(Configure(2, 100), S_OK);
    // Before Commit the call fails straight away instead of blocking, even though flags are 0.
    EXPECT_FALSE(Get(0, &hr));
    EXPECT_EQ(hr, VFW_E_NOT_COMMITTED);
    ASSERT_EQ(allocator->Commit(), S_OK);
    EXPECT_EQ(Configure(2, 200), VFW_E_ALREADY_COMMITTED);
    ComPtr<IMediaSample> held = Get();
    ASSERT_TRUE(held);
    // Decommit ends the committed state, but the held sample still uses its buffer. The refusal
    // therefore changes from already committed to buffers outstanding, and goes away once held is
    // released.
    allocator->Decommit();
    EXPECT_EQ(Configure(2, 200), VFW_E_BUFFERS_OUTSTANDING);
    held = nullptr;
    EXPECT_EQ(Configure(2, 200), S_OK);
}

TEST_F(AllocatorTest, BuffersAreAlignedSizedAndDistinct) {
    ASSERT_EQ(Configure(3, 1000, 64, 16), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    std::vector<ComPtr<IMediaSample>> samples;
    std::vector<uintptr_t> starts;
    for (int i = 0; i < 3; ++i) {
        samples.push_back(Get());
        ASSERT_TRUE(samples.back());
        BYTE* p = nullptr;
        samples.back()->GetPointer(&p);
        // The alignment applies to the data pointer and not to the start of the 16 prefix bytes in
        // front of it.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        EXPECT_EQ(samples.back()->GetSize(), 1000);
        EXPECT_EQ(samples.back()->GetActualDataLength(), 1000);
        std::memset(p - 16, 0xAB, 16 + 1000);  // prefix and buffer are ours to write
        starts.push_back(reinterpret_cast<uintptr_t>(p));
    }
    // Buffers may be handed out in any address order, so they are sorted first. Neighbours at
    // least 1016 bytes apart cannot overlap, prefix included.
    std::sort(starts.begin(), starts.end());
    for (size_t i = 1; i < starts.size(); ++i)
        EXPECT_GE(starts[i] - starts[i - 1], 1000u + 16u);
}

TEST_F(AllocatorTest, PoolIsRecycledWithoutNewBuffers) {
    ASSERT_EQ(Configure(2, 64), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    // Both samples are released at the end of each pass, so 200 requests must come down to the
    // same two addresses.
    std::set<BYTE*> seen;
    for (int i = 0; i < 100; ++i) {
        ComPtr<IMediaSample> a = Get();
        ComPtr<IMediaSample> b = Get();
        ASSERT_TRUE(a && b);
        BYTE* p = nullptr;
        a->GetPointer(&p);
        seen.insert(p);
        b->GetPointer(&p);
        seen.insert(p);
    }
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(allocator->Outstanding(), 0);
}

TEST_F(AllocatorTest, GetBufferBlocksAtExhaustionUntilARelease) {
    ASSERT_EQ(Configure(2, 64), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> first = Get();
    ComPtr<IMediaSample> second = Get();
    HRESULT hr = S_OK;
    // AM_GBF_NOWAIT turns the wait for a free buffer into an immediate timeout error.
    EXPECT_FALSE(Get(AM_GBF_NOWAIT, &hr));
    EXPECT_EQ(hr, VFW_E_TIMEOUT);

    // The address is noted before the release. As second stays held, the buffer of first is the
    // only one the waiter can get.
    BYTE* freed = nullptr;
    first->GetPointer(&freed);
    std::atomic<bool> done{false};
    auto waiter = std::async(std::launch::async, [&] {
        ComPtr<IMediaSample> s = Get();
        done = true;
        BYTE* p = nullptr;
        if (s) s->GetPointer(&p);
        return p;
    });
    // This holds whether or not the waiter has started yet, because both buffers are still held
    // here.
    EXPECT_FALSE(done.load());  // nothing is free until the release below
    first = nullptr;
    ASSERT_EQ(waiter.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(waiter.get(), freed);
}

TEST_F(AllocatorTest, DecommitWakesWaitersWithNotCommitted) {
    ASSERT_EQ(Configure(1, 64), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> only = Get();
    // No handshake with the thread is needed: a GetBuffer that starts after the decommit fails
    // with the same code as one that was already waiting.
    auto waiter = std::async(std::launch::async, [&] {
        HRESULT hr = S_OK;
        Get(0, &hr);
        return hr;
    });
    EXPECT_EQ(allocator->Decommit(), S_OK);
    ASSERT_EQ(waiter.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(waiter.get(), VFW_E_NOT_COMMITTED);
    // The sample that is out stays usable until its release.
    BYTE* p = nullptr;
    ASSERT_EQ(only->GetPointer(&p), S_OK);
    p[0] = 1;
}

TEST_F(AllocatorTest, OutstandingSamplesKeepThePoolAlive) {
    ASSERT_EQ(Configure(1, 64), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> sample = Get();
    // An extra reference that comes and goes must not return the sample, as only the last release
    // does so.
    sample->AddRef();
    sample->Release();
    EXPECT_EQ(allocator->Outstanding(), 1);
    allocator = nullptr;  // the sample holds the allocator now
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    std::memset(p, 0, 64);
    sample = nullptr;  // last release: back to the pool, and the pool goes
}

TEST_F(AllocatorTest, SampleProperties) {
    ASSERT_EQ(Configure(1, 64), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> s = Get();
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    EXPECT_EQ(s->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
    REFERENCE_TIME t0 = 100;
    REFERENCE_TIME t1 = 200;
    // Without a stop time, GetTime reports start plus one, here 100 and 101, and says so with a
    // success code other than S_OK.
    s->SetTime(&t0, nullptr);
    EXPECT_EQ(s->GetTime(&start, &end), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(start, 100);
    EXPECT_EQ(end, 101);
    s->SetTime(&t0, &t1);
    EXPECT_EQ(s->GetTime(&start, &end), S_OK);
    EXPECT_EQ(end, 200);
    LONGLONG m0 = 0;
    LONGLONG m1 = 0;
    EXPECT_EQ(s->GetMediaTime(&m0, &m1), VFW_E_MEDIA_TIME_NOT_SET);

    // The buffer holds 64 bytes, so 65 is the first length refused.
    EXPECT_EQ(s->SetActualDataLength(65), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(s->SetActualDataLength(10), S_OK);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    s->SetSyncPoint(TRUE);
    s->SetDiscontinuity(TRUE);
    s->SetPreroll(TRUE);
    EXPECT_EQ(s->IsSyncPoint(), S_OK);
    EXPECT_EQ(s->IsDiscontinuity(), S_OK);
    EXPECT_EQ(s->IsPreroll(), S_OK);

    AM_MEDIA_TYPE* mt = nullptr;
    EXPECT_EQ(s->GetMediaType(&mt), S_FALSE);
    EXPECT_EQ(mt, nullptr);
    AmMediaType changed = MakePcmAudioType(2, 48000, 16);
    ASSERT_EQ(s->SetMediaType(&changed), S_OK);
    ASSERT_EQ(s->GetMediaType(&mt), S_OK);
    EXPECT_TRUE(IsEqualMediaType(*mt, changed));
    // GetMediaType hands out an allocated copy that the caller has to free.
    DeleteMediaType(mt);

    // Handed out again, the sample starts afresh.
    s = nullptr;
    // The pool has one buffer, so this is the same sample again. It had to be released first, or
    // this call would block for good.
    s = Get();
    EXPECT_EQ(s->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(s->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(s->IsPreroll(), S_FALSE);
    EXPECT_EQ(s->GetActualDataLength(), 64);
    EXPECT_EQ(s->GetMediaType(&mt), S_FALSE);
}

}  // namespace
}  // namespace win
