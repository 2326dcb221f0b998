// Item monikers, bind contexts, and the running object table.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/com/Moniker.h"
#include "platform/com/RunningObjectTable.h"

namespace {

using namespace win;

// An interface private to these tests; Id() tells which of several objects a lookup or a bind
// returned.
inline constexpr IID IID_ITracked = GUID::Parse("{3D0B7E52-8C41-4F0E-A6B2-5E9D1C7F2A10}");
struct ITracked : IUnknown {
    WIN_INTERFACE_ID(ITracked, IUnknown)
    virtual int Id() = 0;
};

// An object that counts its releases and tells when it is gone.
class Tracked : public ComObject<ITracked> {
public:
    // The counters stay the caller's and must outlive the object, because Release and the
    // destructor both write through these pointers.
    Tracked(int id, std::atomic<int>* releases, std::atomic<bool>* destroyed)
        : id_(id), releases_(releases), destroyed_(destroyed) {}
    int Id() override { return id_; }
    // Counts before forwarding, since the base call may destroy this object and releases_ could
    // not be read afterwards.
    ULONG Release() override {
        releases_->fetch_add(1);
        return ComObject::Release();
    }

protected:
    ~Tracked() override { destroyed_->store(true); }

private:
    int id_;
    std::atomic<int>* releases_;
    std::atomic<bool>* destroyed_;
};

// Keeps an object together with the counters it reports to. The counters are declared before the
// pointer, so they are built first and destroyed last. A reference held elsewhere, such as in the
// table, must be dropped before this goes out of scope, or the object would later write to
// counters that are gone.
struct TrackedObject {
    std::atomic<int> releases{0};
    std::atomic<bool> destroyed{false};
    ComPtr<Tracked> object;
    explicit TrackedObject(int id = 1) : object(MakeCom<Tracked>(id, &releases, &destroyed)) {}
    // The tests use the result without releasing it. It needs object to be set, so it can't be
    // called after object.Reset().
    IUnknown* unknown() const { return object->GetUnknown(); }
};

// A failure is recorded here and null is returned. Most callers use the result at once, so a
// failed creation also ends the test there.
ComPtr<IMoniker> Item(const char16_t* delimiter, const char16_t* item) {
    ComPtr<IMoniker> moniker;
    EXPECT_EQ(CreateItemMoniker(delimiter, item, moniker.put()), S_OK);
    return moniker;
}

// The text comes from the task allocator and is the caller's to free, so it is copied into the
// string first. A null text gives an empty name.
std::u16string DisplayName(IMoniker* moniker) {
    LPOLESTR text = nullptr;
    EXPECT_EQ(moniker->GetDisplayName(nullptr, nullptr, &text), S_OK);
    std::u16string name = text != nullptr ? text : u"";
    CoTaskMemFree(text);
    return name;
}

ComPtr<IRunningObjectTable> Table() {
    ComPtr<IRunningObjectTable> table;
    EXPECT_EQ(GetRunningObjectTable(0, table.put()), S_OK);
    return table;
}

// ---- Item monikers ------------------------------------------------------------

TEST(ItemMoniker, DisplayNameIsDelimiterAndItem) {
    struct Case {
        const char16_t* delimiter;
        const char16_t* item;
        std::u16string expected;
    };
    // A null delimiter counts as an empty one, and the last case shows that letters beyond ASCII
    // keep their case in the display name.
    for (const Case& c :
         {Case{u"!", u"FilterGraph 0a1b2c3d pid 00001234", u"!FilterGraph 0a1b2c3d pid 00001234"},
          Case{u"", u"Item", u"Item"}, Case{nullptr, u"Item", u"Item"},
          Case{u"\\", u"\u0413\u0440\u0430\u0444", u"\\\u0413\u0440\u0430\u0444"}}) {
        ComPtr<IMoniker> moniker = Item(c.delimiter, c.item);
        ASSERT_TRUE(moniker);
        EXPECT_EQ(DisplayName(moniker.get()), c.expected);
    }
    IMoniker* moniker = nullptr;
    EXPECT_EQ(CreateItemMoniker(u"!", nullptr, &moniker), E_INVALIDARG);
    EXPECT_EQ(moniker, nullptr);
}

// Equality is asked in both directions because it must be symmetric. Equal monikers must also hash
// alike, or a lookup by hash would miss a name that differs only in case. The last pair shows that
// a trailing space makes a different name.
TEST(ItemMoniker, EqualItemsCompareWithoutCaseAndHashAlike) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool equal;
    };
    for (const Case& c :
         {Case{u"FilterGraph 1", u"FilterGraph 1", true}, Case{u"FilterGraph 1", u"FILTERGRAPH 1", true},
          Case{u"\u0433\u0440\u0430\u0444", u"\u0413\u0420\u0410\u0424", true},
          Case{u"FilterGraph 1", u"FilterGraph 2", false}, Case{u"Graph", u"Graph ", false}}) {
        ComPtr<IMoniker> a = Item(u"!", c.a);
        ComPtr<IMoniker> b = Item(u"!", c.b);
        EXPECT_EQ(a->IsEqual(b.get()), c.equal ? S_OK : S_FALSE);
        EXPECT_EQ(b->IsEqual(a.get()), c.equal ? S_OK : S_FALSE);
        if (c.equal) {
            DWORD ha = 0, hb = 0;
            ASSERT_EQ(a->Hash(&ha), S_OK);
            ASSERT_EQ(b->Hash(&hb), S_OK);
            EXPECT_EQ(ha, hb);
        }
    }
    DWORD kind = 0;
    EXPECT_EQ(Item(u"!", u"x")->IsSystemMoniker(&kind), S_OK);
    EXPECT_EQ(kind, MKSYS_ITEMMONIKER);
    // The temporary moniker lives until the end of the full expression, so calling through it here
    // is valid.
    EXPECT_EQ(Item(u"!", u"x")->IsEqual(nullptr), E_INVALIDARG);
}

// Registers an object under one spelling and binds with another, so the bind must go through the
// table's comparison that ignores case. Id() returning 7 proves that the registered object was
// found.
TEST(ItemMoniker, BindsToTheRunningObjectOfItsName) {
    TrackedObject tracked(7);
    ComPtr<IRunningObjectTable> table = Table();
    DWORD cookie = 0;
    ASSERT_EQ(table->Register(0, tracked.unknown(), Item(u"!", u"BindTest").get(), &cookie), S_OK);

    ComPtr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.put()), S_OK);
    ComPtr<ITracked> bound;
    EXPECT_EQ(Item(u"!", u"bindtest")->BindToObject(context.get(), nullptr, IID_PPV_ARGS(bound.put())), S_OK);
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->Id(), 7);

    ComPtr<IUnknown> storage;
    // Asked while the object is still registered, so the answer comes from item monikers having no
    // storage and not from a missing object.
    EXPECT_EQ(
        Item(u"!", u"BindTest")->BindToStorage(context.get(), nullptr, IID_IUnknown, storage.put_void()),
        MK_E_NOSTORAGE);
    EXPECT_EQ(table->Revoke(cookie), S_OK);
    // The null bind context is accepted too. bound still held the object from the first bind, so
    // the check below shows that a failed bind leaves no old pointer behind.
    EXPECT_EQ(Item(u"!", u"BindTest")->BindToObject(nullptr, nullptr, IID_PPV_ARGS(bound.put())),
              MK_E_UNAVAILABLE);
    EXPECT_EQ(bound, nullptr);
}

// ---- Bind contexts -------------------------------------------------------------

TEST(BindContext, KeepsBoundObjectsUntilReleased) {
    TrackedObject tracked;
    ComPtr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.put()), S_OK);
    ASSERT_EQ(context->RegisterObjectBound(tracked.unknown()), S_OK);
    // Drops the test's own reference, so the one in the context is the last and
    // ReleaseBoundObjects must destroy the object.
    tracked.object.Reset();
    EXPECT_FALSE(tracked.destroyed) << "the context holds a reference";
    EXPECT_EQ(context->ReleaseBoundObjects(), S_OK);
    EXPECT_TRUE(tracked.destroyed);

    TrackedObject other;
    // One revoke answers one registration: it fails before the object is registered and again once
    // the registration is used up.
    EXPECT_EQ(context->RevokeObjectBound(other.unknown()), MK_E_NOTBOUND);
    ASSERT_EQ(context->RegisterObjectBound(other.unknown()), S_OK);
    EXPECT_EQ(context->RevokeObjectBound(other.unknown()), S_OK);
    EXPECT_EQ(context->RevokeObjectBound(other.unknown()), MK_E_NOTBOUND);
}

TEST(BindContext, OptionsAndObjectParameters) {
    ComPtr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.put()), S_OK);
    // The size field must be filled in before the call. The 99s are there to be overwritten, so a
    // field that the context failed to set would show.
    BIND_OPTS options{sizeof(BIND_OPTS), 99, 99, 99};
    ASSERT_EQ(context->GetBindOptions(&options), S_OK);
    EXPECT_EQ(options.grfFlags, 0u);
    EXPECT_EQ(options.grfMode, STGM_READWRITE);
    EXPECT_EQ(options.dwTickCountDeadline, 0u);
    options = {sizeof(BIND_OPTS), BIND_MAYBOTHERUSER, STGM_READ, 500};
    ASSERT_EQ(context->SetBindOptions(&options), S_OK);
    BIND_OPTS read{sizeof(BIND_OPTS), 0, 0, 0};
    ASSERT_EQ(context->GetBindOptions(&read), S_OK);
    EXPECT_EQ(read.grfFlags, BIND_MAYBOTHERUSER);
    EXPECT_EQ(read.grfMode, STGM_READ);
    EXPECT_EQ(read.dwTickCountDeadline, 500u);
    // A structure even one byte short is refused.
    BIND_OPTS small{sizeof(BIND_OPTS) - 1, 0, 0, 0};
    EXPECT_EQ(context->SetBindOptions(&small), E_INVALIDARG);

    TrackedObject first(1), second(2);
    // The key is a string object because these calls take a pointer to non-const characters, which
    // a literal can't give.
    std::u16string key = u"Key";
    ASSERT_EQ(context->RegisterObjectParam(key.data(), first.unknown()), S_OK);
    ASSERT_EQ(context->RegisterObjectParam(key.data(), second.unknown()), S_OK);  // replaces
    ComPtr<IUnknown> found;
    ASSERT_EQ(context->GetObjectParam(key.data(), found.put()), S_OK);
    EXPECT_EQ(found.get(), second.unknown());
    found.Reset();
    // Serves only the failure message below; the test itself looks at destroyed.
    const int before = first.releases;
    // The second registration under the same key should already have dropped the context's
    // reference to first, so this release is the last one.
    first.object.Reset();
    EXPECT_TRUE(first.destroyed) << "the replaced object was released (" << before << " releases before)";
    // A missing key is a mild S_FALSE when revoked but an error when looked up.
    EXPECT_EQ(context->RevokeObjectParam(key.data()), S_OK);
    EXPECT_EQ(context->RevokeObjectParam(key.data()), S_FALSE);
    EXPECT_EQ(context->GetObjectParam(key.data(), found.put()), E_FAIL);

    ComPtr<IRunningObjectTable> fromContext;
    ASSERT_EQ(context->GetRunningObjectTable(fromContext.put()), S_OK);
    EXPECT_EQ(fromContext.get(), Table().get()) << "one table for the process";
    EXPECT_EQ(CreateBindCtx(1, context.put()), E_INVALIDARG);
}

// ---- The running object table ----------------------------------------------------

TEST(RunningObjectTable, RegisterLookUpAndRevoke) {
    // Follows one registration from start to end. The order matters: each reference the test holds
    // is dropped before Revoke, so that Revoke's release is the one that destroys the object.
    TrackedObject tracked(3);
    ComPtr<IRunningObjectTable> table = Table();
    ComPtr<IMoniker> name = Item(u"!", u"FilterGraph 00000001 pid 00000002");
    DWORD cookie = 0;
    ASSERT_EQ(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, tracked.unknown(), name.get(), &cookie), S_OK);
    EXPECT_NE(cookie, 0u);

    // Found by display name: another moniker of the same name, in any case.
    ComPtr<IMoniker> sameName = Item(u"!", u"FILTERGRAPH 00000001 PID 00000002");
    EXPECT_EQ(table->IsRunning(sameName.get()), S_OK);
    ComPtr<IUnknown> found;
    ASSERT_EQ(table->GetObject(sameName.get(), found.put()), S_OK);
    EXPECT_EQ(found.get(), tracked.unknown());
    // found holds a reference of its own. Kept, it would leave the object alive after Revoke and
    // make the destroyed check fail.
    found.Reset();

    // The table holds its reference until Revoke.
    tracked.object.Reset();
    EXPECT_FALSE(tracked.destroyed);
    // Read after the test's own releases, so the difference of one below is what Revoke alone did.
    const int releases = tracked.releases;
    ASSERT_EQ(table->Revoke(cookie), S_OK);
    EXPECT_EQ(tracked.releases, releases + 1);
    EXPECT_TRUE(tracked.destroyed) << "the revoked entry released its object";

    EXPECT_EQ(table->IsRunning(name.get()), S_FALSE);
    EXPECT_EQ(table->GetObject(name.get(), found.put()), MK_E_UNAVAILABLE);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(table->Revoke(cookie), E_INVALIDARG) << "a cookie works once";
    // Zero is no cookie, in line with the check above that Register gives a nonzero one.
    EXPECT_EQ(table->Revoke(0), E_INVALIDARG);
}

// A second registration under a taken name succeeds with a code of its own. It gets its own
// cookie, and both must be revoked before the name stops running.
TEST(RunningObjectTable, SameNameTwiceRegistersBoth) {
    TrackedObject first(1), second(2);
    ComPtr<IRunningObjectTable> table = Table();
    ComPtr<IMoniker> name = Item(u"!", u"Twice");
    DWORD cookie1 = 0, cookie2 = 0;
    ASSERT_EQ(table->Register(0, first.unknown(), name.get(), &cookie1), S_OK);
    EXPECT_EQ(table->Register(0, second.unknown(), Item(u"!", u"twice").get(), &cookie2),
              MK_S_MONIKERALREADYREGISTERED);
    EXPECT_NE(cookie1, cookie2);

    ComPtr<IUnknown> found;
    ASSERT_EQ(table->GetObject(name.get(), found.put()), S_OK);
    EXPECT_EQ(found.get(), first.unknown()) << "the first registration answers";
    ASSERT_EQ(table->Revoke(cookie1), S_OK);
    ASSERT_EQ(table->GetObject(name.get(), found.put()), S_OK);
    EXPECT_EQ(found.get(), second.unknown()) << "the second is still registered";
    found.Reset();
    ASSERT_EQ(table->Revoke(cookie2), S_OK);
    EXPECT_EQ(table->IsRunning(name.get()), S_FALSE);
}

TEST(RunningObjectTable, BadArgumentsAreRefused) {
    TrackedObject tracked;
    ComPtr<IRunningObjectTable> table = Table();
    ComPtr<IMoniker> name = Item(u"!", u"Bad");
    // Starts at 5 so that the zero below proves the refused call cleared it.
    DWORD cookie = 5;
    EXPECT_EQ(table->Register(0, nullptr, name.get(), &cookie), E_INVALIDARG);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(table->Register(0, tracked.unknown(), nullptr, &cookie), E_INVALIDARG);
    EXPECT_EQ(table->Register(0, tracked.unknown(), name.get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(table->Register(0x100, tracked.unknown(), name.get(), &cookie), E_INVALIDARG);
    EXPECT_EQ(table->IsRunning(nullptr), E_INVALIDARG);
    EXPECT_EQ(table->GetObject(name.get(), nullptr), E_INVALIDARG);
    // Each refused Register that had a moniker used this name, so one lookup covers them all.
    EXPECT_EQ(table->IsRunning(name.get()), S_FALSE) << "nothing was registered";
    IRunningObjectTable* other = nullptr;
    EXPECT_EQ(GetRunningObjectTable(1, &other), E_INVALIDARG);
    EXPECT_EQ(other, nullptr);
}

// An object whose destructor uses the table.
class UsesTableOnDestruction : public ComObject<ITracked> {
public:
    explicit UsesTableOnDestruction(std::atomic<bool>* asked) : asked_(asked) {}
    int Id() override { return 0; }

protected:
    // Runs inside Revoke in the test below. It stores true only if the name is no longer running,
    // so the table must remove the entry before it releases the object; with the entry still
    // present, IsRunning would answer S_OK and false would be stored.
    ~UsesTableOnDestruction() override {
        ComPtr<IRunningObjectTable> table;
        if (GetRunningObjectTable(0, table.put()) == S_OK) {
            ComPtr<IMoniker> name;
            CreateItemMoniker(u"!", u"Reentrant", name.put());
            asked_->store(table->IsRunning(name.get()) == S_FALSE);
        }
    }

private:
    std::atomic<bool>* asked_;
};

TEST(RunningObjectTable, AnObjectReleasedByRevokeMayUseTheTable) {
    std::atomic<bool> asked{false};
    ComPtr<IRunningObjectTable> table = Table();
    DWORD cookie = 0;
    {
        // The inner scope ends the test's own reference, which leaves the table's as the last one
        // when Revoke is called.
        auto object = MakeCom<UsesTableOnDestruction>(&asked);
        ASSERT_EQ(table->Register(0, object->GetUnknown(), Item(u"!", u"Reentrant").get(), &cookie), S_OK);
    }
    ASSERT_EQ(table->Revoke(cookie), S_OK);  // would deadlock if the lock were held
    EXPECT_TRUE(asked);
}

// Eight threads run 200 rounds each on the one shared table. Failures are counted in an atomic and
// checked once after the joins.
TEST(RunningObjectTable, ThreadsRegisterAndRevokeAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            ComPtr<IRunningObjectTable> table;
            GetRunningObjectTable(0, table.put());
            // Each thread has its own name, from "Thread A" for t = 0 to "Thread H" for t = 7.
            // With a shared name, Register could answer MK_S_MONIKERALREADYREGISTERED, which would
            // count as a failure.
            const std::u16string item = u"Thread " + std::u16string(1, static_cast<char16_t>(u'A' + t));
            ComPtr<IMoniker> name;
            CreateItemMoniker(u"!", item.c_str(), name.put());
            for (int r = 0; r < kRounds; ++r) {
                // A new object each round. It goes out of scope only after Revoke, when the table
                // no longer refers to its counters.
                TrackedObject tracked;
                DWORD cookie = 0;
                if (table->Register(0, tracked.unknown(), name.get(), &cookie) != S_OK) ++failures;
                if (table->IsRunning(name.get()) != S_OK) ++failures;
                if (table->Revoke(cookie) != S_OK) ++failures;
            }
            if (table->IsRunning(name.get()) != S_FALSE) ++failures;
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
}

}  // namespace
