#include "graph/PHClasses6_GraphUtils.h"

#include <utility>

#include "platform/com/ComApi.h"
#include "platform/com/Guard.h"
#include "platform/dshow/Interfaces_Vfw.h"
#include "platform/dshow/PropertyFrame.h"

namespace pixhaul {

using win::ComPtr;
using win::FAILED;
using win::HRESULT;
using win::Integer;
using win::SUCCEEDED;
using win::WideString;

namespace {

// The dialog number of a capture-driver page; 0 for another page.
int CaptureDialogOf(TMWPropertyPage Page) {
    switch (Page) {
        case TMWPropertyPage::ppVFWCapDisplay:
            return win::VfwCaptureDialog_Display;
        case TMWPropertyPage::ppVFWCapFormat:
            return win::VfwCaptureDialog_Format;
        case TMWPropertyPage::ppVFWCapSource:
            return win::VfwCaptureDialog_Source;
        default:
            return 0;
    }
}

// The query and the dialog of a compressor page; {0, 0} for another page.
std::pair<int, int> CompressDialogOf(TMWPropertyPage Page) {
    switch (Page) {
        case TMWPropertyPage::ppVFWCompConfig:
            return {win::VfwCompressDialog_QueryConfig, win::VfwCompressDialog_Config};
        case TMWPropertyPage::ppVFWCompAbout:
            return {win::VfwCompressDialog_QueryAbout, win::VfwCompressDialog_About};
        default:
            return {0, 0};
    }
}

HRESULT ShowDefaultPages(win::HWND ParentWindow, win::IBaseFilter* Filter) {
    ComPtr<win::ISpecifyPropertyPages> specify;
    HRESULT hr = Filter->QueryInterface(win::IID_ISpecifyPropertyPages, specify.put_void());
    if (FAILED(hr)) return hr;
    win::CAUUID pages;
    hr = specify->GetPages(&pages);
    if (FAILED(hr)) return hr;
    win::FILTER_INFO info;
    hr = Filter->QueryFilterInfo(&info);
    if (SUCCEEDED(hr)) {
        if (info.pGraph != nullptr) info.pGraph->Release();
        win::IUnknown* object = Filter;
        hr = win::OleCreatePropertyFrame(ParentWindow, 0, 0, info.achName, 1, &object, pages.cElems,
                                         pages.pElems, 0, 0, nullptr);
    }
    win::CoTaskMemFree(pages.pElems);
    return hr;
}

HRESULT ShowCaptureDialog(win::HWND ParentWindow, win::IBaseFilter* Filter, int dialog) {
    ComPtr<win::IAMVfwCaptureDialogs> dialogs;
    HRESULT hr = Filter->QueryInterface(win::IID_IAMVfwCaptureDialogs, dialogs.put_void());
    if (FAILED(hr)) return hr;
    hr = dialogs->HasDialog(dialog);
    if (hr == win::S_OK) hr = dialogs->ShowDialog(dialog, ParentWindow);
    return hr;
}

HRESULT ShowCompressDialog(win::HWND ParentWindow, win::IBaseFilter* Filter, std::pair<int, int> dialog) {
    ComPtr<win::IAMVfwCompressDialogs> dialogs;
    HRESULT hr = Filter->QueryInterface(win::IID_IAMVfwCompressDialogs, dialogs.put_void());
    if (FAILED(hr)) return hr;
    hr = dialogs->ShowDialog(dialog.first, nullptr);
    if (hr == win::S_OK) hr = dialogs->ShowDialog(dialog.second, ParentWindow);
    return hr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Filter dialogs
// ---------------------------------------------------------------------------

HRESULT ShowFilterPropertyPage(win::HWND ParentWindow, win::IBaseFilter* Filter, TMWPropertyPage Page) {
    if (Filter == nullptr) return win::S_FALSE;
    return win::GuardedOr(win::E_UNEXPECTED, [&]() -> HRESULT {
        if (Page == TMWPropertyPage::ppDefault) return ShowDefaultPages(ParentWindow, Filter);
        if (const int dialog = CaptureDialogOf(Page); dialog != 0)
            return ShowCaptureDialog(ParentWindow, Filter, dialog);
        if (const auto dialog = CompressDialogOf(Page); dialog.first != 0)
            return ShowCompressDialog(ParentWindow, Filter, dialog);
        return win::S_FALSE;
    });
}

bool HaveFilterPropertyPage(win::IBaseFilter* Filter, TMWPropertyPage Page) {
    if (Filter == nullptr) return false;
    return win::GuardedOr(false, [&]() -> bool {
        if (Page == TMWPropertyPage::ppDefault) {
            ComPtr<win::ISpecifyPropertyPages> specify;
            return SUCCEEDED(Filter->QueryInterface(win::IID_ISpecifyPropertyPages, specify.put_void()));
        }
        // The driver answers S_FALSE for a dialog it lacks: only S_OK counts.
        if (const int dialog = CaptureDialogOf(Page); dialog != 0) {
            ComPtr<win::IAMVfwCaptureDialogs> dialogs;
            return SUCCEEDED(Filter->QueryInterface(win::IID_IAMVfwCaptureDialogs, dialogs.put_void())) &&
                   dialogs->HasDialog(dialog) == win::S_OK;
        }
        if (const auto dialog = CompressDialogOf(Page); dialog.first != 0) {
            ComPtr<win::IAMVfwCompressDialogs> dialogs;
            return SUCCEEDED(Filter->QueryInterface(win::IID_IAMVfwCompressDialogs, dialogs.put_void())) &&
                   dialogs->ShowDialog(dialog.first, nullptr) == win::S_OK;
        }
        return false;
    });
}

}  // namespace pixhaul
