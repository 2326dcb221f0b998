// Tells a pin's category through IKsPropertySet (AMPROPSETID_Pin,
// AMPROPERTY_PIN_CATEGORY), as capture and preview pins do; the capture
// graph builder reads categories that way.
#pragma once

#include <cstring>

#include "platform/dshow/Errors.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/Uuids.h"

namespace win {

// A pin member that answers IKsPropertySet for its pin: it shares the
// pin's identity (QueryInterface and the reference count are the pin's).
// Thread contract: any thread; the category never changes.
class PinCategory final : public IKsPropertySet {
public:
    PinCategory(IPin& pin, const GUID& category) : pin_(pin), category_(category) {}
    virtual ~PinCategory() = default;
    PinCategory(const PinCategory&) = delete;
    PinCategory& operator=(const PinCategory&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
        return pin_.QueryInterface(riid, ppvObject);
    }
    ULONG AddRef() override { return pin_.AddRef(); }
    ULONG Release() override { return pin_.Release(); }

    HRESULT Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
    HRESULT Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID, DWORD, LPVOID pPropData, DWORD cbPropData,
                DWORD* pcbReturned) override {
        if (guidPropSet != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
        if (dwPropID != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
        if (pPropData == nullptr && pcbReturned == nullptr) return E_POINTER;
        if (pcbReturned != nullptr) *pcbReturned = sizeof(GUID);
        if (pPropData == nullptr) return S_OK;
        if (cbPropData < sizeof(GUID)) return E_UNEXPECTED;
        std::memcpy(pPropData, &category_, sizeof(GUID));
        return S_OK;
    }
    HRESULT QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) override {
        if (guidPropSet != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
        if (dwPropID != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
        if (pTypeSupport != nullptr) *pTypeSupport = KSPROPERTY_SUPPORT_GET;
        return S_OK;
    }

private:
    IPin& pin_;
    const GUID category_;
};

}  // namespace win
