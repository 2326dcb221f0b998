// Windows Media codecs and profiles: the codec and format lists of the
// installed Windows Media codecs, the custom profile builder
// TMWWMVCustomProfile (the profile text of a set of stream settings) and
// TDSWMV8Profile (one Windows Media version-8 system profile).
//
// Thread contract: plain objects, used on the thread that made them (the
// application's GUI thread).
#pragma once

#include "graph/PixhaulTypes6.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/vcl/Classes.h"

namespace pixhaul {

// One format of an audio codec. Thread contract: as the top of this file.
class TMWWMVAudioCodecFormat : public win::TObject {
public:
    win::AnsiString ClassName() const override { return "TMWWMVAudioCodecFormat"; }
    win::Integer Bitrate = 0;  // bit/s; 0 in VBR-quality mode
    uint8_t Channels = 0;
    win::Integer SampleRate = 0;
    uint8_t BitsPerSample = 0;
    uint8_t Quality = 0;
    win::WideString Description;
    win::AmMediaType MediaType;  // owned, with its format block
    TMWWMVStreamMode Mode = TMWWMVStreamMode::MW_SM_CBR;
};

// One format of a video codec. Thread contract: as the top of this file.
class TMWWMVVideoCodecFormat : public win::TObject {
public:
    win::AnsiString ClassName() const override { return "TMWWMVVideoCodecFormat"; }
    win::WideString Description;
    TMWWMVStreamMode Mode = TMWWMVStreamMode::MW_SM_CBR;
    win::AmMediaType MediaType;
};

// A codec: its name and its formats (owned). Thread contract: as the top.
class TMWWMVAudioCodec : public win::TObject {
public:
    win::AnsiString ClassName() const override { return "TMWWMVAudioCodec"; }
    win::WideString Name;
    win::TObjectList Formats;  // TMWWMVAudioCodecFormat, owned
};
class TMWWMVVideoCodec : public win::TObject {
public:
    win::AnsiString ClassName() const override { return "TMWWMVVideoCodec"; }
    win::WideString Name;
    win::TObjectList Formats;  // TMWWMVVideoCodecFormat, owned
};

// Clear List (owning) and fill it with the installed codecs of the kind and
// their formats, mode by mode (CBR, VBR quality, VBR bitrate, VBR peak); a
// mode a codec cannot switch to contributes nothing.
void MW_WMV_Get_Audio_Codecs(win::TObjectList& List);
void MW_WMV_Get_Video_Codecs(win::TObjectList& List);
// The same enumeration, names only.
void MW_WMV_Get_Audio_Codecs_Strings(win::TStringList& List);
void MW_WMV_Get_Video_Codecs_Strings(win::TStringList& List);
// "CBR 128 kbps, 44100 Hz, Stereo, 16 bit", "VBR Quality 50, 44100 Hz, ...".
win::WideString MW_WMV_CreateAudioFormatFriendlyName(const TMWWMVAudioCodecFormat& Format);

// The custom Windows Media profile: stream settings, the codec lists, and
// the profile text BuildProfile makes of them. Thread contract: as the top
// of this file.
class TMWWMVCustomProfile : public win::TObject {
public:
    TMWWMVCustomProfile();
    ~TMWWMVCustomProfile() override = default;

    win::AnsiString ClassName() const override { return "TMWWMVCustomProfile"; }

    // Builds the profile of the settings. Errors gets the number of each
    // failed step followed by ";" (blank: built). A build that failed keeps
    // no text: SaveProfileToFile then writes nothing.
    void BuildProfile(win::WideString& Errors);
    // Creates the file anew and writes the built text (UTF-16LE beginning
    // with U+FEFF). Nothing is written (and no file made) without a text.
    // False when there is no text or the file cannot be written.
    bool SaveProfileToFile(const win::WideString& FileName) const;

    // ---- Settings ------------------------------------------------------------------
    win::WideString Audio_Codec;
    TMWWMVStreamMode Audio_Mode = TMWWMVStreamMode::MW_SM_CBR;
    win::WideString Audio_Format;
    win::Integer Audio_PeakBitrate = 0;  // kbit/s
    uint8_t Audio_PeakBufferSize = 0;
    uint8_t Audio_VBRQuality = 0;
    win::Boolean Audio_StreamPresent = false;
    win::WideString Audio_rfc1766langID;
    win::WideString Video_Codec;
    TMWWMVStreamMode Video_Mode = TMWWMVStreamMode::MW_SM_CBR;
    win::Integer Video_Width = 0;
    win::Integer Video_Height = 0;
    win::Boolean Video_SizeSameAsInput = false;
    win::Double Video_FrameRate = 0;
    uint8_t Video_KeyFrameInterval = 0;  // seconds
    win::Integer Video_Bitrate = 0;        // kbit/s
    win::Integer Video_PeakBitRate = 0;    // kbit/s
    uint8_t Video_PeakBufferSizeSeconds = 0;
    uint8_t Video_Quality = 0;
    win::Integer Video_Buffer_Size = 0;
    win::Boolean Video_Buffer_UseDefault = false;
    uint8_t Video_Smoothness = 0;
    TMWTVSystem Video_TVSystem = TMWTVSystem::MW_TS_PAL;
    win::WideString Profile_Name;
    win::WideString Profile_Description;
    win::WideString Profile_Language;
    win::TObjectList AudioCodecs;  // TMWWMVAudioCodec, owned
    win::TObjectList VideoCodecs;  // TMWWMVVideoCodec, owned
    win::Boolean Video_StreamPresent = false;

    // The built text, beginning with U+FEFF; empty before a build and after
    // a failed one.
    const win::WideString& ProfileText() const { return FProfileText; }
    win::Integer ProfileTextLength() const { return static_cast<win::Integer>(FProfileText.size()); }

private:
    win::WideString FProfileText;
};

// One Windows Media version-8 system profile. Thread contract: as the top
// of this file.
class TDSWMV8Profile : public win::TObject {
public:
    win::AnsiString ClassName() const override { return "TDSWMV8Profile"; }
    win::WideString Description;
    win::GUID ProfileID;
    win::WideString Name;
};

}  // namespace pixhaul
