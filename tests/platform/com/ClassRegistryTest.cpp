#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

#include "platform/com/ComApi.h"
#include "tests/platform/com/ComTestSupport.h"

namespace {

using namespace win;
using comtest::ITestDerived;
using comtest::ITestOther;
using comtest::TestObject;

constexpr CLSID kClsid = GUID::Parse("{2F4C8B0E-7A61-4D3E-9B15-6E0D3C2A9F01}");
constexpr CLSID kOtherClsid = GUID::Parse("{2F4C8B0E-7A61-4D3E-9B15-6E0D3C2A9F02}");

void* const kGarbage = reinterpret_cast<void*>(0x1234);

class ClassRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestObject::destroyed = 0;
        ASSERT_TRUE(CoRegisterClass(kClsid, ComClassFactory<TestObject>()));
    }
    void TearDown() override {
        CoUnregisterClass(kClsid);
        CoUnregisterClass(kOtherClsid);
    }
};

TEST_F(ClassRegistryTest, CreatesFromEveryContextWithTheInprocServer) {
    for (DWORD context : {CLSCTX_INPROC_SERVER, CLSCTX_INPROC, CLSCTX_SERVER, CLSCTX_ALL}) {
        ComPtr<ITestOther> other;
        ASSERT_EQ(CoCreateInstance(kClsid, nullptr, context, IID_PPV_ARGS(other.put())), S_OK) << context;
        ASSERT_TRUE(other);
        EXPECT_EQ(other->Other(), 3);
        EXPECT_EQ(static_cast<TestObject*>(other.get())->Count(), 1u);  // the caller holds the only reference
    }
    EXPECT_EQ(TestObject::destroyed, 4);
}

TEST_F(ClassRegistryTest, FailuresAnswerTheirCodeAndLeaveNothingBehind) {
    struct Case {
        const char* name;
        CLSID clsid;
        bool outer;
        DWORD context;
        IID iid;
        HRESULT expected;
    };
    ComPtr<ITestOther> outer = MakeCom<TestObject>();
    const Case cases[] = {
        {"unregistered class", kOtherClsid, false, CLSCTX_INPROC_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"no in-process server asked", kClsid, false, CLSCTX_LOCAL_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"aggregation", kClsid, true, CLSCTX_INPROC_SERVER, IID_IUnknown, CLASS_E_NOAGGREGATION},
        {"missing interface", kClsid, false, CLSCTX_INPROC_SERVER, comtest::IID_ITestMissing, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        void* out = kGarbage;
        EXPECT_EQ(
            HResultName(CoCreateInstance(c.clsid, c.outer ? outer.get() : nullptr, c.context, c.iid, &out)),
            HResultName(c.expected))
            << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
    }
    // Only the object without the interface was made, and it is gone again.
    EXPECT_EQ(TestObject::destroyed, 1);
    EXPECT_EQ(static_cast<TestObject*>(outer.get())->Count(), 1u);
    EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ClassRegistryTest, FactoryFailuresAreAnswered) {
    struct Case {
        const char* name;
        ClassFactory factory;
        HRESULT expected;
    };
    const Case cases[] = {
        {"failure code", [](ComPtr<IUnknown>&) { return CLASS_E_CLASSNOTAVAILABLE; },
         CLASS_E_CLASSNOTAVAILABLE},
        {"out of memory", [](ComPtr<IUnknown>&) -> HRESULT { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        {"success without an object", [](ComPtr<IUnknown>&) { return S_OK; }, E_UNEXPECTED},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(CoRegisterClass(kOtherClsid, c.factory));
        void* out = kGarbage;
        EXPECT_EQ(HResultName(CoCreateInstance(kOtherClsid, nullptr, CLSCTX_ALL, IID_IUnknown, &out)),
                  HResultName(c.expected))
            << c.name;
        EXPECT_EQ(out, nullptr);
        ASSERT_TRUE(CoUnregisterClass(kOtherClsid));
    }
}

TEST_F(ClassRegistryTest, RegistrationIsRefusedTwiceAndRemovalWorksOnce) {
    EXPECT_FALSE(CoRegisterClass(kClsid, ComClassFactory<TestObject>()));
    EXPECT_FALSE(CoRegisterClass(kOtherClsid, ClassFactory()));
    EXPECT_TRUE(CoUnregisterClass(kClsid));
    EXPECT_FALSE(CoUnregisterClass(kClsid));
    EXPECT_FALSE(CoUnregisterClass(kOtherClsid));
    EXPECT_TRUE(CoRegisterClass(kClsid, ComClassFactory<TestObject>()));
}

TEST_F(ClassRegistryTest, ObjectsOutliveTheirClassesRemoval) {
    ComPtr<ITestDerived> object;
    ASSERT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(object.put())), S_OK);
    ASSERT_TRUE(CoUnregisterClass(kClsid));
    EXPECT_EQ(object->Derived(), 2);
    ComPtr<ITestDerived> another;
    EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(another.put())),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(TestObject::destroyed, 0);
    object.Reset();
    EXPECT_EQ(TestObject::destroyed, 1);
}

// A factory may create other objects and may even remove its own class: the
// registry's lock is not held while it runs.
TEST_F(ClassRegistryTest, FactoriesRunOutsideTheRegistryLock) {
    ASSERT_TRUE(CoRegisterClass(kOtherClsid, [](ComPtr<IUnknown>& object) {
        EXPECT_TRUE(CoUnregisterClass(kOtherClsid));
        return CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.put_void());
    }));
    ComPtr<ITestOther> other;
    EXPECT_EQ(CoCreateInstance(kOtherClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(other.put())), S_OK);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->Other(), 3);
    EXPECT_EQ(CoCreateInstance(kOtherClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(other.put())),
              REGDB_E_CLASSNOTREG);
}

TEST_F(ClassRegistryTest, ClassesComeAndGoWhileOtherThreadsCreate) {
    std::atomic<bool> stop{false};
    std::atomic<int> created{0};
    std::vector<std::thread> creators;
    for (int t = 0; t < 4; ++t) {
        creators.emplace_back([&] {
            // No CoInitialize: worker threads create objects without it.
            for (int i = 0; i < 2000; ++i) {
                ComPtr<ITestOther> other;
                HRESULT hr =
                    CoCreateInstance(kOtherClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(other.put()));
                if (hr == S_OK) {
                    EXPECT_EQ(other->Other(), 3);
                    created.fetch_add(1);
                } else {
                    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
                }
            }
        });
    }
    std::thread churn([&] {
        while (!stop) {
            CoRegisterClass(kOtherClsid, ComClassFactory<TestObject>());
            std::this_thread::yield();
            CoUnregisterClass(kOtherClsid);
        }
    });
    for (auto& thread : creators)
        thread.join();
    stop = true;
    churn.join();
    EXPECT_EQ(TestObject::destroyed, created.load());
}

}  // namespace
