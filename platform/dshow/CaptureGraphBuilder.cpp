/*
 * Builds capture graphs: it picks a source's pin by direction, category and major type, connects
 * it through an optional compressor to a renderer, adds a mux and file writer, and searches along
 * connections for an interface. The free helpers only query pins and filters, while the class
 * methods add, connect and remove. The stream methods get their graph from Graph(), which creates
 * one on first need and hands out a counted copy under mutex_, so building runs without that lock.
 * A caller with a graph of its own must therefore pass it to SetFiltergraph before any call that
 * needs one.
 */
#include "platform/dshow/CaptureGraphBuilder.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/com/Guard.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/GraphTopology.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "platform/dshow/StockClassIds.h"
#include "platform/dshow/Uuids.h"

namespace win {

namespace {

// The pin's category, when it tells one.
std::optional<GUID> CategoryOf(IPin* pin) {
    ComPtr<IKsPropertySet> properties = ComPtr<IPin>(pin).As<IKsPropertySet>();
    if (!properties) return std::nullopt;
    GUID category{};
    DWORD returned = 0;
    // Anything but exactly S_OK with a full GUID written counts as "no category", so a partly
    // filled value is never compared.
    if (properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category,
                        &returned) != S_OK ||
        returned != sizeof category)
        return std::nullopt;
    return category;
}

// The connection's major type, else any major type the pin offers.
bool HasMajorType(IPin* pin, REFGUID major) {
    // A connected pin is judged by its connection alone: if it carries video, a search for audio
    // fails even when the pin also offers audio.
    if (std::optional<AmMediaType> mt = ConnectionTypeOf(pin)) return mt->majortype == major;
    for (const AmMediaType& mt : OfferedTypes(pin))
        if (mt.majortype == major) return true;
    return false;
}

bool PinMatches(IPin* pin, PIN_DIRECTION direction, const GUID* category, const GUID* type,
                bool unconnected) {
    if (DirectionOf(pin) != direction) return false;
    if (unconnected && PeerOf(pin)) return false;
    // CategoryOf gives an empty optional for a pin that tells no category, and that is unequal to
    // every GUID, so such a pin fails any search by category. A null category or type leaves that
    // test out.
    if (category != nullptr && CategoryOf(pin) != *category) return false;
    if (type != nullptr && !HasMajorType(pin, *type)) return false;
    return true;
}

// Takes a pin or a filter as its source, as the public methods do. `num` is 0-based and counts
// matching pins, not pins as such; null means there are too few matches.
ComPtr<IPin> FindMatchingPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category,
                             const GUID* type, bool unconnected, int num) {
    if (ComPtr<IPin> pin = ComPtr<IUnknown>(source).As<IPin>()) {
        // A pin is a list of one: it can only be match 0, and it still has to meet the conditions.
        return num == 0 && PinMatches(pin.get(), direction, category, type, unconnected) ? pin : nullptr;
    }
    ComPtr<IBaseFilter> filter = ComPtr<IUnknown>(source).As<IBaseFilter>();
    for (const ComPtr<IPin>& pin : PinsOf(filter.get(), direction)) {
        if (!PinMatches(pin.get(), direction, category, type, unconnected)) continue;
        // The count drops only on a match. With num = 1 and pins A (matches), B (does not) and C
        // (matches), A lowers num to 0, B is skipped and C is returned.
        if (num-- == 0) return pin;
    }
    return nullptr;
}

// On true, *ppint holds the reference QueryInterface gave, and the search must stop there: asking
// again would overwrite that pointer and leak it.
bool Ask(IUnknown* object, REFIID riid, void** ppint) {
    return object != nullptr && SUCCEEDED(object->QueryInterface(riid, ppint)) && *ppint != nullptr;
}

// Asks every pin and filter reached from the pins in `start` along their
// connections, going on through each reached filter's pins of `onward`
// direction. Each filter is asked once.
bool SearchAlong(std::deque<ComPtr<IPin>> pending, PIN_DIRECTION onward, std::vector<ComPtr<IUnknown>>& seen,
                 REFIID riid, void** ppint) {
    // Pins are taken from the front and added at the back, so nearer filters are asked before more
    // distant ones.
    while (!pending.empty()) {
        ComPtr<IPin> pin = std::move(pending.front());
        pending.pop_front();
        ComPtr<IPin> peer = PeerOf(pin.get());
        if (!peer) continue;
        if (Ask(peer.get(), riid, ppint)) return true;
        ComPtr<IBaseFilter> filter = FilterOf(peer.get());
        // Filters are compared by their IUnknown, because COM guarantees a stable pointer for that
        // interface alone. Skipping those already in `seen` also ends the walk when branches meet
        // again or the graph loops.
        ComPtr<IUnknown> identity = IdentityOf(filter.get());
        if (!identity || std::find(seen.begin(), seen.end(), identity) != seen.end()) continue;
        seen.push_back(identity);
        if (Ask(filter.get(), riid, ppint)) return true;
        for (const ComPtr<IPin>& other : PinsOf(filter.get())) {
            // Pins of both directions are asked, but only the `onward` ones are queued, so the
            // walk does not turn back at a filter.
            if (Ask(other.get(), riid, ppint)) return true;
            if (DirectionOf(other.get()) == onward) pending.push_back(other);
        }
    }
    return false;
}

// Thread contract: see CaptureGraphBuilder.h.
//
// It counts its references itself instead of through ComObject: the mixin's
// own FindInterface(riid) and ICaptureGraphBuilder2::FindInterface would
// hide each other.
class CaptureGraphBuilder final : public ICaptureGraphBuilder2 {
public:
    CaptureGraphBuilder() { RegisterDShowErrorNames(); }

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
        if (ppvObject == nullptr) return E_POINTER;
        *ppvObject = nullptr;
        if (riid != IID_IUnknown && riid != IID_ICaptureGraphBuilder2) return E_NOINTERFACE;
        *ppvObject = static_cast<ICaptureGraphBuilder2*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The count is kept in `left` because the object may be gone after the delete. The
    // acquire-release order makes what other threads wrote before their own Release visible to the
    // thread that destroys the object.
    ULONG Release() override {
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    HRESULT SetFiltergraph(IGraphBuilder* pfg) override {
        if (pfg == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        // The graph can be set once. It also counts as set when Graph() has already created one,
        // so streams built there cannot be split over two graphs.
        if (graph_) return E_UNEXPECTED;
        graph_ = pfg;
        return S_OK;
    }

    HRESULT GetFiltergraph(IGraphBuilder** ppfg) override {
        if (ppfg == nullptr) return E_POINTER;
        *ppfg = nullptr;
        return Guarded([&]() -> HRESULT {
            ComPtr<IGraphBuilder> graph;
            // With no graph set, this creates one, which then stays the builder's graph.
            if (HRESULT hr = Graph(graph); FAILED(hr)) return hr;
            *ppfg = graph.Detach();
            return S_OK;
        });
    }

    HRESULT SetOutputFileName(const GUID* pType, LPCOLESTR lpstrFile, IBaseFilter** ppf,
                              IFileSinkFilter** ppSink) override {
        // The results are cleared before the arguments are checked, so a failed call leaves null
        // in them. `ppSink` is optional, `ppf` is not.
        if (ppf != nullptr) *ppf = nullptr;
        if (ppSink != nullptr) *ppSink = nullptr;
        if (pType == nullptr || lpstrFile == nullptr || ppf == nullptr) return E_POINTER;
        return Guarded([&]() -> HRESULT {
            ComPtr<IGraphBuilder> graph;
            if (HRESULT hr = Graph(graph); FAILED(hr)) return hr;
            // `pType` is either the AVI subtype, which stands for the AVI mux, or directly the
            // class id of the filter to create: any other GUID goes to Create unchanged.
            const CLSID muxClass = *pType == MEDIASUBTYPE_Avi ? CLSID_AviDest : *pType;
            ComPtr<IBaseFilter> mux;
            if (HRESULT hr = Create(muxClass, mux); FAILED(hr)) return hr;
            ComPtr<IFileSinkFilter> sink = mux.As<IFileSinkFilter>();
            ComPtr<IBaseFilter> writer;
            // A mux with IFileSinkFilter writes the file itself. Otherwise a file writer is
            // created to follow it, and `writer` stays null in the first case, which later decides
            // whether there is anything to connect.
            if (!sink) {
                if (HRESULT hr = Create(CLSID_FileWriter, writer); FAILED(hr)) return hr;
                sink = writer.As<IFileSinkFilter>();
                if (!sink) return E_NOINTERFACE;
            }
            // The name is set before either filter joins the graph, so a refused file name returns
            // with the graph unchanged.
            if (HRESULT hr = sink->SetFileName(lpstrFile, nullptr); FAILED(hr)) return hr;

            if (HRESULT hr = graph->AddFilter(mux.get(), NameOf(muxClass, u"Mux").c_str()); FAILED(hr))
                return hr;
            if (writer) {
                HRESULT hr = graph->AddFilter(writer.get(), lpstrFile);
                if (SUCCEEDED(hr))
                    hr = ConnectToFilter(graph.get(), FirstFreeOutput(mux.get()).get(), writer.get());
                if (FAILED(hr)) {
                    graph->RemoveFilter(writer.get());
                    graph->RemoveFilter(mux.get());
                    return hr;
                }
            }
            *ppf = mux.Detach();
            if (ppSink != nullptr) *ppSink = sink.Detach();
            return S_OK;
        });
    }

    // Asks `pf` first, then its pins, then what they are connected to. The two LOOK_ values arrive
    // in the category argument but choose a direction for the walk; any other value is a real pin
    // category. The type narrows only the pins of `pf` the search starts from, not those found
    // further along.
    HRESULT FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf, REFIID riid,
                          void** ppint) override {
        if (ppint == nullptr) return E_POINTER;
        *ppint = nullptr;
        if (pf == nullptr) return E_POINTER;
        return Guarded([&]() -> HRESULT {
            bool down = true;
            bool up = true;
            const GUID* pinCategory = nullptr;
            if (pCategory != nullptr) {
                if (*pCategory == LOOK_UPSTREAM_ONLY)
                    down = false;
                else if (*pCategory == LOOK_DOWNSTREAM_ONLY)
                    up = false;
                else
                    pinCategory = pCategory;
            }
            if (Ask(pf, riid, ppint)) return S_OK;
            // `pf` counts as seen from the start, so a path leading back to it does not ask it
            // again.
            std::vector<ComPtr<IUnknown>> seen{IdentityOf(pf)};
            // With a pin category the search starts from the first matching output, connected or
            // not, and goes downstream only. No such pin gives E_FAIL, while a pin whose search
            // finds nothing gives E_NOINTERFACE.
            if (pinCategory != nullptr) {
                ComPtr<IPin> pin = FindMatchingPin(pf, PINDIR_OUTPUT, pinCategory, pType, false, 0);
                if (!pin) return E_FAIL;
                if (Ask(pin.get(), riid, ppint)) return S_OK;
                return SearchAlong({pin}, PINDIR_OUTPUT, seen, riid, ppint) ? S_OK : E_NOINTERFACE;
            }
            std::deque<ComPtr<IPin>> outputs;
            std::deque<ComPtr<IPin>> inputs;
            for (const ComPtr<IPin>& pin : PinsOf(pf)) {
                if (pType != nullptr && !HasMajorType(pin.get(), *pType)) continue;
                // The pins of `pf` itself are asked whichever direction was chosen;
                // LOOK_UPSTREAM_ONLY and LOOK_DOWNSTREAM_ONLY limit only the walk beyond them.
                if (Ask(pin.get(), riid, ppint)) return S_OK;
                (DirectionOf(pin.get()) == PINDIR_OUTPUT ? outputs : inputs).push_back(pin);
            }
            if (down && SearchAlong(std::move(outputs), PINDIR_OUTPUT, seen, riid, ppint)) return S_OK;
            // `seen` carries over from the downstream walk, so a filter reached there is neither
            // asked nor passed through again.
            if (up && SearchAlong(std::move(inputs), PINDIR_INPUT, seen, riid, ppint)) return S_OK;
            return E_NOINTERFACE;
        });
    }

    HRESULT RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource,
                         IBaseFilter* pfCompressor, IBaseFilter* pfRenderer) override {
        if (pSource == nullptr) return E_POINTER;
        return Guarded([&]() -> HRESULT {
            ComPtr<IGraphBuilder> graph;
            if (HRESULT hr = Graph(graph); FAILED(hr)) return hr;

            // A source that is a pin is used as it is; category and type are not looked at.
            if (ComPtr<IPin> pin = ComPtr<IUnknown>(pSource).As<IPin>())
                return RenderFrom(graph.get(), pin.get(), pfCompressor, pfRenderer);
            if (!ComPtr<IUnknown>(pSource).As<IBaseFilter>()) return E_NOINTERFACE;

            if (pCategory == nullptr && pType == nullptr) {
                // Every free output in turn, until one reaches the sink.
                HRESULT hr = E_FAIL;
                for (int n = 0;; ++n) {
                    ComPtr<IPin> pin = FindMatchingPin(pSource, PINDIR_OUTPUT, nullptr, nullptr, true, n);
                    // Returns the error of the last output tried, or the initial E_FAIL if the
                    // source had no free output at all.
                    if (!pin) return hr;
                    hr = RenderFrom(graph.get(), pin.get(), pfCompressor, pfRenderer);
                    if (SUCCEEDED(hr)) return hr;
                    // That pin stays free after a failure; the next match is one further on.
                }
            }

            // A free pin of the wanted category comes first; the tee is considered only when there
            // is none, and only for capture and preview.
            if (ComPtr<IPin> pin = FindMatchingPin(pSource, PINDIR_OUTPUT, pCategory, pType, true, 0))
                return RenderFrom(graph.get(), pin.get(), pfCompressor, pfRenderer);
            if (pCategory == nullptr) return E_FAIL;
            const bool preview = *pCategory == PIN_CATEGORY_PREVIEW;
            if (!preview && *pCategory != PIN_CATEGORY_CAPTURE) return E_FAIL;
            // A capture pin that feeds a Smart Tee already: the tee's outputs
            // stand in for the capture and the preview pin.
            if (ComPtr<IBaseFilter> tee = SmartTeeBelowCapture(pSource, pType)) {
                ComPtr<IPin> out = TeeOutput(tee.get(), preview);
                if (!out) return E_FAIL;
                HRESULT hr = RenderFrom(graph.get(), out.get(), pfCompressor, pfRenderer);
                // VFW_S_NOPREVIEWPIN is a success code: it tells the caller that the preview runs,
                // but through a Smart Tee instead of a preview pin. Callers have to test with
                // SUCCEEDED, not against S_OK.
                return SUCCEEDED(hr) && preview ? VFW_S_NOPREVIEWPIN : hr;
            }
            if (!preview) return E_FAIL;
            return RenderPreviewThroughTee(graph.get(), pSource, pType, pfCompressor, pfRenderer);
        });
    }

    HRESULT ControlStream(const GUID*, const GUID*, IBaseFilter*, REFERENCE_TIME*, REFERENCE_TIME*, WORD,
                          WORD) override {
        return E_NOTIMPL;
    }
    HRESULT AllocCapFile(LPCOLESTR, DWORDLONG) override { return E_NOTIMPL; }
    HRESULT CopyCaptureFile(LPOLESTR, LPOLESTR, int, IAMCopyCaptureFileProgress*) override {
        return E_NOTIMPL;
    }

    HRESULT FindPin(IUnknown* pSource, PIN_DIRECTION pindir, const GUID* pCategory, const GUID* pType,
                    BOOL fUnconnected, int num, IPin** ppPin) override {
        if (ppPin == nullptr) return E_POINTER;
        *ppPin = nullptr;
        if (pSource == nullptr) return E_POINTER;
        return Guarded([&]() -> HRESULT {
            ComPtr<IPin> pin = FindMatchingPin(pSource, pindir, pCategory, pType, fUnconnected != FALSE, num);
            if (!pin) return E_FAIL;
            *ppPin = pin.Detach();
            return S_OK;
        });
    }

private:
    // The graph to build on, made when none was given.
    HRESULT Graph(ComPtr<IGraphBuilder>& graph) {
        // The lock is held across the creation, so two threads arriving together get the same
        // graph. After a failure graph_ is still empty and the next call tries again.
        std::lock_guard lock(mutex_);
        if (!graph_) {
            if (HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IGraphBuilder, graph_.put_void());
                FAILED(hr))
                return hr;
        }
        graph = graph_;
        return S_OK;
    }

    static HRESULT Create(REFCLSID clsid, ComPtr<IBaseFilter>& filter) {
        return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.put_void());
    }

    static WideString NameOf(REFCLSID clsid, const char16_t* fallback) {
        std::optional<RegisteredFilter> entry = FilterRegistry::Find(clsid);
        return entry && !entry->friendlyName.empty() ? entry->friendlyName : WideString(fallback);
    }

    static ComPtr<IPin> FirstFreeOutput(IBaseFilter* filter) {
        return FindMatchingPin(filter, PINDIR_OUTPUT, nullptr, nullptr, true, 0);
    }

    // Connects `out` to the first free input of `filter` that intelligent
    // connect can reach.
    static HRESULT ConnectToFilter(IGraphBuilder* graph, IPin* out, IBaseFilter* filter) {
        // Callers pass the result of FirstFreeOutput unchecked, so null is an expected input here.
        if (out == nullptr) return E_FAIL;
        // This is the answer when the filter has no free input; otherwise the caller sees the
        // error of the last input tried.
        HRESULT hr = VFW_E_CANNOT_CONNECT;
        for (const ComPtr<IPin>& in : PinsOf(filter, PINDIR_INPUT)) {
            if (PeerOf(in.get())) continue;
            hr = graph->Connect(out, in.get());
            if (SUCCEEDED(hr)) return hr;
        }
        return hr;
    }

    // Connects `start` to the compressor, if any, and goes on from there to the renderer. Without
    // a renderer, the graph's Render chooses the filters downstream. When the second part fails,
    // the first link is taken apart so that `start` is free again for another attempt.
    static HRESULT RenderFrom(IGraphBuilder* graph, IPin* start, IBaseFilter* compressor,
                              IBaseFilter* renderer) {
        ComPtr<IPin> current = start;
        if (compressor != nullptr) {
            if (HRESULT hr = ConnectToFilter(graph, current.get(), compressor); FAILED(hr)) return hr;
            // Read from the pin after connecting, because intelligent connect may have put a
            // transform in between: the peer is then that transform's input, not the compressor's.
            ComPtr<IPin> link = PeerOf(current.get());
            current = FirstFreeOutput(compressor);
            if (!current) {
                Unlink(graph, start, link.get());
                return E_FAIL;
            }
            HRESULT hr = renderer != nullptr ? ConnectToFilter(graph, current.get(), renderer)
                                             : graph->Render(current.get());
            if (FAILED(hr)) Unlink(graph, start, link.get());
            return hr;
        }
        return renderer != nullptr ? ConnectToFilter(graph, current.get(), renderer)
                                   : graph->Render(current.get());
    }

    // Takes apart the first link of a stream this builder made: `out` and
    // the input it was connected to. A transform intelligent connect put in
    // that link stays in the graph, unconnected upstream.
    static void Unlink(IGraphBuilder* graph, IPin* out, IPin* in) {
        // The graph's Disconnect breaks only the side it is given, so both pins of the link need a
        // call.
        graph->Disconnect(out);
        if (in != nullptr) graph->Disconnect(in);
    }

    // The Smart Tee the source's capture pin (of the type) is connected to, if any.
    static ComPtr<IBaseFilter> SmartTeeBelowCapture(IUnknown* source, const GUID* type) {
        // Connected pins must be included here, since the pin sought is one that already feeds a
        // tee. Only the first matching capture pin is examined.
        ComPtr<IPin> capture = FindMatchingPin(source, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, type, false, 0);
        ComPtr<IBaseFilter> below = FilterOf(PeerOf(capture.get()).get());
        CLSID clsid{};
        if (!below || FAILED(below->GetClassID(&clsid)) || clsid != CLSID_SmartTee) return nullptr;
        return below;
    }

    // A free output of a tee: its preview output (the pin that says so, else
    // its second output) or its capture output (the pin that says so, else
    // its first).
    static ComPtr<IPin> TeeOutput(IBaseFilter* tee, bool preview) {
        const GUID& category = preview ? PIN_CATEGORY_PREVIEW : PIN_CATEGORY_CAPTURE;
        if (ComPtr<IPin> pin = FindMatchingPin(tee, PINDIR_OUTPUT, &category, nullptr, true, 0)) return pin;
        // Connected outputs are counted too, so that the index stays a position. If the tee's
        // first output is in use, counting free ones only would make the second output match 0,
        // and index 1 would find nothing. A pin already in use is turned down afterwards.
        ComPtr<IPin> pin = FindMatchingPin(tee, PINDIR_OUTPUT, nullptr, nullptr, false, preview ? 1 : 0);
        return pin && !PeerOf(pin.get()) ? pin : nullptr;
    }

    // Puts a new Smart Tee behind the source's free capture pin and renders the tee's preview
    // output. The tee's capture output stays free, and a later RenderStream for the capture
    // category finds it through SmartTeeBelowCapture.
    HRESULT RenderPreviewThroughTee(IGraphBuilder* graph, IUnknown* source, const GUID* type,
                                    IBaseFilter* compressor, IBaseFilter* renderer) {
        ComPtr<IPin> capture = FindMatchingPin(source, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, type, true, 0);
        if (!capture) return E_FAIL;
        ComPtr<IBaseFilter> tee;
        if (HRESULT hr = Create(CLSID_SmartTee, tee); FAILED(hr)) return hr;
        if (HRESULT hr = graph->AddFilter(tee.get(), NameOf(CLSID_SmartTee, u"Smart Tee").c_str());
            FAILED(hr))
            return hr;
        HRESULT hr = ConnectToFilter(graph, capture.get(), tee.get());
        if (SUCCEEDED(hr)) {
            ComPtr<IPin> preview = TeeOutput(tee.get(), true);
            hr = preview ? RenderFrom(graph, preview.get(), compressor, renderer) : E_FAIL;
        }
        if (FAILED(hr)) {
            // Removing a filter also disconnects its pins, so the link made to the tee needs no
            // Unlink.
            graph->RemoveFilter(tee.get());
            return hr;
        }
        return VFW_S_NOPREVIEWPIN;
    }

    // Private, so the object can be ended only through Release, not by a delete or as a local
    // variable.
    ~CaptureGraphBuilder() override = default;

    // Starts at 0, so whoever creates the object must take the first reference; the object deletes
    // itself when the count returns to 0.
    std::atomic<ULONG> refs_{0};
    std::mutex mutex_;
    ComPtr<IGraphBuilder> graph_;  // guarded by mutex_
};

}  // namespace

HRESULT CreateCaptureGraphBuilder(ComPtr<IUnknown>& object) {
    try {
        // `object` takes its own reference before the temporary from MakeCom gives up its one at
        // the end of the statement, so the count does not touch 0 in between.
        object = MakeCom<CaptureGraphBuilder>().get();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // namespace win
