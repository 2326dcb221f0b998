// The VU meter stage of the audio path and the meter's published settings.
#include "component/PixhaulMain6.h"

namespace pixhaul {

// Builds the meter, gives it the handlers and colours, connects it behind CurrentAudioPin and then
// moves CurrentAudioPin to the meter's output. Every early return comes before that move, so the
// next audio stage would still find the earlier pin. ConnectIn has to return exactly S_OK; any
// other code, other success codes included, ends the method.
void TMWPixhaul6::AddVUMeter() {
    VUMeter = std::make_unique<TDSVUMeter>();
    TDSVUMeter& meter = *VUMeter;
    // The handlers are copied once, when the meter is built, so one assigned to the component
    // afterwards does not reach this meter through this method.
    meter.OnImageS1 = OnAudioVUMeterImageS1;
    meter.OnImageS1H = OnAudioVUMeterImageS1H;
    meter.OnImageS1I = OnAudioVUMeterImageS1I;
    meter.OnImageS2 = OnAudioVUMeterImageS2;
    meter.OnImageS2H = OnAudioVUMeterImageS2H;
    meter.OnImageS2I = OnAudioVUMeterImageS2I;
    meter.OnValues = OnAudioVUMeterValues;
    meter.S1BackColor = FAudio_VU_Meters_Style1_BackColor;
    meter.S1MainColor = FAudio_VU_Meters_Style1_MainColor;
    meter.S2BackColor = FAudio_VU_Meters_Style2_BackColor;
    meter.S2BackColor2 = FAudio_VU_Meters_Style2_BackColor2;
    meter.S2FadeColor = FAudio_VU_Meters_Style2_FadeColor;
    meter.S2MainColor = FAudio_VU_Meters_Style2_MainColor;
    // These three carry no style number on the meter but take the Style2 settings.
    meter.Falloff = FAudio_VU_Meters_Style2_Falloff;
    meter.ProHeight = FAudio_VU_Meters_Style2_Height;
    meter.ProWidth = FAudio_VU_Meters_Style2_Width;

    if (!InitFilter(&meter)) return;
    if (!meter.InitIntf()) return;
    // Media type and callback are set while the new meter is still unconnected.
    meter.SetMediaType();
    meter.SetCB();
    // The sound goes on through the meter only when it took the pin; after a
    // failed connection the path keeps the pin it had, so nothing
    // downstream loses the sound.
    if (meter.ConnectIn(FilterGraph.get(), CurrentAudioPin.get()) != win::S_OK) return;
    // GetOut fills a local pointer, so CurrentAudioPin changes only once an output pin has been
    // obtained.
    win::ComPtr<win::IPin> out;
    if (!meter.GetOut(out)) return;
    CurrentAudioPin = out;
    // Reached only when the meter is connected and the audio path already runs through its output
    // pin.
    meter.ReadIn();
    meter.Start();
}

// The table is a function-local static: the first call builds it and later calls return the same
// object, so the reference stays valid. Each entry ties a property name to its getter and setter.
// The name is plain text, so the compiler does not notice when it differs from the members beside
// it.
const win::PropertyTable<TMWPixhaul6>& TMWPixhaul6::VUMeterProperties() {
    using C = TMWPixhaul6;
    static const win::PropertyTable<TMWPixhaul6> table{
        win::Published("Audio_VU_Meters_Enabled", &C::Audio_VU_Meters_Enabled, &C::set_Audio_VU_Meters_Enabled,
                       false),
        win::Published("Audio_VU_Meters_Style1_BackColor", &C::Audio_VU_Meters_Style1_BackColor,
                       &C::set_Audio_VU_Meters_Style1_BackColor, win::clWhite),
        win::Published("Audio_VU_Meters_Style1_MainColor", &C::Audio_VU_Meters_Style1_MainColor,
                       &C::set_Audio_VU_Meters_Style1_MainColor, win::clLime),
        win::Published("Audio_VU_Meters_Style2_BackColor", &C::Audio_VU_Meters_Style2_BackColor,
                       &C::set_Audio_VU_Meters_Style2_BackColor, win::clWhite),
        win::Published("Audio_VU_Meters_Style2_BackColor2", &C::Audio_VU_Meters_Style2_BackColor2,
                       &C::set_Audio_VU_Meters_Style2_BackColor2, win::clYellow),
        win::Published("Audio_VU_Meters_Style2_FadeColor", &C::Audio_VU_Meters_Style2_FadeColor,
                       &C::set_Audio_VU_Meters_Style2_FadeColor, win::clGray),
        win::Published("Audio_VU_Meters_Style2_Falloff", &C::Audio_VU_Meters_Style2_Falloff,
                       &C::set_Audio_VU_Meters_Style2_Falloff, 15),
        win::Published("Audio_VU_Meters_Style2_Height", &C::Audio_VU_Meters_Style2_Height,
                       &C::set_Audio_VU_Meters_Style2_Height, 100),
        win::Published("Audio_VU_Meters_Style2_MainColor", &C::Audio_VU_Meters_Style2_MainColor,
                       &C::set_Audio_VU_Meters_Style2_MainColor, win::clGreen),
        win::Published("Audio_VU_Meters_Style2_Width", &C::Audio_VU_Meters_Style2_Width,
                       &C::set_Audio_VU_Meters_Style2_Width, 200),
    };
    return table;
}

}  // namespace pixhaul
