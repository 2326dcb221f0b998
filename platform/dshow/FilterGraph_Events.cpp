// The filter graph manager: the event queue filters feed through
// IMediaEventSink and applications read through IMediaEvent(Ex).
//
// Events whose parameters hold resources: EC_DEVICE_LOST carries the
// device's IUnknown in its first parameter, which the queue holds a
// reference on; EC_OLE_EVENT carries two BSTRs, which the queue takes over.
// FreeEventParams gives both back; events still queued when the queue is
// cleared are freed with it.
#include <algorithm>
#include <chrono>
#include <new>

#include "platform/com/BStr.h"
#include "platform/com/Guard.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/win32/Window.h"

namespace win {

namespace {

// The events the graph handles itself unless told not to. Apart from
// EC_COMPLETE, whose handling is to gather the renderers' reports into one,
// their handling is to keep them from the application: the graph has no
// window of its own to repaint or activate.
constexpr LONG kDefaultHandled[] = {EC_COMPLETE,         EC_REPAINT,    EC_ACTIVATE,      EC_DISPLAY_CHANGED,
                                    EC_WINDOW_DESTROYED, EC_STARVATION, EC_CLOCK_CHANGED, EC_SHUTTING_DOWN};

bool HasDefaultHandling(LONG code) {
    return std::find(std::begin(kDefaultHandled), std::end(kDefaultHandled), code) !=
           std::end(kDefaultHandled);
}

void FreeParams(LONG code, LONG_PTR param1, LONG_PTR param2) {
    if (code == EC_DEVICE_LOST) {
        if (auto* device = reinterpret_cast<IUnknown*>(param1)) device->Release();
    } else if (code == EC_OLE_EVENT) {
        SysFreeString(reinterpret_cast<BSTR>(param1));
        SysFreeString(reinterpret_cast<BSTR>(param2));
    }
}

template <class Predicate>
bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, LONG msTimeout,
               Predicate ready) {
    if (msTimeout < 0) {
        changed.wait(lock, ready);
        return true;
    }
    return changed.wait_for(lock, std::chrono::milliseconds(msTimeout), ready);
}

}  // namespace

bool FilterGraphManager::DefaultHandlingOnLocked(LONG code) const {
    return HasDefaultHandling(code) &&
           std::find(cancelled_.begin(), cancelled_.end(), code) == cancelled_.end();
}

void FilterGraphManager::QueueEventLocked(LONG code, LONG_PTR param1, LONG_PTR param2) {
    if ((notifyFlags_ & AM_MEDIAEVENT_NONOTIFY) != 0) {
        FreeParams(code, param1, param2);
        return;
    }
    try {
        queue_.push_back(QueuedEvent{code, param1, param2});
    } catch (...) {
        FreeParams(code, param1, param2);
        throw;
    }
    eventHandle_.Set();
    eventChanged_.notify_all();
    // The application's window hears that an event waits (posting only
    // queues a message: no lock of anyone else is taken).
    if (notifyWindow_ != 0)
        PostMessageW(reinterpret_cast<HWND>(notifyWindow_), static_cast<UINT>(notifyMessage_), 0, notifyInstance_);
}

void FilterGraphManager::ClearQueueLocked() {
    for (const QueuedEvent& e : queue_)
        FreeParams(e.code, e.param1, e.param2);
    queue_.clear();
    eventHandle_.Reset();
}

void FilterGraphManager::BeginCompletionLocked(std::vector<std::pair<LONG_PTR, LONG_PTR>> renderers) {
    renderers_ = std::move(renderers);
    completed_.clear();
    completionResult_ = S_OK;
    completionCode_ = 0;
}

bool FilterGraphManager::AllRenderersCompleteLocked() const {
    return std::all_of(renderers_.begin(), renderers_.end(), [&](const std::pair<LONG_PTR, LONG_PTR>& r) {
        return std::any_of(completed_.begin(), completed_.end(),
                           [&](LONG_PTR sender) { return sender == r.first || sender == r.second; });
    });
}

// ---- IMediaEventSink -----------------------------------------------------------

HRESULT FilterGraphManager::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    if (EventCode == EC_DEVICE_LOST) {
        if (auto* device = reinterpret_cast<IUnknown*>(EventParam1))
            device->AddRef();  // the queue's reference
    }
    try {
        std::lock_guard lock(eventMutex_);
        switch (EventCode) {
            case EC_COMPLETE: {
                if (!collecting_) {
                    // A stopped graph has nothing to complete: a report that
                    // raced with Stop is dropped unless the application
                    // asked for every report.
                    if (!DefaultHandlingOnLocked(EC_COMPLETE))
                        QueueEventLocked(EventCode, EventParam1, EventParam2);
                    return S_OK;
                }
                if (FAILED(static_cast<HRESULT>(EventParam1)) && SUCCEEDED(completionResult_))
                    completionResult_ = static_cast<HRESULT>(EventParam1);
                if (std::find(completed_.begin(), completed_.end(), EventParam2) == completed_.end())
                    completed_.push_back(EventParam2);
                const bool complete = completionCode_ == 0 && AllRenderersCompleteLocked();
                if (complete) {
                    completionCode_ = EC_COMPLETE;
                    eventChanged_.notify_all();
                }
                if (!DefaultHandlingOnLocked(EC_COMPLETE))
                    QueueEventLocked(EventCode, EventParam1, EventParam2);
                else if (complete)
                    QueueEventLocked(EC_COMPLETE, completionResult_, 0);
                return S_OK;
            }
            case EC_ERRORABORT:
            case EC_USERABORT:
                if (completionCode_ == 0) {
                    completionCode_ = EventCode;
                    eventChanged_.notify_all();
                }
                break;
            default:
                break;
        }
        if (DefaultHandlingOnLocked(EventCode)) {
            FreeParams(EventCode, EventParam1, EventParam2);
            return S_OK;
        }
        QueueEventLocked(EventCode, EventParam1, EventParam2);
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;  // the event's resources went with it
    }
}

// ---- IMediaEvent ---------------------------------------------------------------

HRESULT FilterGraphManager::GetEventHandle(OAEVENT* hEvent) {
    if (hEvent == nullptr) return E_POINTER;
    *hEvent = static_cast<OAEVENT>(eventHandle_.Handle());
    return S_OK;
}

HRESULT FilterGraphManager::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) {
    if (lEventCode == nullptr || lParam1 == nullptr || lParam2 == nullptr) return E_POINTER;
    *lEventCode = 0;
    *lParam1 = 0;
    *lParam2 = 0;
    std::unique_lock lock(eventMutex_);
    if (!WaitUntil(lock, eventChanged_, msTimeout, [&] { return !queue_.empty(); })) return E_ABORT;
    const QueuedEvent e = queue_.front();
    queue_.pop_front();
    if (queue_.empty()) eventHandle_.Reset();
    *lEventCode = e.code;
    *lParam1 = e.param1;
    *lParam2 = e.param2;
    return S_OK;
}

HRESULT FilterGraphManager::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
    if (pEvCode == nullptr) return E_POINTER;
    *pEvCode = 0;
    auto stopped = [&] { return state_.load(std::memory_order_acquire) == State_Stopped; };
    std::unique_lock lock(eventMutex_);
    if (stopped()) return VFW_E_WRONG_STATE;
    WaitUntil(lock, eventChanged_, msTimeout, [&] { return completionCode_ != 0 || stopped(); });
    if (stopped()) return VFW_E_WRONG_STATE;
    if (completionCode_ == 0) return E_ABORT;
    *pEvCode = completionCode_;
    return S_OK;
}

HRESULT FilterGraphManager::CancelDefaultHandling(LONG lEvCode) {
    if (!HasDefaultHandling(lEvCode)) return E_INVALIDARG;
    return Guarded([&]() -> HRESULT {
        std::lock_guard lock(eventMutex_);
        if (std::find(cancelled_.begin(), cancelled_.end(), lEvCode) == cancelled_.end())
            cancelled_.push_back(lEvCode);
        return S_OK;
    });
}

HRESULT FilterGraphManager::RestoreDefaultHandling(LONG lEvCode) {
    if (!HasDefaultHandling(lEvCode)) return E_INVALIDARG;
    std::lock_guard lock(eventMutex_);
    cancelled_.erase(std::remove(cancelled_.begin(), cancelled_.end(), lEvCode), cancelled_.end());
    return S_OK;
}

HRESULT FilterGraphManager::FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) {
    FreeParams(lEvCode, lParam1, lParam2);
    return S_OK;
}

// ---- IMediaEventEx -------------------------------------------------------------

HRESULT FilterGraphManager::SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) {
    std::lock_guard lock(eventMutex_);
    notifyWindow_ = hwnd;
    notifyMessage_ = lMsg;
    notifyInstance_ = lInstanceData;
    return S_OK;
}

HRESULT FilterGraphManager::SetNotifyFlags(LONG lNoNotifyFlags) {
    if ((lNoNotifyFlags & ~AM_MEDIAEVENT_NONOTIFY) != 0) return E_INVALIDARG;
    std::lock_guard lock(eventMutex_);
    notifyFlags_ = lNoNotifyFlags;
    if ((notifyFlags_ & AM_MEDIAEVENT_NONOTIFY) != 0) ClearQueueLocked();
    return S_OK;
}

HRESULT FilterGraphManager::GetNotifyFlags(LONG* lplNoNotifyFlags) {
    if (lplNoNotifyFlags == nullptr) return E_POINTER;
    std::lock_guard lock(eventMutex_);
    *lplNoNotifyFlags = notifyFlags_;
    return S_OK;
}

}  // namespace win
