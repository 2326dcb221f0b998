// Profile documents: writing and reading the published XML form.
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "platform/wmf/WMCodecs.h"
#include "platform/wmf/WMProfile.h"
#include "platform/xml/SimpleXML.h"

namespace win {

namespace {

// Turns a WMProfile into XML text and back. Saving walks the streams and emits elements through
// one Writer, whose depth counter drives the indentation. Loading parses the text to a node tree,
// then builds one WMStreamConfig per streamconfig element and adds it to a new profile. The
// helpers come in pairs that must stay in step: HexText with FromHex, FourCCText with the loop in
// ReadMediaType, and WriteMediaType with ReadMediaType. Loading is all or nothing, so the caller's
// pointer changes only on success.
constexpr DWORD kDocumentVersion = 589824;  // 0x90000, the version-9 form

// Copies each char to one char16_t without decoding, so it suits ASCII only: tag and attribute
// names, decimal numbers and GUID text. Profile text that may hold other characters is already a
// WideString and goes through Escape instead.
WideString Widen(const std::string& s) { return WideString(s.begin(), s.end()); }

// Quotes are escaped as well as markup because Attr wraps every value in double quotes. A&B
// becomes A&amp;B.
WideString Escape(const WideString& text) {
    WideString out;
    out.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
            case u'&': out += u"&amp;"; break;
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            case u'"': out += u"&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Writes one element's start with its attributes.
class Writer {
public:
    // Leaves the tag unfinished so that Attr calls can follow. Each Open needs one EndOpen, later
    // matched by Close, or one EndEmpty.
    void Open(const char* tag) {
        Indent();
        text_ += u"<" + Widen(tag);
    }
    template <class T>
    void Attr(const char* name, T value) {
        // The choice has to be made at compile time, since std::to_string does not accept strings
        // and a number does not convert to WideString. Only strings are escaped, as decimal digits
        // and a minus sign need none.
        if constexpr (std::is_convertible_v<T, WideString>)
            text_ += u" " + Widen(name) + u"=\"" + Escape(WideString(value)) + u"\"";
        else
            text_ += u" " + Widen(name) + u"=\"" + Widen(std::to_string(value)) + u"\"";
    }
    // Depth grows only here, not in Open, so an element ended with EndEmpty leaves the indentation
    // of its siblings unchanged.
    void EndOpen() {
        text_ += u">\r\n";
        ++depth_;
    }
    void EndEmpty() { text_ += u"/>\r\n"; }
    // Depth drops before the indent is written, which lines the end tag up with its start tag.
    void Close(const char* tag) {
        --depth_;
        Indent();
        text_ += u"</" + Widen(tag) + u">\r\n";
    }
    void Rect(const char* tag, const RECT& r) {
        Open(tag);
        Attr("left", r.left);
        Attr("top", r.top);
        Attr("right", r.right);
        Attr("bottom", r.bottom);
        EndEmpty();
    }
    // Moves the text out, so call it once, after the last Close.
    WideString Take() { return std::move(text_); }

private:
    // Four spaces per level, so depth 2 gives 8. Depth must not go below zero, because the cast to
    // size_t would turn it into a huge count.
    void Indent() { text_.append(static_cast<size_t>(depth_) * 4, u' '); }
    WideString text_;
    int depth_ = 0;
};

WideString GuidText(const GUID& g) { return Widen(g.ToString()); }

// Takes the lowest byte first, the order in which a FOURCC reads as text: 0x33564D57 gives W, M,
// V, 3.
WideString FourCCText(DWORD code) {
    WideString s;
    for (int i = 0; i < 4; ++i) s += static_cast<char16_t>((code >> (8 * i)) & 0xFF);
    return s;
}

// Writes two upper-case digits per byte, high half first, so 0xA5 becomes A5.
WideString HexText(const BYTE* data, size_t size) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    WideString s;
    for (size_t i = 0; i < size; ++i) {
        s += kDigits[data[i] >> 4];
        s += kDigits[data[i] & 15];
    }
    return s;
}

void WriteMediaType(Writer& w, const AmMediaType& mt) {
    w.Open("wmmediatype");
    w.Attr("subtype", GuidText(mt.subtype));
    w.Attr("bfixedsizesamples", mt.bFixedSizeSamples ? 1 : 0);
    w.Attr("btemporalcompression", mt.bTemporalCompression ? 1 : 0);
    w.Attr("lsamplesize", mt.lSampleSize);
    w.EndOpen();
    // The format block is read as a video header only when formattype says so and FormatAs returns
    // a pointer. A type matching neither branch is written without a header child, and
    // ReadMediaType refuses such an element.
    if (const auto* vih = mt.formattype == FORMAT_VideoInfo ? mt.FormatAs<VIDEOINFOHEADER>() : nullptr) {
        w.Open("videoinfoheader");
        w.Attr("dwbitrate", vih->dwBitRate);
        w.Attr("dwbiterrorrate", vih->dwBitErrorRate);
        w.Attr("avgtimeperframe", vih->AvgTimePerFrame);
        w.EndOpen();
        w.Rect("rcsource", vih->rcSource);
        w.Rect("rctarget", vih->rcTarget);
        const BITMAPINFOHEADER& b = vih->bmiHeader;
        w.Open("bitmapinfoheader");
        w.Attr("biwidth", b.biWidth);
        w.Attr("biheight", b.biHeight);
        w.Attr("biplanes", b.biPlanes);
        w.Attr("bibitcount", b.biBitCount);
        w.Attr("bicompression", FourCCText(b.biCompression));
        w.Attr("bisizeimage", b.biSizeImage);
        w.Attr("bixpelspermeter", b.biXPelsPerMeter);
        w.Attr("biypelspermeter", b.biYPelsPerMeter);
        w.Attr("biclrused", b.biClrUsed);
        w.Attr("biclrimportant", b.biClrImportant);
        w.EndEmpty();
        w.Close("videoinfoheader");
    } else if (const auto* wfx = mt.formattype == FORMAT_WaveFormatEx ? mt.FormatAs<WAVEFORMATEX>() : nullptr) {
        w.Open("waveformatex");
        w.Attr("wFormatTag", wfx->wFormatTag);
        w.Attr("nChannels", wfx->nChannels);
        w.Attr("nSamplesPerSec", wfx->nSamplesPerSec);
        w.Attr("nAvgBytesPerSec", wfx->nAvgBytesPerSec);
        w.Attr("nBlockAlign", wfx->nBlockAlign);
        w.Attr("wBitsPerSample", wfx->wBitsPerSample);
        // Takes the smaller of the declared cbSize and the bytes present after the header, so an
        // overstated cbSize cannot read past the block. With cbSize 10 but 4 bytes present, 4 are
        // written. The subtraction is unsigned and needs cbFormat to be at least the header size.
        const size_t extra = std::min<size_t>(wfx->cbSize, mt.cbFormat - sizeof(WAVEFORMATEX));
        w.Attr("codecdata", HexText(mt.pbFormat + sizeof(WAVEFORMATEX), extra));
        w.EndEmpty();
    }
    w.Close("wmmediatype");
}

// ---- Reading ---------------------------------------------------------------------------

template <class T>
std::optional<T> Number(const TXmlNode& node, std::u16string_view name) {
    // An absent attribute gives nullopt, which lets callers tell it from a written zero.
    if (!node.HasAttr(name)) return std::nullopt;
    const WideString text = node.GetAttr(name);
    std::string narrow;
    for (char16_t c : text) {
        if (c > 0x7F) return std::nullopt;
        narrow += static_cast<char>(c);
    }
    // Some documents write -1 for "the default" in unsigned fields.
    int64_t value = 0;
    // Parses as signed 64-bit so that -1 is accepted, and the final cast then makes it 4294967295
    // for a DWORD. The whole text must be used up: empty text, 12x, a leading space or a value
    // beyond 64 bits all give nullopt.
    auto [end, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    if (ec != std::errc() || end != narrow.data() + narrow.size()) return std::nullopt;
    return static_cast<T>(value);
}

// A malformed number gets the fallback just as a missing one does, so it does not fail the load.
template <class T>
T NumberOr(const TXmlNode& node, std::u16string_view name, T fallback) {
    return Number<T>(node, name).value_or(fallback);
}

bool ReadRect(const TXmlNode& node, RECT& r) {
    // Without the element, r keeps the values it had. ReadMediaType ignores the result, which
    // makes both rectangles optional.
    if (!node) return false;
    r.left = NumberOr<LONG>(node, u"left", 0);
    r.top = NumberOr<LONG>(node, u"top", 0);
    r.right = NumberOr<LONG>(node, u"right", 0);
    r.bottom = NumberOr<LONG>(node, u"bottom", 0);
    return true;
}

// Empty text is valid and gives an empty vector, meaning no codec data. An odd length or a non-hex
// character gives nullopt. Both letter cases are read, and A5 becomes 10 * 16 + 5 = 165.
std::optional<std::vector<BYTE>> FromHex(const WideString& text) {
    if (text.size() % 2) return std::nullopt;
    std::vector<BYTE> bytes;
    auto digit = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(static_cast<BYTE>(hi * 16 + lo));
    }
    return bytes;
}

// Fills mt as it goes, so after a false return it may be half set and must be dropped. The major
// type comes from the enclosing streamconfig, since wmmediatype carries only the subtype.
bool ReadMediaType(const TXmlNode& node, const GUID& major, AmMediaType& mt) {
    auto subtype = GUID::TryParse(std::u16string_view(node.GetAttr(u"subtype")));
    if (!subtype) return false;
    mt.majortype = major;
    mt.subtype = *subtype;
    mt.bFixedSizeSamples = NumberOr<BOOL>(node, u"bfixedsizesamples", FALSE);
    mt.bTemporalCompression = NumberOr<BOOL>(node, u"btemporalcompression", FALSE);
    mt.lSampleSize = NumberOr<ULONG>(node, u"lsamplesize", 0);
    if (TXmlNode vi = node.FindElement(u"videoinfoheader")) {
        VIDEOINFOHEADER vih;
        vih.dwBitRate = NumberOr<DWORD>(vi, u"dwbitrate", 0);
        vih.dwBitErrorRate = NumberOr<DWORD>(vi, u"dwbiterrorrate", 0);
        vih.AvgTimePerFrame = NumberOr<REFERENCE_TIME>(vi, u"avgtimeperframe", 0);
        ReadRect(vi.FindElement(u"rcsource"), vih.rcSource);
        ReadRect(vi.FindElement(u"rctarget"), vih.rcTarget);
        TXmlNode b = vi.FindElement(u"bitmapinfoheader");
        if (!b) return false;
        BITMAPINFOHEADER& h = vih.bmiHeader;
        // biSize is not stored in the document, so it is set from the structure itself.
        h.biSize = sizeof(BITMAPINFOHEADER);
        h.biWidth = NumberOr<LONG>(b, u"biwidth", 0);
        h.biHeight = NumberOr<LONG>(b, u"biheight", 0);
        h.biPlanes = NumberOr<WORD>(b, u"biplanes", 1);
        h.biBitCount = NumberOr<WORD>(b, u"bibitcount", 24);
        const WideString fourcc = b.GetAttr(u"bicompression");
        if (fourcc.size() != 4) return false;
        h.biCompression = 0;
        // Reverses FourCCText: character i goes to bits 8 * i and up, so WMV3 becomes 0x33564D57.
        // The length check above keeps the four index reads in range.
        for (int i = 0; i < 4; ++i) h.biCompression |= static_cast<DWORD>(fourcc[i] & 0xFF) << (8 * i);
        h.biSizeImage = NumberOr<DWORD>(b, u"bisizeimage", 0);
        h.biXPelsPerMeter = NumberOr<LONG>(b, u"bixpelspermeter", 0);
        h.biYPelsPerMeter = NumberOr<LONG>(b, u"biypelspermeter", 0);
        h.biClrUsed = NumberOr<DWORD>(b, u"biclrused", 0);
        h.biClrImportant = NumberOr<DWORD>(b, u"biclrimportant", 0);
        mt.formattype = FORMAT_VideoInfo;
        return mt.SetFormat(&vih, sizeof vih);
    }
    if (TXmlNode wf = node.FindElement(u"waveformatex")) {
        WAVEFORMATEX wfx;
        wfx.wFormatTag = NumberOr<WORD>(wf, u"wFormatTag", 0);
        wfx.nChannels = NumberOr<WORD>(wf, u"nChannels", 0);
        wfx.nSamplesPerSec = NumberOr<DWORD>(wf, u"nSamplesPerSec", 0);
        wfx.nAvgBytesPerSec = NumberOr<DWORD>(wf, u"nAvgBytesPerSec", 0);
        wfx.nBlockAlign = NumberOr<WORD>(wf, u"nBlockAlign", 0);
        wfx.wBitsPerSample = NumberOr<WORD>(wf, u"wBitsPerSample", 16);
        auto extra = FromHex(wf.GetAttr(u"codecdata"));
        // cbSize is a WORD, so codec data over 65535 bytes could not be described. Zero channels
        // or a zero sample rate also refuse the type, and these are the values that missing
        // attributes fall back to.
        if (!extra || extra->size() > 0xFFFF || wfx.nChannels == 0 || wfx.nSamplesPerSec == 0) return false;
        wfx.cbSize = static_cast<WORD>(extra->size());
        // Codec data has to follow the header directly in one block, the layout WriteMediaType
        // reads back. Ten codec bytes give a block of the header size plus 10, with cbSize 10.
        std::vector<BYTE> block(sizeof wfx + extra->size());
        std::memcpy(block.data(), &wfx, sizeof wfx);
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!extra->empty()) std::memcpy(block.data() + sizeof wfx, extra->data(), extra->size());
        mt.formattype = FORMAT_WaveFormatEx;
        return mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
    }
    return false;
}

// The pointer passed on refers to this function's own parameter and is valid only during the call.
// The result is dropped, so a refused property does not fail the load.
void SetDword(WMStreamConfig& config, const WCHAR* name, WMT_ATTR_DATATYPE type, DWORD value) {
    config.SetProperty(name, type, reinterpret_cast<BYTE*>(&value), sizeof value);
}

bool ReadStream(const TXmlNode& node, ComPtr<WMStreamConfig>& out) {
    auto major = GUID::TryParse(std::u16string_view(node.GetAttr(u"majortype")));
    if (!major || (*major != MEDIATYPE_Video && *major != MEDIATYPE_Audio)) return false;
    ComPtr<WMStreamConfig> config(new WMStreamConfig(*major));
    auto number = Number<int64_t>(node, u"streamnumber");
    // Clamping comes before the cast because a plain cast to WORD would wrap: 65537 would become
    // stream 1, but here becomes 64. The limits 0 and 64 lie just outside the Windows Media range
    // of 1 to 63, and the result of SetStreamNumber decides.
    if (!number || FAILED(config->SetStreamNumber(static_cast<WORD>(std::clamp<int64_t>(*number, 0, 64)))))
        return false;
    config->SetStreamName(node.GetAttr(u"streamname").c_str());
    config->SetConnectionName(node.GetAttr(u"inputname").c_str());
    config->SetBitrate(NumberOr<DWORD>(node, u"bitrate", 0));
    config->SetBufferWindow(NumberOr<DWORD>(node, u"bufferwindow", 0));
    if (NumberOr<DWORD>(node, u"vbrenabled", 0)) SetDword(*config, g_wszVBREnabled, WMT_TYPE_BOOL, TRUE);
    // These three are stored only when the attribute holds a valid number, whether or not
    // vbrenabled is set. SaveProfileDocument writes them only while VBR is enabled.
    if (auto q = Number<DWORD>(node, u"vbrquality")) SetDword(*config, g_wszVBRQuality, WMT_TYPE_DWORD, *q);
    if (auto r = Number<DWORD>(node, u"bitratemax")) SetDword(*config, g_wszVBRBitrateMax, WMT_TYPE_DWORD, *r);
    if (auto b = Number<DWORD>(node, u"bufferwindowmax"))
        SetDword(*config, g_wszVBRBufferWindowMax, WMT_TYPE_DWORD, *b);
    if (TXmlNode props = node.FindElement(u"videomediaprops")) {
        config->SetMaxKeyFrameSpacing(std::max<LONGLONG>(0, NumberOr<LONGLONG>(props, u"maxkeyframespacing", 0)));
        // The limit applies after the conversion to unsigned, so a quality of -1 becomes
        // 4294967295 and ends as 100, not 0. The spacing above is signed, and there a negative
        // value ends as 0.
        config->SetQuality(std::min<DWORD>(100, NumberOr<DWORD>(props, u"quality", 0)));
    }
    TXmlNode typeNode = node.FindElement(u"wmmediatype");
    AmMediaType mt;
    if (!typeNode || !ReadMediaType(typeNode, *major, mt)) return false;
    if (FAILED(config->SetMediaType(&mt))) return false;
    // Assigned only after every check has passed, so a failed read leaves the caller's pointer
    // alone.
    out = config;
    return true;
}

}  // namespace

WideString SaveProfileDocument(const WMProfile& profile) {
    Writer w;
    w.Open("profile");
    // Writes the constant, not the profile's own version, so a profile loaded with another version
    // number is saved with this one.
    w.Attr("version", kDocumentVersion);
    w.Attr("storageformat", 1);
    w.Attr("name", profile.Name());
    w.Attr("description", profile.Description());
    w.EndOpen();
    for (const auto& s : profile.Streams()) {
        GUID type;
        WORD number = 0;
        DWORD bitrate = 0, window = 0;
        s->GetStreamType(&type);
        s->GetStreamNumber(&number);
        s->GetBitrate(&bitrate);
        s->GetBufferWindow(&window);
        WORD length = 0;
        WideString name, connection;
        // The first call asks for the length and the second fills the buffer. The length counts
        // the terminator, which the last resize removes: Audio reports 6 and is cut to 5. The
        // guard for zero prevents 0 - 1 from becoming a huge size.
        if (SUCCEEDED(s->GetStreamName(nullptr, &length))) {
            name.resize(length);
            s->GetStreamName(name.data(), &length);
            name.resize(length ? length - 1 : 0);
        }
        if (SUCCEEDED(s->GetConnectionName(nullptr, &length))) {
            connection.resize(length);
            s->GetConnectionName(connection.data(), &length);
            connection.resize(length ? length - 1 : 0);
        }
        w.Open("streamconfig");
        w.Attr("majortype", GuidText(type));
        w.Attr("streamnumber", number);
        w.Attr("streamname", name);
        w.Attr("inputname", connection);
        w.Attr("bitrate", bitrate);
        w.Attr("bufferwindow", window);
        // This attribute and the next two are fixed text that ReadStream does not read, so other
        // values in a loaded document are not kept.
        w.Attr("reliabletransport", 0);
        w.Attr("decodercomplexity", u"");
        w.Attr("rfc1766langid", u"en-us");
        if (s->PropertyDword(g_wszVBREnabled, FALSE)) {
            w.Attr("vbrenabled", 1);
            w.Attr("vbrquality", s->PropertyDword(g_wszVBRQuality, 0));
            w.Attr("bitratemax", s->PropertyDword(g_wszVBRBitrateMax, 0));
            w.Attr("bufferwindowmax", s->PropertyDword(g_wszVBRBufferWindowMax, 0));
        }
        w.EndOpen();
        if (type == MEDIATYPE_Video) {
            LONGLONG spacing = 0;
            DWORD quality = 0;
            s->GetMaxKeyFrameSpacing(&spacing);
            s->GetQuality(&quality);
            w.Open("videomediaprops");
            w.Attr("maxkeyframespacing", spacing);
            w.Attr("quality", quality);
            w.EndEmpty();
        }
        WriteMediaType(w, s->MediaType());
        w.Close("streamconfig");
    }
    w.Close("profile");
    return w.Take();
}

HRESULT LoadProfileDocument(std::u16string_view text, ComPtr<WMProfile>& profile) {
    // The empty check must come first, because front() on an empty view is undefined.
    if (!text.empty() && text.front() == u'\xFEFF') text.remove_prefix(1);
    TXmlDocument doc;
    if (!doc.LoadXML(WideString(text))) return NS_E_INVALID_PROFILE;
    TXmlNode root = doc.DocumentElement();
    if (!root || root.NodeName() != u"profile") return NS_E_INVALID_PROFILE;
    const DWORD version = NumberOr<DWORD>(root, u"version", kDocumentVersion);
    ComPtr<WMProfile> made(new WMProfile(static_cast<WMT_VERSION>(version)));
    made->SetName(root.GetAttr(u"name").c_str());
    made->SetDescription(root.GetAttr(u"description").c_str());
    for (Integer i = 0; i < root.ChildCount(); ++i) {
        TXmlNode child = root.ChildNodes(i);
        // Text nodes and unknown elements are skipped, so extra content does not fail the load. A
        // profile without any streamconfig loads with no streams.
        if (!child.IsElement() || child.NodeName() != u"streamconfig") continue;
        ComPtr<WMStreamConfig> stream;
        // One unreadable stream refuses the whole document, so a caller does not receive a profile
        // with streams silently left out.
        if (!ReadStream(child, stream)) return NS_E_INVALID_PROFILE;
        if (FAILED(made->AddStream(stream.get()))) return NS_E_INVALID_PROFILE;  // a number used twice
    }
    profile = made;
    return S_OK;
}

}  // namespace win
