// TMWPixhaul6: the store of video effect records (kept by ID, surviving
// runs, pushed to the running filter at once), the chroma-key setters and
// the list of the user's video filters.
#include <cmath>
#include <cstdlib>
#include <string>

#include "component/PixhaulMain6.h"
#include "component/PixhaulMain6_Swallow.h"
#include "graph/PHClasses6_Bitmaps.h"
#include "platform/win32/WinString.h"

namespace pixhaul {

namespace {

// True becomes -1, all bits set, not 1. Code reading these fields has to test for nonzero; a
// comparison with 1 would take a set flag for a cleared one.
win::BOOL AsBool(win::Boolean Value) {
    return Value ? -1 : 0;
}

// The text after a round trip through the ANSI code page.
void SetAnsiString(win::BSTR& Field, const win::WideString& Text) {
    // A character that the ANSI code page lacks does not come through this unchanged. Text that
    // must keep its full Unicode form, such as the picture file name, goes to SetString directly.
    CMWEffect_Main::SetString(Field, win::AnsiToWide(win::WideToAnsi(Text)));
}

// In the default rounding mode a half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4 and
// -2.5 gives -2. The range is tested on the rounded value before the cast, because casting a
// double that does not fit is undefined behaviour. NaN, infinity and magnitudes from 2147483647 up
// give 0.
int32_t RoundHalfEven(double Value) {
    const double r = std::nearbyint(Value);
    return std::isfinite(r) && std::fabs(r) < 2147483647.0 ? static_cast<int32_t>(r) : 0;
}

// The value of the first "NAME=value" line, trimmed; empty when absent.
std::string KeyValue(const std::string& Text, const std::string& Name) {
    // Text without a final line break ends at its own size. The step past the last line then puts
    // begin beyond the size, which ends the loop.
    std::size_t begin = 0;
    while (begin <= Text.size()) {
        std::size_t end = Text.find("\r\n", begin);
        if (end == std::string::npos) end = Text.size();
        const std::string line = Text.substr(begin, end - begin);
        const std::size_t eq = line.find('=');
        // The name must match the whole text before the first '=', case and blanks included, so
        // "MIN" finds neither "min=5" nor " MIN=5". Any later '=' belongs to the value.
        if (eq != std::string::npos && line.substr(0, eq) == Name) {
            std::string value = line.substr(eq + 1);
            // Only blanks and tabs at the ends are cut: " 12 " has its first other character at 1
            // and its last at 2, so two characters are taken from position 1, giving "12".
            const std::size_t first = value.find_first_not_of(" \t");
            // A blank value looks the same to the caller as a missing name. The search also stops
            // here, so a second line with the same name is not tried.
            if (first == std::string::npos) return {};
            return value.substr(first, value.find_last_not_of(" \t") - first + 1);
        }
        // Skips the two characters of the line break.
        begin = end + 2;
    }
    return {};
}

// Accepts a whole decimal number only: "12" passes, while "12PX", "1.5" and an empty text fail.
// Value is written on success alone, so the caller decides what a failure means.
bool ToInteger(const std::string& Text, int32_t& Value) {
    char* end = nullptr;
    // strtoll reports overflow through errno but does not reset it, so an old error would
    // otherwise reject a good number.
    errno = 0;
    const long long v = std::strtoll(Text.c_str(), &end, 10);
    if (end == Text.c_str() || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
    Value = static_cast<int32_t>(v);
    return true;
}

// Follows the same whole-text rule as ToInteger. strtod also reads words such as "INF" and "NAN"
// and returns infinity on overflow; the isfinite test turns all of these down.
bool ToFloat(const std::string& Text, double& Value) {
    char* end = nullptr;
    const double v = std::strtod(Text.c_str(), &end);
    if (end == Text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    Value = v;
    return true;
}

// The keyed fields of Params (see Video_Effect_Ex).
void ApplyParams(CMWEffect& e, const win::WideString& Params) {
    // The keys below are upper case and KeyValue compares exactly, so the text is raised first.
    // Only a to z change, which makes the keys independent of case whatever the locale.
    std::string text = win::WideToAnsi(Params);
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Each ';' becomes a line break so that KeyValue can split the fields. "min=5;scale=0.5" turns
    // into the lines "MIN=5" and "SCALE=0.5", which set MinValue to 5 and Scale to 0.5.
    std::string lines;
    for (char c : text)
        lines += c == ';' ? std::string("\r\n") : std::string(1, c);
    // This array and keys run in parallel, so a new key needs an entry at the same index in both.
    // The null pointer marks SCALE, the one field that is a double and is written through e.Scale.
    int32_t* integers[] = {&e.MinValue, &e.MaxValue, nullptr,      &e.Turbulence, &e.Size,
                           &e.Seam,     &e.Factor,   &e.Inference, &e.Style};
    const char* keys[] = {"MIN",  "MAX",    "SCALE",     "TURBULENCE", "SIZE",
                          "SEAM", "FACTOR", "INFERENCE", "STYLE"};
    for (std::size_t k = 0; k < std::size(keys); ++k) {
        const std::string value = KeyValue(lines, keys[k]);
        // A key that is absent or has no value leaves the field as it was, which matters when an
        // existing record is edited. A value that is present but is no valid number sets the field
        // to 0 instead.
        if (value.empty()) continue;
        if (integers[k] == nullptr) {
            if (!ToFloat(value, e.Scale)) e.Scale = 0;
        } else if (!ToInteger(value, *integers[k])) {
            *integers[k] = 0;
        }
    }
}

}  // namespace

// Tells whether a change can go to the filter now. The tests run from left to right, so
// VideoEffects is known to exist before its members are read.
bool TMWPixhaul6::EffectsLive() const {
    return FStatus == TMWStatus::Status_WORK && VideoEffects && VideoEffects->IntfAvailable &&
           VideoEffects->Effects45;
}

// Without a live filter this does nothing, and the change remains in VideoEffectList alone. Added
// has to say whether the record is new, as the filter has separate calls for adding and updating.
void TMWPixhaul6::PushEffect(const CMWEffect& Effect, bool Added) {
    if (!EffectsLive()) return;
    if (Added)
        VideoEffects->Effects45->AddEffect(Effect);
    else
        VideoEffects->Effects45->UpdateEffect(Effect);
}

// The one place where records are created or changed; the effect methods differ only in the Write
// they pass. An ID that is already stored is edited in place, which keeps one record per ID, and
// fields that Write does not touch keep their values. An unknown ID adds a record if Create is set
// and is ignored otherwise.
void TMWPixhaul6::EditEffect(win::Integer ID, bool Create, const std::function<void(CMWEffect&)>& Write) {
    SwallowingExceptions([&] {
        for (auto& entry : VideoEffectList) {
            if (entry && entry->Effect.ID == ID) {
                Write(entry->Effect);
                PushEffect(entry->Effect, false);
                return;
            }
        }
        if (!Create) return;
        auto entry = std::make_unique<CMWEffect_Main>();
        // The record is cleared before Write, since Write fills only the fields of its own effect.
        // The ID also has to come from Write; without it the next call could not find the record.
        ClearEffect(entry->Effect);
        Write(entry->Effect);
        // Stored only after Write has finished, so an exception in Write leaves no half-filled
        // record in the list. The push comes last and reads the record from its place in the list,
        // because entry has been moved from.
        VideoEffectList.push_back(std::move(entry));
        PushEffect(VideoEffectList.back()->Effect, true);
    });
}

namespace {

// The four arguments every creating method starts with.
void Common(CMWEffect& e, TMWEffectType Type, win::Integer ID, win::Integer StartTime, win::Integer StopTime,
            win::Boolean Enabled) {
    // The type is written on every call, so reusing an ID for another effect turns the stored
    // record into that effect. Fields belonging to the old effect are not cleared.
    e.EffectType = static_cast<int32_t>(Type);
    e.ID = ID;
    e.StartTime = StartTime;
    e.StopTime = StopTime;
    e.Enabled = AsBool(Enabled);
}

}  // namespace

// Writes the basic text fields only. When the ID exists already, the effect, gradient, shape,
// rotation and transparency values set by the Parameters methods stay as they are.
void TMWPixhaul6::Video_Effects_Text_Logo(win::Integer ID, win::Integer StartTime, win::Integer StopTime,
                                          win::Boolean Enabled, const win::WideString& Text,
                                          win::Integer Left, win::Integer Top,
                                          win::Boolean TransparentBackground, const win::WideString& FontName,
                                          win::Integer /*Unused*/, win::Integer FontSize, win::Boolean Style1,
                                          win::Boolean Style2, win::Boolean Style3, win::Boolean Style4,
                                          win::TColor FontColor, win::TColor BackgroundColor) {
    EditEffect(ID, true, [&](CMWEffect& e) {
        Common(e, TMWEffectType::ef_text_logo, ID, StartTime, StopTime, Enabled);
        CMWTextLogo& t = e.TextLogo;
        SetAnsiString(t.Text, Text);
        t.Left = Left;
        t.Top = Top;
        t.TransparentBackground = AsBool(TransparentBackground);
        SetAnsiString(t.FontName, FontName);
        t.FontSize = FontSize;
        t.FontStyle1 = AsBool(Style1);
        t.FontStyle2 = AsBool(Style2);
        t.FontStyle3 = AsBool(Style3);
        t.FontStyle4 = AsBool(Style4);
        t.FontColor = static_cast<int32_t>(FontColor);
        t.BackgroundColor = static_cast<int32_t>(BackgroundColor);
    });
}

// Passes a transparent background with colour 0xFFFFFF, as it has no arguments for them. Calling
// it again for the same ID therefore replaces what Video_Effects_Text_Logo_Plus_Parameters_Text
// stored for these two; that method has to be called after this one.
void TMWPixhaul6::Video_Effects_Text_Logo_Plus(win::Integer ID, win::Integer StartTime, win::Integer StopTime,
                                               win::Boolean Enabled, const win::WideString& Text,
                                               win::Integer Left, win::Integer Top,
                                               const win::WideString& FontName, win::Integer FontSize,
                                               win::Boolean Style1, win::Boolean Style2, win::Boolean Style3,
                                               win::Boolean Style4, win::Integer FontColor) {
    Video_Effects_Text_Logo(ID, StartTime, StopTime, Enabled, Text, Left, Top, true, FontName, 0, FontSize,
                            Style1, Style2, Style3, Style4, static_cast<win::TColor>(FontColor), 0xFFFFFF);
}

// The four parameters go into the record as given, without a range check.
void TMWPixhaul6::Video_Effects_Deinterlace_Blend(win::Integer ID, win::Integer StartTime,
                                                  win::Integer StopTime, win::Boolean Enabled,
                                                  win::Integer P1, win::Integer P2, win::Double P3,
                                                  win::Double P4) {
    EditEffect(ID, true, [&](CMWEffect& e) {
        Common(e, TMWEffectType::ef_deint_blend, ID, StartTime, StopTime, Enabled);
        e.BlendParam1 = P1;
        e.BlendParam2 = P2;
        e.BlendParam3 = P3;
        e.BlendParam4 = P4;
    });
}

void TMWPixhaul6::Video_Effects_Deinterlace_CAVT(win::Integer ID, win::Integer StartTime,
                                                 win::Integer StopTime, win::Boolean Enabled,
                                                 win::Integer P) {
    EditEffect(ID, true, [&](CMWEffect& e) {
        Common(e, TMWEffectType::ef_deint_cavt, ID, StartTime, StopTime, Enabled);
        e.CAVTParam = P;
    });
}

void TMWPixhaul6::Video_Effects_Deinterlace_Triangle(win::Integer ID, win::Integer StartTime,
                                                     win::Integer StopTime, win::Boolean Enabled,
                                                     win::Integer P) {
    EditEffect(ID, true, [&](CMWEffect& e) {
        Common(e, TMWEffectType::ef_deint_triangle, ID, StartTime, StopTime, Enabled);
        e.TriangleParam = P;
    });
}

void TMWPixhaul6::Video_Effects_Denoise_Adaptive(win::Integer ID, win::Integer StartTime,
                                                 win::Integer StopTime, win::Boolean Enabled, win::Integer P1,
                                                 win::Integer P2) {
    EditEffect(ID, true, [&](CMWEffect& e) {
        Common(e, TMWEffectType::ef_denoise_adaptive, ID, StartTime, StopTime, Enabled);
        e.AdaptiveParam1 = P1;
        e.AdaptiveParam2 = P2;
    });
}

void TMWPixhaul6::Video_Effects_Denoise_Mosquito(win::Integer ID, win::Integer StartTime,
                                                 win::Integer StopTime, win::Boolean Enabled) {
    EditEffect(ID, true, [&](CMWEffect& e) {
        Common(e, TMWEffectType::ef_denoise_mosquito, ID, StartTime, StopTime, Enabled);
    });
}

void TMWPixhaul6::Video_Effects_Denoise_CAST(win::Integer ID, win::Integer StartTime, win::Integer StopTime,
                                             win::Boolean Enabled) {
    // These values replace all ten parameters on every call. Custom values therefore have to be
    // set afterwards through Video_Effects_Denoise_CAST_Params, or they are lost.
    static constexpr int32_t kDefaults[10] = {16, 0, 8, 4, 4, 128, 16, 12, 6, 192};
    EditEffect(ID, true, [&](CMWEffect& e) {
        Common(e, TMWEffectType::ef_denoise_cast, ID, StartTime, StopTime, Enabled);
        std::copy(std::begin(kDefaults), std::end(kDefaults), e.CASTParams);
    });
}

// Works with or without an earlier Video_Effects_Denoise_CAST, because it may create the record
// itself. It does not write the start and stop times: an existing record keeps its own, a new one
// has what ClearEffect left.
void TMWPixhaul6::Video_Effects_Denoise_CAST_Params(win::Integer ID, win::Integer P1, win::Integer P2,
                                                    win::Integer P3, win::Integer P4, win::Integer P5,
                                                    win::Integer P6, win::Integer P7, win::Integer P8,
                                                    win::Integer P9, win::Integer P10) {
    EditEffect(ID, true, [&](CMWEffect& e) {
        e.EffectType = static_cast<int32_t>(TMWEffectType::ef_denoise_cast);
        e.ID = ID;
        // The panel is always enabled: there is no disabled state to copy.
        e.Enabled = AsBool(true);
        const int32_t values[10] = {P1, P2, P3, P4, P5, P6, P7, P8, P9, P10};
        std::copy(std::begin(values), std::end(values), e.CASTParams);
    });
}

// The plain form of Video_Effects_Picture_Logo_Ex: the picture comes by file name, with no bitmap
// handle and the colour flag off.
void TMWPixhaul6::Video_Effects_Picture_Logo(const win::WideString& FileName, win::Integer ID,
                                             win::Integer StartTime, win::Integer StopTime,
                                             win::Boolean Enabled, win::Integer Left, win::Integer Top) {
    Video_Effects_Picture_Logo_Ex(FileName, ID, StartTime, StopTime, Enabled, Left, Top, nullptr, 0, 0,
                                  false);
}

void TMWPixhaul6::Video_Effects_Picture_Logo_Ex(const win::WideString& FileName, win::Integer ID,
                                                win::Integer StartTime, win::Integer StopTime,
                                                win::Boolean Enabled, win::Integer Left, win::Integer Top,
                                                win::HBITMAP Bitmap, win::Integer Value, win::TColor Color,
                                                win::Boolean ColorFlag) {
    EditEffect(ID, true, [&](CMWEffect& e) {
        Common(e, TMWEffectType::ef_graphic_logo, ID, StartTime, StopTime, Enabled);
        CMWGraphicLogo& g = e.GraphicLogo;
        g.Left = Left;
        g.Top = Top;
        CMWEffect_Main::SetString(g.FileName, FileName);
        g.Mode = 3;
        // Only the handle is put into the record here; the bitmap behind it is not copied by this
        // assignment.
        g.Bitmap = Bitmap;
        g.Value = Value;
        g.Color = static_cast<int32_t>(Color);
        g.ColorFlag = AsBool(ColorFlag);
    });
}

// For callers that can pass the bitmap handle only as an integer; it is converted and the rest
// goes through unchanged.
void TMWPixhaul6::Video_Effects_Picture_Logo_ExI(const win::WideString& FileName, win::Integer ID,
                                                 win::Integer StartTime, win::Integer StopTime,
                                                 win::Boolean Enabled, win::Integer Left, win::Integer Top,
                                                 win::Integer Bitmap, win::Integer Value, win::TColor Color,
                                                 win::Boolean ColorFlag) {
    Video_Effects_Picture_Logo_Ex(FileName, ID, StartTime, StopTime, Enabled, Left, Top, IntToHBITMAP(Bitmap),
                                  Value, Color, ColorFlag);
}

// Sets up an effect of any type. Params holds "KEY=value" fields separated by ';', with the keys
// MIN, MAX, SCALE, TURBULENCE, SIZE, SEAM, FACTOR, INFERENCE and STYLE in either case and no
// blanks before or after a key. Unknown keys are ignored, and of a repeated key the first counts.
void TMWPixhaul6::Video_Effect_Ex(win::Integer ID, win::Integer StartTime, win::Integer StopTime,
                                  win::Boolean Enabled, TMWEffectType EffectType, win::Double Value,
                                  const win::WideString& Params) {
    EditEffect(ID, true, [&](CMWEffect& e) {
        Common(e, EffectType, ID, StartTime, StopTime, Enabled);
        // Value is kept in both forms: 2.5 is stored as IntValue 2 and FloatValue 2.5.
        e.IntValue = RoundHalfEven(Value);
        e.FloatValue = Value;
        ApplyParams(e, Params);
    });
}

void TMWPixhaul6::Video_Effects_Text_Logo_Plus_Parameters_Effect(win::Integer ID, TMWTextEffectMode Mode,
                                                                 win::Integer P1, win::Integer P2,
                                                                 win::Integer P3, win::Integer P4) {
    // Create is false here and in the other Parameters methods: they refine a logo that exists
    // already. For an unknown ID nothing is stored or pushed, and the caller is not told.
    EditEffect(ID, false, [&](CMWEffect& e) {
        e.TextLogo.EffectMode = static_cast<int32_t>(Mode);
        e.TextLogo.EffectParam1 = P1;
        e.TextLogo.EffectParam2 = P2;
        e.TextLogo.EffectParam3 = P3;
        e.TextLogo.EffectParam4 = P4;
    });
}

void TMWPixhaul6::Video_Effects_Text_Logo_Plus_Parameters_Gradient(win::Integer ID, win::Boolean Enabled,
                                                                   TMWTextGradientMode Mode,
                                                                   win::Integer Color1, win::Integer Color2) {
    EditEffect(ID, false, [&](CMWEffect& e) {
        e.TextLogo.GradientEnabled = AsBool(Enabled);
        e.TextLogo.GradientMode = static_cast<int32_t>(Mode);
        e.TextLogo.GradientColor1 = Color1;
        e.TextLogo.GradientColor2 = Color2;
    });
}

void TMWPixhaul6::Video_Effects_Text_Logo_Plus_Parameters_Rect(win::Integer ID, win::Boolean Enabled,
                                                               win::Integer P1, win::Integer P2) {
    EditEffect(ID, false, [&](CMWEffect& e) {
        // Being disabled is expressed by two zeros, not by a flag, so the earlier values are lost
        // and must be passed again when enabling.
        e.TextLogo.RectParam1 = Enabled ? P1 : 0;
        e.TextLogo.RectParam2 = Enabled ? P2 : 0;
    });
}

void TMWPixhaul6::Video_Effects_Text_Logo_Plus_Parameters_Rotate(win::Integer ID,
                                                                 TMWTextRotationMode Rotation,
                                                                 TMWTextFlipMode Flip) {
    EditEffect(ID, false, [&](CMWEffect& e) {
        e.TextLogo.Rotation = static_cast<int32_t>(Rotation);
        e.TextLogo.Flip = static_cast<int32_t>(Flip);
    });
}

void TMWPixhaul6::Video_Effects_Text_Logo_Plus_Parameters_Shape(win::Integer ID, win::Boolean Enabled,
                                                                TMWTextShapeType Shape, win::Integer P1,
                                                                win::Integer P2, win::Integer P3,
                                                                win::Integer P4, win::Integer P5) {
    EditEffect(ID, false, [&](CMWEffect& e) {
        CMWTextLogo& t = e.TextLogo;
        // Unlike the rectangle, the shape has its own flag, and its type and parameters are stored
        // even when it is disabled.
        t.ShapeEnabled = AsBool(Enabled);
        t.ShapeType = static_cast<int32_t>(Shape);
        t.ShapeParam1 = P1;
        t.ShapeParam2 = P2;
        t.ShapeParam3 = P3;
        t.ShapeParam4 = P4;
        t.ShapeParam5 = P5;
    });
}

void TMWPixhaul6::Video_Effects_Text_Logo_Plus_Parameters_Text(
    win::Integer ID, win::Boolean TransparentBackground, win::Integer BackgroundColor, win::Boolean Flag1,
    win::Boolean Flag2, TMWTextAlign Align, TMWTextAntialiasingMode Antialiasing, TMWTextDrawMode DrawMode) {
    EditEffect(ID, false, [&](CMWEffect& e) {
        CMWTextLogo& t = e.TextLogo;
        // Overwrites the same two background fields that the creating methods set, so the later
        // call wins.
        t.TransparentBackground = AsBool(TransparentBackground);
        t.BackgroundColor = BackgroundColor;
        t.TextFlag1 = AsBool(Flag1);
        t.TextFlag2 = AsBool(Flag2);
        t.Align = static_cast<int32_t>(Align);
        t.Antialiasing = static_cast<int32_t>(Antialiasing);
        t.DrawMode = static_cast<int32_t>(DrawMode);
    });
}

void TMWPixhaul6::Video_Effects_Text_Logo_Plus_Parameters_Transparency(win::Integer ID, win::Integer Value) {
    EditEffect(ID, false, [&](CMWEffect& e) { e.TextLogo.Transparency = Value; });
}

void TMWPixhaul6::Video_Effects_Text_Logo_Plus_Params_DateTimeMode(win::Integer ID, win::Boolean Enabled,
                                                                   const win::WideString& Format) {
    EditEffect(ID, false, [&](CMWEffect& e) {
        e.TextLogo.DateTimeMode = AsBool(Enabled);
        // The format is stored without the ANSI round trip that the logo text and font name go
        // through.
        CMWEffect_Main::SetString(e.TextLogo.DateTimeFormat, Format);
    });
}

// Changes nothing but the enabled flag. Records are found by ID alone, so this switches an effect
// of any type.
void TMWPixhaul6::Video_Effects_Text_Logo_Plus_Parameters_Update(win::Integer ID, win::Boolean Enabled) {
    EditEffect(ID, false, [&](CMWEffect& e) { e.Enabled = AsBool(Enabled); });
}

void TMWPixhaul6::Video_Effects_Remove(win::Integer ID) {
    SwallowingExceptions([&] {
        for (auto it = VideoEffectList.begin(); it != VideoEffectList.end(); ++it) {
            if (*it && (*it)->Effect.ID == ID) {
                // The erase makes the iterator invalid, so the loop must not go on after it. One
                // hit is enough, because EditEffect never adds a second record with the same ID.
                VideoEffectList.erase(it);
                if (EffectsLive()) VideoEffects->Effects45->RemoveEffect(ID);
                return;
            }
        }
    });
}

void TMWPixhaul6::Video_Effects_Clear() {
    SwallowingExceptions([&] {
        // The filter is cleared whenever its interface is present, whatever the status, and before
        // the list is emptied.
        if (VideoEffects && VideoEffects->Effects45) VideoEffects->Effects45->ClearEffects();
        VideoEffectList.clear();
    });
}

// The name is only noted here. It is looked up among the installed filters when AddVideoFilters
// runs, so the result true does not mean that such a filter exists.
win::Boolean TMWPixhaul6::Video_Filters_Add(const win::WideString& Name) {
    SwallowingExceptions([&] { VideoFilterNames->Add(Name); });
    return true;
}

void TMWPixhaul6::Video_Filters_Clear() {
    SwallowingExceptions([&] { VideoFilterNames->Clear(); });
}

win::Boolean TMWPixhaul6::Video_Filters_Delete(const win::WideString& Name) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        for (win::Integer i = 0; i < VideoFilterNames->GetCount(); ++i) {
            if (win::SameTextW(VideoFilterNames->Get(i), Name)) {
                // Deleting shifts the later names down by one, so the method returns at once
                // instead of continuing with i. If a name was added twice, one call removes just
                // the first.
                VideoFilterNames->Delete(i);
                return true;
            }
        }
        return false;
    });
}

// ---- Chroma key ------------------------------------------------------------------------------------

namespace {

// Writes one setting into the effects filter and then calls Chroma_Update on it. Without a filter
// nothing happens: the setters have stored the value in the component by then, and AddVideoEffects
// copies it when it builds the filter.
template <class Apply>
void PushChroma(TDSVideoEffects* Effects, Apply&& apply) {
    if (Effects == nullptr) return;
    apply(*Effects);
    Effects->Chroma_Update();
}

}  // namespace

void TMWPixhaul6::set_ChromaKey_Color(TMWChromaColor Value) {
    // Stored before the push and outside the guard, so the component keeps the new value even if
    // the filter throws. The two contrast setters work in the same order.
    FChromaKey_Color = Value;
    SwallowingExceptions(
        [&] { PushChroma(VideoEffects.get(), [&](TDSVideoEffects& e) { e.ChromaKey_Color = Value; }); });
}

void TMWPixhaul6::set_ChromaKey_ContrastHigh(win::Integer Value) {
    FChromaKey_ContrastHigh = Value;
    SwallowingExceptions([&] {
        PushChroma(VideoEffects.get(), [&](TDSVideoEffects& e) { e.ChromaKey_ContrastHigh = Value; });
    });
}

void TMWPixhaul6::set_ChromaKey_ContrastLow(win::Integer Value) {
    FChromaKey_ContrastLow = Value;
    SwallowingExceptions([&] {
        PushChroma(VideoEffects.get(), [&](TDSVideoEffects& e) { e.ChromaKey_ContrastLow = Value; });
    });
}

}  // namespace pixhaul
