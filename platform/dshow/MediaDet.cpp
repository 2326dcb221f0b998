/*
 * Opens a media file through libavformat and answers questions about its audio and video streams
 * in DirectShow terms. put_Filename builds an OpenedFile, which probes the content and collects
 * the usable streams. The stream getters then read the stream that current_ selects, so a file has
 * to be opened before they answer. get_StreamMediaType sends that stream to the video or audio
 * builder, which turns codec parameters into a format block inside an AmMediaType, and the caller
 * receives a deep copy. The detector's mutex guards the open file, its name and the selected
 * index, since OpenedFile does no locking of its own.
 */
#include "platform/dshow/MediaDet.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/dshow/Errors.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace win {

namespace {

// libavutil's "no time" value (its macro is a C cast).
constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();

// Narrows with saturation instead of wrapping: 70000 as a WORD gives 65535, and -1 gives 0. Both
// limits are compared as int64_t, so T must be a type whose whole range fits in one.
template <class T>
T Clamp(int64_t value) {
    if (value < static_cast<int64_t>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (value > static_cast<int64_t>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

// ---- Video -------------------------------------------------------------------

struct VideoLayout {
    GUID subtype;
    // Copied into biCompression. BI_RGB is 0 too, so a stream without any code carries the same
    // value as plain RGB.
    DWORD compression = 0;
    WORD bitCount = 0;
};

// Uncompressed pictures by pixel format.
struct RawLayout {
    AVPixelFormat format;
    VideoLayout layout;
};
// Searched from the top by pixel format. A format listed here takes its row even when the
// container stores a different tag.
const RawLayout kRawLayouts[] = {
    {AV_PIX_FMT_BGR24, {MEDIASUBTYPE_RGB24, BI_RGB, 24}},
    {AV_PIX_FMT_BGRA, {MEDIASUBTYPE_RGB32, BI_RGB, 32}},
    {AV_PIX_FMT_BGR0, {MEDIASUBTYPE_RGB32, BI_RGB, 32}},
    {AV_PIX_FMT_PAL8, {MEDIASUBTYPE_RGB8, BI_RGB, 8}},
    {AV_PIX_FMT_RGB555LE, {MEDIASUBTYPE_RGB555, BI_RGB, 16}},
    {AV_PIX_FMT_RGB565LE, {MEDIASUBTYPE_RGB565, BI_BITFIELDS, 16}},
    {AV_PIX_FMT_YUYV422, {MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16}},
    {AV_PIX_FMT_UYVY422, {MEDIASUBTYPE_UYVY, MAKEFOURCC('U', 'Y', 'V', 'Y'), 16}},
    {AV_PIX_FMT_YVYU422, {MEDIASUBTYPE_YVYU, MAKEFOURCC('Y', 'V', 'Y', 'U'), 16}},
    {AV_PIX_FMT_YUV420P, {MEDIASUBTYPE_I420, MAKEFOURCC('I', '4', '2', '0'), 12}},
    {AV_PIX_FMT_NV12, {MEDIASUBTYPE_NV12, MAKEFOURCC('N', 'V', '1', '2'), 12}},
};

// Compressed video by codec: the FOURCC a splitter names it by.
struct CodecCode {
    AVCodecID codec;
    DWORD fourcc;
};
// These codes win over the container's own tag, so H.264 tagged 'avc1' in an MP4 file is still
// reported as 'H264'.
const CodecCode kVideoCodes[] = {
    {AV_CODEC_ID_MJPEG, MAKEFOURCC('M', 'J', 'P', 'G')},
    {AV_CODEC_ID_H264, MAKEFOURCC('H', '2', '6', '4')},
    {AV_CODEC_ID_HEVC, MAKEFOURCC('H', 'E', 'V', 'C')},
    {AV_CODEC_ID_MPEG4, MAKEFOURCC('M', 'P', '4', 'V')},
    {AV_CODEC_ID_MSMPEG4V2, MAKEFOURCC('M', 'P', '4', '2')},
    {AV_CODEC_ID_MSMPEG4V3, MAKEFOURCC('M', 'P', '4', '3')},
    {AV_CODEC_ID_WMV1, MAKEFOURCC('W', 'M', 'V', '1')},
    {AV_CODEC_ID_WMV2, MAKEFOURCC('W', 'M', 'V', '2')},
    {AV_CODEC_ID_WMV3, MAKEFOURCC('W', 'M', 'V', '3')},
    {AV_CODEC_ID_VC1, MAKEFOURCC('W', 'V', 'C', '1')},
    {AV_CODEC_ID_DVVIDEO, MAKEFOURCC('d', 'v', 's', 'd')},
};

// The FOURCC of a codec: the container's, else the one RIFF files use; 0 when none.
DWORD ContainerOrRiffCode(const AVCodecParameters& par, const AVCodecTag* riffTags) {
    if (par.codec_tag != 0) return par.codec_tag;
    // libavformat expects a list of tag tables that ends in nullptr.
    const AVCodecTag* const tables[] = {riffTags, nullptr};
    return av_codec_get_tag(tables, par.codec_id);
}

// Sets `raw` for the caller as well, because the header's bit rate and the sample fields depend on
// it.
VideoLayout VideoLayoutOf(const AVCodecParameters& par, bool& raw) {
    raw = par.codec_id == AV_CODEC_ID_RAWVIDEO;
    if (raw) {
        const auto format = static_cast<AVPixelFormat>(par.format);
        for (const RawLayout& row : kRawLayouts)
            if (row.format == format) return row.layout;
        // Raw formats outside the table keep the container's tag, else libavcodec's tag for the
        // pixel format. With neither, the code is 0 and the subtype GUID_NULL.
        DWORD code = par.codec_tag != 0 ? par.codec_tag : avcodec_pix_fmt_to_codec_tag(format);
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
        const WORD bits = desc != nullptr ? Clamp<WORD>(av_get_bits_per_pixel(desc)) : 0;
        return {code != 0 ? FourCCGuid(code) : GUID_NULL, code, bits};
    }
    // The stored depth of a compressed stream is often absent (0); 24 stands in for it. The size
    // computed in VideoTypeOf uses this value too.
    const WORD bits = par.bits_per_coded_sample > 0 ? Clamp<WORD>(par.bits_per_coded_sample) : 24;
    for (const CodecCode& row : kVideoCodes)
        if (row.codec == par.codec_id) return {FourCCGuid(row.fourcc), row.fourcc, bits};
    const DWORD code = ContainerOrRiffCode(par, avformat_get_riff_video_tags());
    return {code != 0 ? FourCCGuid(code) : GUID_NULL, code, bits};
}

// Prefers the average rate and falls back to r_frame_rate. The result 0/1 means unknown: callers
// test num > 0 before dividing by it, and a positive num comes with a positive den.
AVRational FrameRateOf(const AVStream& stream) {
    if (stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0) return stream.avg_frame_rate;
    if (stream.r_frame_rate.num > 0 && stream.r_frame_rate.den > 0) return stream.r_frame_rate;
    return AVRational{0, 1};
}

// Fills a VIDEOINFOHEADER and wraps it in a media type. It cannot report a failed allocation
// itself: the result then has a null pbFormat, which get_StreamMediaType checks.
AmMediaType VideoTypeOf(const AVStream& stream) {
    const AVCodecParameters& par = *stream.codecpar;
    bool raw = false;
    const VideoLayout layout = VideoLayoutOf(par, raw);

    VIDEOINFOHEADER vih;
    BITMAPINFOHEADER& bih = vih.bmiHeader;
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = Clamp<LONG>(par.width);
    bih.biHeight = Clamp<LONG>(par.height);
    bih.biPlanes = 1;
    bih.biBitCount = layout.bitCount;
    bih.biCompression = layout.compression;
    // DIB rows of RGB are padded to 4 bytes; other layouts come out whole.
    const uint64_t width = static_cast<uint64_t>(par.width > 0 ? par.width : 0);
    // Negative dimensions count as 0 here, so the conversion to unsigned cannot turn them into
    // huge sizes.
    const uint64_t height = static_cast<uint64_t>(par.height > 0 ? par.height : 0);
    // A 5-pixel row at 24 bits holds 120 bits: (120 + 31) / 32 * 4 gives 16 bytes instead of 15.
    // Compression 0 takes this branch as well, which includes streams without a FOURCC.
    const uint64_t stride = layout.compression == BI_RGB || layout.compression == BI_BITFIELDS
                                ? (width * layout.bitCount + 31) / 32 * 4
                                : width * layout.bitCount / 8;
    const uint64_t image = stride * height;
    // A size that does not fit in 32 bits is given as 0 rather than as a wrapped,
    // plausible-looking number.
    bih.biSizeImage = image > 0xFFFFFFFFull ? 0 : static_cast<DWORD>(image);

    const AVRational rate = FrameRateOf(stream);
    // With an unknown rate, AvgTimePerFrame keeps its default of 0.
    if (rate.num > 0) {
        const int64_t num = rate.num;
        const int64_t den = rate.den;
        // Adding num / 2 rounds to the nearest 100 ns unit: 30000/1001 frames per second gives
        // 333667, and 25/1 gives 400000. The 64-bit copies of num and den keep the arithmetic from
        // being done in int.
        vih.AvgTimePerFrame = (UNITS * den + num / 2) / num;
    }
    // Compressed streams report the rate libavformat knows, and 0 when it knows none. Raw ones are
    // computed from picture size and frame rate.
    if (!raw && par.bit_rate > 0) {
        vih.dwBitRate = Clamp<DWORD>(par.bit_rate);
    } else if (raw && rate.num > 0) {
        // Floating point keeps the product from overflowing before the limit is applied. For
        // 640x480 BGR24 at 25 frames per second it is 921600 * 8 * 25 = 184320000 bits per second.
        const long double bits = static_cast<long double>(image) * 8 * rate.num / rate.den;
        vih.dwBitRate = bits >= 4294967295.0L ? 0xFFFFFFFFu : static_cast<DWORD>(bits);
    }

    AmMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = layout.subtype;
    mt.formattype = FORMAT_VideoInfo;
    if (raw) {
        mt.bFixedSizeSamples = TRUE;
        mt.lSampleSize = bih.biSizeImage;
    } else {
        const AVCodecDescriptor* desc = avcodec_descriptor_get(par.codec_id);
        const bool intraOnly = desc != nullptr && (desc->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
        // A codec that libavcodec has no descriptor for is treated as temporally compressed, so a
        // reader will not assume that every sample is a key frame.
        mt.bTemporalCompression = intraOnly ? FALSE : TRUE;
    }
    mt.SetFormat(&vih, sizeof vih);
    return mt;
}

// ---- Audio -------------------------------------------------------------------

bool IsIntegerPcm(AVCodecID codec) {
    // Lists the little-endian layouts that are described as WAVE_FORMAT_PCM. Other PCM variants,
    // such as big-endian or A-law, go through the tag lookup in AudioTypeOf.
    return codec == AV_CODEC_ID_PCM_U8 || codec == AV_CODEC_ID_PCM_S16LE || codec == AV_CODEC_ID_PCM_S24LE ||
           codec == AV_CODEC_ID_PCM_S32LE;
}

bool IsFloatPcm(AVCodecID codec) {
    return codec == AV_CODEC_ID_PCM_F32LE || codec == AV_CODEC_ID_PCM_F64LE;
}

// Fills a WAVEFORMATEX in one of two ways: uncompressed audio has its block and byte rates
// computed, other codecs pass on what the container stated. As in VideoTypeOf, a failed allocation
// shows as a null pbFormat.
AmMediaType AudioTypeOf(const AVStream& stream) {
    const AVCodecParameters& par = *stream.codecpar;
    const bool pcm = IsIntegerPcm(par.codec_id);
    const bool uncompressed = pcm || IsFloatPcm(par.codec_id);

    WAVEFORMATEX wfx;
    if (pcm) {
        wfx.wFormatTag = WAVE_FORMAT_PCM;
    } else if (uncompressed) {
        wfx.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    } else {
        // Wave format tags are 16 bits: a larger container code is a FOURCC.
        const DWORD container = par.codec_tag <= 0xFFFF ? par.codec_tag : 0;
        const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
        const DWORD riff = av_codec_get_tag(tables, par.codec_id);
        // The container's tag comes first, then the RIFF tag of the codec, then 0. An MP4 track
        // tagged 'mp4a' has a code above 0xFFFF, so it takes the RIFF lookup.
        wfx.wFormatTag = static_cast<WORD>(container != 0 ? container : (riff <= 0xFFFF ? riff : 0));
    }
    wfx.nChannels = Clamp<WORD>(par.ch_layout.nb_channels);
    wfx.nSamplesPerSec = Clamp<DWORD>(par.sample_rate);
    if (uncompressed) {
        wfx.wBitsPerSample = Clamp<WORD>(av_get_bits_per_sample(par.codec_id));
        // Computed in 64 bits so that Clamp sees the true product. Stereo 16-bit gives 2 * 16 / 8
        // = 4 bytes a block, and at 48000 Hz the next line gives 192000 bytes per second.
        wfx.nBlockAlign = Clamp<WORD>(int64_t{wfx.nChannels} * wfx.wBitsPerSample / 8);
        wfx.nAvgBytesPerSec = Clamp<DWORD>(int64_t{wfx.nSamplesPerSec} * wfx.nBlockAlign);
    } else {
        wfx.wBitsPerSample = Clamp<WORD>(par.bits_per_coded_sample);
        wfx.nBlockAlign = Clamp<WORD>(par.block_align);
        wfx.nAvgBytesPerSec = Clamp<DWORD>(par.bit_rate / 8);
    }

    AmMediaType mt;
    mt.majortype = MEDIATYPE_Audio;
    // Uses the tag just chosen, so wFormatTag has to be set before this line. Tag 3 yields
    // {00000003-0000-0010-8000-00AA00389B71}.
    mt.subtype = pcm ? MEDIASUBTYPE_PCM : FourCCGuid(wfx.wFormatTag);
    mt.formattype = FORMAT_WaveFormatEx;
    // One sample is one block across the channels. Compressed audio keeps the defaults: variable
    // size and lSampleSize 0.
    if (uncompressed) {
        mt.bFixedSizeSamples = TRUE;
        mt.lSampleSize = wfx.nBlockAlign;
    }
    mt.SetFormat(&wfx, sizeof wfx);
    return mt;
}

// ---- The open file -------------------------------------------------------------

// A probed file: the demuxer over our own reader of the file, both owned.
// Thread contract: one thread at a time (the detector calls it under its lock).
class OpenedFile {
public:
    OpenedFile() = default;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    // The demuxer goes first because it still refers to io_. It does not close a reader supplied
    // from outside, so io_ needs its own close. Both calls accept null pointers, so an Open that
    // stopped at any step is cleaned up here.
    ~OpenedFile() {
        avformat_close_input(&context_);
        avio_closep(&io_);
    }

    // Opens the file at a Linux path and reads its stream information.
    HRESULT Open(const std::string& path) {
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        // The "file:" prefix keeps the name a file name: no text in it can
        // select another protocol.
        int rc = avio_open2(&io_, ("file:" + path).c_str(), AVIO_FLAG_READ, nullptr, &options);
        // avio_open2 leaves the options it did not use in the dictionary. Freeing it also resets
        // the pointer to null, ready for the second use below.
        av_dict_free(&options);
        if (rc < 0) return HRESULT_FROM_WIN32(Win32ErrorFromErrno(AVUNERROR(rc)));

        // Probed by content only: an empty name matches no extension.
        const AVInputFormat* format = nullptr;
        // Probing rewinds the reader afterwards, so the demuxer opened below starts from the first
        // byte.
        if (av_probe_input_buffer2(io_, &format, "", nullptr, 0, 0) < 0 || format == nullptr)
            return VFW_E_INVALID_FILE_FORMAT;

        context_ = avformat_alloc_context();
        if (context_ == nullptr) return E_OUTOFMEMORY;
        // Setting pb before avformat_open_input makes libavformat read through this reader instead
        // of opening a name, and leaves its closing to this object.
        context_->pb = io_;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        rc = avformat_open_input(&context_, "", format, &options);  // frees context_ on failure
        av_dict_free(&options);
        // On failure context_ has also been set to null, so the destructor will not free it again.
        // Anything but lack of memory is reported as a format the detector cannot read.
        if (rc < 0) return rc == AVERROR(ENOMEM) ? E_OUTOFMEMORY : VFW_E_INVALID_FILE_FORMAT;
        // Codec parameters that only decoding tells; what is known stands
        // when it cannot finish.
        avformat_find_stream_info(context_, nullptr);

        // Runs after the stream information is read, since that step can add streams and fill in
        // codec types. Indexes into streams_ differ from the container's: with video, subtitles
        // and audio, the audio is container stream 2 but index 1 here.
        for (unsigned i = 0; i < context_->nb_streams; ++i) {
            const AVStream* stream = context_->streams[i];
            const AVMediaType kind = stream->codecpar->codec_type;
            if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) continue;  // cover art
            if (kind == AVMEDIA_TYPE_VIDEO || kind == AVMEDIA_TYPE_AUDIO) streams_.push_back(stream);
        }
        return streams_.empty() ? VFW_E_INVALID_FILE_FORMAT : S_OK;
    }

    LONG StreamCount() const { return static_cast<LONG>(streams_.size()); }
    // Does not check the index. MediaDet keeps current_ in range, and a successful Open guarantees
    // that index 0 exists.
    const AVStream& Stream(LONG index) const { return *streams_[static_cast<std::size_t>(index)]; }

    // Prefers the stream's own duration, counted in its time base: 900000 ticks of 1/90000 are 10
    // seconds. Otherwise it takes the whole file's, in microseconds, and 0.0 when neither is
    // known.
    double LengthOf(const AVStream& stream) const {
        if (stream.duration != kNoTime && stream.duration > 0)
            return static_cast<double>(stream.duration) * av_q2d(stream.time_base);
        if (context_->duration != kNoTime && context_->duration > 0)
            return static_cast<double>(context_->duration) / AV_TIME_BASE;
        return 0.0;
    }

private:
    AVIOContext* io_ = nullptr;
    AVFormatContext* context_ = nullptr;
    std::vector<const AVStream*> streams_;  // audio and video, in the file's order; owned by context_
};

// ---- The detector ------------------------------------------------------------

// Thread contract: any thread may call it; the state is guarded by mutex_.
class MediaDet : public ComObject<IMediaDet> {
public:
    MediaDet() { RegisterDShowErrorNames(); }

    HRESULT get_Filter(IUnknown** pVal) override {
        // The output is cleared even though the call fails, so the caller is not left with a stale
        // pointer to release.
        if (pVal != nullptr) *pVal = nullptr;
        return E_NOTIMPL;
    }
    HRESULT put_Filter(IUnknown*) override { return E_NOTIMPL; }

    HRESULT get_OutputStreams(LONG* pVal) override {
        if (pVal == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *pVal = 0;
        if (!file_) return E_INVALIDARG;
        *pVal = file_->StreamCount();
        return S_OK;
    }

    // Works without a file too and then gives 0.
    HRESULT get_CurrentStream(LONG* pVal) override {
        if (pVal == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *pVal = current_;
        return S_OK;
    }

    HRESULT put_CurrentStream(LONG newVal) override {
        std::lock_guard lock(mutex_);
        // A refused index leaves the earlier selection in place. Without a file even 0 is refused.
        if (!file_ || newVal < 0 || newVal >= file_->StreamCount()) return E_INVALIDARG;
        current_ = newVal;
        return S_OK;
    }

    HRESULT get_StreamType(GUID* pVal) override {
        if (pVal == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *pVal = GUID_NULL;
        if (!file_) return E_INVALIDARG;
        // Open keeps just audio and video streams, so whatever is not video here is audio.
        const AVMediaType kind = file_->Stream(current_).codecpar->codec_type;
        *pVal = kind == AVMEDIA_TYPE_VIDEO ? MEDIATYPE_Video : MEDIATYPE_Audio;
        return S_OK;
    }

    HRESULT get_StreamTypeB(BSTR* pVal) override {
        if (pVal == nullptr) return E_POINTER;
        *pVal = nullptr;
        GUID type;
        // get_StreamType takes the lock itself. mutex_ is not recursive, so this method must not
        // hold it during the call.
        if (HRESULT hr = get_StreamType(&type); FAILED(hr)) return hr;
        *pVal = SysAllocString(type.ToWideString().c_str());
        return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT get_StreamLength(double* pVal) override {
        if (pVal == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *pVal = 0.0;
        if (!file_) return E_INVALIDARG;
        *pVal = file_->LengthOf(file_->Stream(current_));
        return S_OK;
    }

    HRESULT get_Filename(BSTR* pVal) override {
        if (pVal == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *pVal = nullptr;
        // Having no file is no error here, unlike in the stream methods: the caller gets S_OK and
        // a null string.
        if (!file_) return S_OK;
        *pVal = SysAllocStringLen(fileName_.data(), static_cast<UINT>(fileName_.size()));
        return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT put_Filename(BSTR newVal) override {
        try {
            // Copied before the lock and before any state changes, so running out of memory here
            // leaves the current file open.
            const std::u16string name(newVal != nullptr ? newVal : u"", SysStringLen(newVal));
            std::lock_guard lock(mutex_);
            // The old file is dropped before the new name is checked. A name that is refused or a
            // file that cannot be opened therefore leaves the detector empty, not on the previous
            // file.
            file_.reset();
            fileName_.clear();
            current_ = 0;
            if (name.empty()) return E_INVALIDARG;
            const std::string path = FileNameToNative(name);
            if (path.empty()) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
            if (!FileExistsW(name)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            // Kept in a local until Open succeeds, so the getters cannot meet a half-opened file.
            // On failure its destructor closes whatever was opened.
            auto file = std::make_unique<OpenedFile>();
            if (HRESULT hr = file->Open(path); FAILED(hr)) return hr;
            file_ = std::move(file);
            fileName_ = name;
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            // Exceptions stop here, because a COM caller expects an HRESULT and cannot be relied
            // on to handle C++ exceptions.
            return E_UNEXPECTED;
        }
    }

    HRESULT GetBitmapBits(double, LONG*, char*, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT WriteBitmapBits(double, LONG, LONG, BSTR) override { return E_NOTIMPL; }

    HRESULT get_StreamMediaType(AM_MEDIA_TYPE* pVal) override {
        if (pVal == nullptr) return E_POINTER;
        try {
            std::lock_guard lock(mutex_);
            *pVal = AM_MEDIA_TYPE();
            // The caller's record has already been reset at this point, so an error returns an
            // empty type that can be passed to FreeMediaType.
            if (!file_) return E_INVALIDARG;
            const AVStream& stream = file_->Stream(current_);
            const AmMediaType mt =
                stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? VideoTypeOf(stream) : AudioTypeOf(stream);
            // The builders ignore the result of SetFormat; a missing block is how its failure
            // becomes visible.
            if (mt.pbFormat == nullptr) return E_OUTOFMEMORY;
            // mt frees its own block on return, so the caller has to get a separate copy.
            return CopyMediaType(pVal, &mt);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

    HRESULT GetSampleGrabber(ISampleGrabber** ppVal) override {
        if (ppVal != nullptr) *ppVal = nullptr;
        return E_NOTIMPL;
    }

    HRESULT get_FrameRate(double* pVal) override {
        if (pVal == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *pVal = 0.0;
        if (!file_) return E_INVALIDARG;
        const AVStream& stream = file_->Stream(current_);
        // The output stays 0.0 for audio. A video stream with an unknown rate also gives 0.0, but
        // with S_OK.
        if (stream.codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return VFW_E_INVALIDMEDIATYPE;
        const AVRational rate = FrameRateOf(stream);
        *pVal = rate.num > 0 ? av_q2d(rate) : 0.0;
        return S_OK;
    }

    HRESULT EnterBitmapGrabMode(double) override { return E_NOTIMPL; }

private:
    std::mutex mutex_;
    std::unique_ptr<OpenedFile> file_;  // the open file; none before put_Filename succeeds
    // The name as the caller gave it, not the native path the file was opened by.
    std::u16string fileName_;
    // While file_ is set, this is at least 0 and below its StreamCount(). put_Filename resets it
    // because an index from the old file may not exist in the new one.
    LONG current_ = 0;
};

}  // namespace

bool RegisterMediaDet() {
    return CoRegisterClass(CLSID_MediaDet, ComClassFactory<MediaDet>());
}

}  // namespace win
