/*
 * Registers made-up windows for device interface classes, broadcasts device changes and checks
 * which messages arrive, in which order and with what record. A sink installed by the fixture
 * stands in for message delivery: it turns each call into a Message that the test later collects
 * with Take. An arrival or removal first reaches the windows registered for its classes, then
 * every registered window hears that the device tree changed. The registrations and the sink
 * outlive a single call, so the fixture undoes both after each test.
 */
#include "platform/win32/DeviceNotify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/win32/WinError.h"

namespace win {
namespace {

constexpr GUID kVideo = GUID::Parse("{65E8773D-8F56-11D0-A3B9-00A0C9223196}");
constexpr GUID kAudio = GUID::Parse("{33D9A762-90C8-11D0-BD43-00A0C911CE86}");

// Makes a distinct handle value from a number. No real window stands behind it; the tests only
// compare it.
HWND Window(uintptr_t n) {
    return reinterpret_cast<HWND>(n);
}

// Zeroing first leaves the name empty, so the filter selects by class alone. The size must cover
// the full structure: a header-sized one is refused.
DEV_BROADCAST_DEVICEINTERFACE_W FilterFor(const GUID& interfaceClass) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = interfaceClass;
    return filter;
}

// Installs a sink that records every message (copying the record it points
// at) and puts the previous sink back afterwards.
class DeviceNotify : public testing::Test {
protected:
    struct Message {
        HWND window;
        UINT msg;
        WPARAM event;
        bool hasRecord;
        GUID interfaceClass;
        WideString path;
    };

    void SetUp() override {
        previous_ = SetDeviceChangeSink([this](HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
            // The record is read through lParam during the call, and its fields are copied so that
            // the tests can look at them after the broadcast has returned. A zero lParam means no
            // record, and the class then stays GUID_NULL.
            Message m{hWnd, msg, wParam, lParam != 0, GUID_NULL, {}};
            if (lParam != 0) {
                const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
                EXPECT_EQ(record->dbcc_devicetype, DBT_DEVTYP_DEVICEINTERFACE);
                m.interfaceClass = record->dbcc_classguid;
                m.path = record->dbcc_name;
                // The size counts the path with its terminating zero: the 9 characters of the
                // first test's path need 10 WCHARs after the fixed fields.
                EXPECT_EQ(record->dbcc_size, offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) +
                                                 (m.path.size() + 1) * sizeof(WCHAR));
            }
            std::lock_guard lock(mutex_);
            messages_.push_back(m);
        });
    }
    void TearDown() override {
        // Handles go first, so no registration of this test is left when the previous sink
        // returns. A handle that the test already unregistered is only refused here.
        for (HDEVNOTIFY h : registered_)
            UnregisterDeviceNotification(h);
        SetDeviceChangeSink(previous_);
    }

    HDEVNOTIFY Register(HWND window, const GUID& interfaceClass, DWORD flags = DEVICE_NOTIFY_WINDOW_HANDLE) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter = FilterFor(interfaceClass);
        HDEVNOTIFY h = RegisterDeviceNotificationW(window, &filter, flags);
        // Refused registrations give null and are not kept for TearDown.
        if (h != nullptr) registered_.push_back(h);
        return h;
    }
    // Empties the list as it returns it, so each call yields just the messages since the last one.
    std::vector<Message> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(messages_, {});
    }

private:
    DeviceChangeSink previous_;
    std::vector<HDEVNOTIFY> registered_;
    std::mutex mutex_;
    std::vector<Message> messages_;
};

TEST_F(DeviceNotify, EachWindowHearsOfItsClassesAndThenThatTheDeviceTreeChanged) {
    ASSERT_NE(Register(Window(11), kVideo), nullptr);
    ASSERT_NE(Register(Window(12), kAudio), nullptr);
    ASSERT_NE(Register(Window(13), GUID_NULL, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES), nullptr);

    BroadcastDeviceChange(DBT_DEVICEARRIVAL, {kVideo}, u"\\\\?\\cam#1");
    std::vector<Message> got = Take();
    // Two arrivals, for the video window and the all-classes window, and three tree notices. The
    // audio window gets only the latter.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].window, Window(11));
    EXPECT_EQ(got[1].window, Window(13));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(got[i].msg, WM_DEVICECHANGE);
        EXPECT_EQ(got[i].event, DBT_DEVICEARRIVAL);
        EXPECT_EQ(got[i].interfaceClass, kVideo);
        EXPECT_EQ(got[i].path, u"\\\\?\\cam#1");
    }
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(got[i].msg, WM_DEVICECHANGE);
        EXPECT_EQ(got[i].event, DBT_DEVNODES_CHANGED);
        EXPECT_FALSE(got[i].hasRecord);
    }
    EXPECT_EQ(got[2].window, Window(11));
    EXPECT_EQ(got[3].window, Window(12));
    EXPECT_EQ(got[4].window, Window(13));

    // A device of two classes reaches the all-classes window once per class.
    BroadcastDeviceChange(DBT_DEVICEREMOVECOMPLETE, {kVideo, kAudio}, u"");
    got = Take();
    ASSERT_EQ(got.size(), 7u);
    std::vector<HWND> told;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].event, DBT_DEVICEREMOVECOMPLETE);
        told.push_back(got[i].window);
    }
    // The order runs by class, then by registration: video reaches 11 and 13, audio reaches 12 and
    // 13. Three tree notices bring the total to 7.
    EXPECT_EQ(told, (std::vector<HWND>{Window(11), Window(13), Window(12), Window(13)}));
    EXPECT_EQ(got[4].event, DBT_DEVNODES_CHANGED);
}

TEST_F(DeviceNotify, AnUnregisteredWindowHearsNothingMore) {
    HDEVNOTIFY h = Register(Window(21), kVideo);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(UnregisterDeviceNotification(h), TRUE);
    BroadcastDeviceChange(DBT_DEVICEARRIVAL, {kVideo}, u"x");
    for (const Message& m : Take())
        EXPECT_NE(m.window, Window(21));

    SetLastError(0);
    // The handle is spent after the first call, so a second one fails and sets the error.
    EXPECT_EQ(UnregisterDeviceNotification(h), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(DeviceNotify, BadRegistrationsAreRefusedWithTheReason) {
    DEV_BROADCAST_DEVICEINTERFACE_W good = FilterFor(kVideo);
    DEV_BROADCAST_DEVICEINTERFACE_W wrongKind = good;
    // Each bad record is a copy of the good one with a single field changed, so that field alone
    // explains the refusal.
    wrongKind.dbcc_devicetype = 2;  // a volume record
    DEV_BROADCAST_DEVICEINTERFACE_W tooSmall = good;
    tooSmall.dbcc_size = sizeof(DEV_BROADCAST_HDR);

    struct Case {
        const char* what;
        HANDLE recipient;
        void* filter;
        DWORD flags;
        DWORD error;
    };
    const Case cases[] = {
        {"no recipient", nullptr, &good, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_PARAMETER},
        {"no filter", Window(1), nullptr, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_PARAMETER},
        {"not a device-interface record", Window(1), &wrongKind, DEVICE_NOTIFY_WINDOW_HANDLE,
         ERROR_INVALID_PARAMETER},
        {"a record cut short", Window(1), &tooSmall, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_PARAMETER},
        {"a service handle", Window(1), &good, DEVICE_NOTIFY_SERVICE_HANDLE, ERROR_INVALID_FLAGS},
        {"unknown flags", Window(1), &good, 0x100, ERROR_INVALID_FLAGS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the error first keeps a value from the previous row from passing for this one.
        SetLastError(0);
        EXPECT_EQ(RegisterDeviceNotificationW(c.recipient, c.filter, c.flags), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(DeviceNotify, WithoutASinkNoticesGoNowhereAndOtherEventsAreIgnored) {
    ASSERT_NE(Register(Window(31), kVideo), nullptr);
    // Only arrivals and removals are passed on; broadcasting the tree notice itself delivers
    // nothing, even to a registered window.
    BroadcastDeviceChange(DBT_DEVNODES_CHANGED, {kVideo}, u"x");
    EXPECT_TRUE(Take().empty());

    // Returns the fixture's sink, which is put back before Take. The list is still empty then, so
    // a notice sent without a sink is dropped and not held for later.
    DeviceChangeSink mine = SetDeviceChangeSink(nullptr);
    ASSERT_TRUE(static_cast<bool>(mine));
    BroadcastDeviceChange(DBT_DEVICEARRIVAL, {kVideo}, u"x");
    SetDeviceChangeSink(mine);
    EXPECT_TRUE(Take().empty());
}

}  // namespace
}  // namespace win
