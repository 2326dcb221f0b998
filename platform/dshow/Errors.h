// The result codes of the graph engine (VFW_E_ and VFW_S_ codes, the editing
// services' codes) with their published values.
//
// One list holds each code's name and value, so the constants and the names
// HResultName reports cannot drift apart. RegisterDShowErrorNames adds the
// names, once however often it is called; the engine's objects call it when
// they are made, so any code they answer has its name.
#pragma once

#include "platform/com/HResult.h"

namespace win {

// X(name, value) for every code.
#define WIN_DSHOW_RESULT_CODES(X)                               \
    X(S_WARN_OUTPUTRESET, 0x00009DD4)                           \
    X(VFW_S_NO_MORE_ITEMS, 0x00040103)                          \
    X(VFW_E_BAD_KEY, 0x800403F2)                                \
    X(VFW_E_INVALIDMEDIATYPE, 0x80040200)                       \
    X(VFW_E_INVALIDSUBTYPE, 0x80040201)                         \
    X(VFW_E_NEED_OWNER, 0x80040202)                             \
    X(VFW_E_ENUM_OUT_OF_SYNC, 0x80040203)                       \
    X(VFW_E_ALREADY_CONNECTED, 0x80040204)                      \
    X(VFW_E_FILTER_ACTIVE, 0x80040205)                          \
    X(VFW_E_NO_TYPES, 0x80040206)                               \
    X(VFW_E_NO_ACCEPTABLE_TYPES, 0x80040207)                    \
    X(VFW_E_INVALID_DIRECTION, 0x80040208)                      \
    X(VFW_E_NOT_CONNECTED, 0x80040209)                          \
    X(VFW_E_NO_ALLOCATOR, 0x8004020A)                           \
    X(VFW_E_RUNTIME_ERROR, 0x8004020B)                          \
    X(VFW_E_BUFFER_NOTSET, 0x8004020C)                          \
    X(VFW_E_BUFFER_OVERFLOW, 0x8004020D)                        \
    X(VFW_E_BADALIGN, 0x8004020E)                               \
    X(VFW_E_ALREADY_COMMITTED, 0x8004020F)                      \
    X(VFW_E_BUFFERS_OUTSTANDING, 0x80040210)                    \
    X(VFW_E_NOT_COMMITTED, 0x80040211)                          \
    X(VFW_E_SIZENOTSET, 0x80040212)                             \
    X(VFW_E_NO_CLOCK, 0x80040213)                               \
    X(VFW_E_NO_SINK, 0x80040214)                                \
    X(VFW_E_NO_INTERFACE, 0x80040215)                           \
    X(VFW_E_NOT_FOUND, 0x80040216)                              \
    X(VFW_E_CANNOT_CONNECT, 0x80040217)                         \
    X(VFW_E_CANNOT_RENDER, 0x80040218)                          \
    X(VFW_E_CHANGING_FORMAT, 0x80040219)                        \
    X(VFW_E_NO_COLOR_KEY_SET, 0x8004021A)                       \
    X(VFW_E_NOT_OVERLAY_CONNECTION, 0x8004021B)                 \
    X(VFW_E_NOT_SAMPLE_CONNECTION, 0x8004021C)                  \
    X(VFW_E_PALETTE_SET, 0x8004021D)                            \
    X(VFW_E_COLOR_KEY_SET, 0x8004021E)                          \
    X(VFW_E_NO_COLOR_KEY_FOUND, 0x8004021F)                     \
    X(VFW_E_NO_PALETTE_AVAILABLE, 0x80040220)                   \
    X(VFW_E_NO_DISPLAY_PALETTE, 0x80040221)                     \
    X(VFW_E_TOO_MANY_COLORS, 0x80040222)                        \
    X(VFW_E_STATE_CHANGED, 0x80040223)                          \
    X(VFW_E_NOT_STOPPED, 0x80040224)                            \
    X(VFW_E_NOT_PAUSED, 0x80040225)                             \
    X(VFW_E_NOT_RUNNING, 0x80040226)                            \
    X(VFW_E_WRONG_STATE, 0x80040227)                            \
    X(VFW_E_START_TIME_AFTER_END, 0x80040228)                   \
    X(VFW_E_INVALID_RECT, 0x80040229)                           \
    X(VFW_E_TYPE_NOT_ACCEPTED, 0x8004022A)                      \
    X(VFW_E_SAMPLE_REJECTED, 0x8004022B)                        \
    X(VFW_E_SAMPLE_REJECTED_EOS, 0x8004022C)                    \
    X(VFW_E_DUPLICATE_NAME, 0x8004022D)                         \
    X(VFW_S_DUPLICATE_NAME, 0x0004022D)                         \
    X(VFW_E_TIMEOUT, 0x8004022E)                                \
    X(VFW_E_INVALID_FILE_FORMAT, 0x8004022F)                    \
    X(VFW_E_ENUM_OUT_OF_RANGE, 0x80040230)                      \
    X(VFW_E_CIRCULAR_GRAPH, 0x80040231)                         \
    X(VFW_E_NOT_ALLOWED_TO_SAVE, 0x80040232)                    \
    X(VFW_E_TIME_ALREADY_PASSED, 0x80040233)                    \
    X(VFW_E_ALREADY_CANCELLED, 0x80040234)                      \
    X(VFW_E_CORRUPT_GRAPH_FILE, 0x80040235)                     \
    X(VFW_E_ADVISE_ALREADY_SET, 0x80040236)                     \
    X(VFW_S_STATE_INTERMEDIATE, 0x00040237)                     \
    X(VFW_E_NO_MODEX_AVAILABLE, 0x80040238)                     \
    X(VFW_E_NO_ADVISE_SET, 0x80040239)                          \
    X(VFW_E_NO_FULLSCREEN, 0x8004023A)                          \
    X(VFW_E_IN_FULLSCREEN_MODE, 0x8004023B)                     \
    X(VFW_E_UNKNOWN_FILE_TYPE, 0x80040240)                      \
    X(VFW_E_CANNOT_LOAD_SOURCE_FILTER, 0x80040241)              \
    X(VFW_S_PARTIAL_RENDER, 0x00040242)                         \
    X(VFW_E_FILE_TOO_SHORT, 0x80040243)                         \
    X(VFW_E_INVALID_FILE_VERSION, 0x80040244)                   \
    X(VFW_S_SOME_DATA_IGNORED, 0x00040245)                      \
    X(VFW_S_CONNECTIONS_DEFERRED, 0x00040246)                   \
    X(VFW_E_INVALID_CLSID, 0x80040247)                          \
    X(VFW_E_INVALID_MEDIA_TYPE, 0x80040248)                     \
    X(VFW_E_SAMPLE_TIME_NOT_SET, 0x80040249)                    \
    X(VFW_S_RESOURCE_NOT_NEEDED, 0x00040250)                    \
    X(VFW_E_MEDIA_TIME_NOT_SET, 0x80040251)                     \
    X(VFW_E_NO_TIME_FORMAT_SET, 0x80040252)                     \
    X(VFW_E_MONO_AUDIO_HW, 0x80040253)                          \
    X(VFW_S_MEDIA_TYPE_IGNORED, 0x00040254)                     \
    X(VFW_E_NO_DECOMPRESSOR, 0x80040255)                        \
    X(VFW_E_NO_AUDIO_HARDWARE, 0x80040256)                      \
    X(VFW_S_VIDEO_NOT_RENDERED, 0x00040257)                     \
    X(VFW_S_AUDIO_NOT_RENDERED, 0x00040258)                     \
    X(VFW_E_RPZA, 0x80040259)                                   \
    X(VFW_S_RPZA, 0x0004025A)                                   \
    X(VFW_E_PROCESSOR_NOT_SUITABLE, 0x8004025B)                 \
    X(VFW_E_UNSUPPORTED_AUDIO, 0x8004025C)                      \
    X(VFW_E_UNSUPPORTED_VIDEO, 0x8004025D)                      \
    X(VFW_E_MPEG_NOT_CONSTRAINED, 0x8004025E)                   \
    X(VFW_E_NOT_IN_GRAPH, 0x8004025F)                           \
    X(VFW_S_ESTIMATED, 0x00040260)                              \
    X(VFW_E_NO_TIME_FORMAT, 0x80040261)                         \
    X(VFW_E_READ_ONLY, 0x80040262)                              \
    X(VFW_S_RESERVED, 0x00040263)                               \
    X(VFW_E_BUFFER_UNDERFLOW, 0x80040264)                       \
    X(VFW_E_UNSUPPORTED_STREAM, 0x80040265)                     \
    X(VFW_E_NO_TRANSPORT, 0x80040266)                           \
    X(VFW_S_STREAM_OFF, 0x00040267)                             \
    X(VFW_S_CANT_CUE, 0x00040268)                               \
    X(VFW_E_BAD_VIDEOCD, 0x80040269)                            \
    X(VFW_S_NO_STOP_TIME, 0x00040270)                           \
    X(VFW_E_OUT_OF_VIDEO_MEMORY, 0x80040271)                    \
    X(VFW_E_VP_NEGOTIATION_FAILED, 0x80040272)                  \
    X(VFW_E_DDRAW_CAPS_NOT_SUITABLE, 0x80040273)                \
    X(VFW_E_NO_VP_HARDWARE, 0x80040274)                         \
    X(VFW_E_NO_CAPTURE_HARDWARE, 0x80040275)                    \
    X(VFW_E_DVD_OPERATION_INHIBITED, 0x80040276)                \
    X(VFW_E_DVD_INVALIDDOMAIN, 0x80040277)                      \
    X(VFW_E_DVD_NO_BUTTON, 0x80040278)                          \
    X(VFW_E_DVD_GRAPHNOTREADY, 0x80040279)                      \
    X(VFW_E_DVD_RENDERFAIL, 0x8004027A)                         \
    X(VFW_E_DVD_DECNOTENOUGH, 0x8004027B)                       \
    X(VFW_E_DDRAW_VERSION_NOT_SUITABLE, 0x8004027C)             \
    X(VFW_E_COPYPROT_FAILED, 0x8004027D)                        \
    X(VFW_S_NOPREVIEWPIN, 0x0004027E)                           \
    X(VFW_E_TIME_EXPIRED, 0x8004027F)                           \
    X(VFW_S_DVD_NON_ONE_SEQUENTIAL, 0x00040280)                 \
    X(VFW_E_DVD_WRONG_SPEED, 0x80040281)                        \
    X(VFW_E_DVD_MENU_DOES_NOT_EXIST, 0x80040282)                \
    X(VFW_E_DVD_CMD_CANCELLED, 0x80040283)                      \
    X(VFW_E_DVD_STATE_WRONG_VERSION, 0x80040284)                \
    X(VFW_E_DVD_STATE_CORRUPT, 0x80040285)                      \
    X(VFW_E_DVD_STATE_WRONG_DISC, 0x80040286)                   \
    X(VFW_E_DVD_INCOMPATIBLE_REGION, 0x80040287)                \
    X(VFW_E_DVD_NO_ATTRIBUTES, 0x80040288)                      \
    X(VFW_E_DVD_NO_GOUP_PGC, 0x80040289)                        \
    X(VFW_E_DVD_LOW_PARENTAL_LEVEL, 0x8004028A)                 \
    X(VFW_E_DVD_NOT_IN_KARAOKE_MODE, 0x8004028B)                \
    X(VFW_S_DVD_CHANNEL_CONTENTS_NOT_AVAILABLE, 0x0004028C)     \
    X(VFW_S_DVD_NOT_ACCURATE, 0x0004028D)                       \
    X(VFW_E_FRAMESTEP_UNSUPPORTED, 0x8004028E)                  \
    X(VFW_E_DVD_STREAM_DISABLED, 0x8004028F)                    \
    X(VFW_E_DVD_TITLE_UNKNOWN, 0x80040290)                      \
    X(VFW_E_DVD_INVALID_DISC, 0x80040291)                       \
    X(VFW_E_DVD_NO_RESUME_INFORMATION, 0x80040292)              \
    X(VFW_E_PIN_ALREADY_BLOCKED_ON_THIS_THREAD, 0x80040293)     \
    X(VFW_E_PIN_ALREADY_BLOCKED, 0x80040294)                    \
    X(VFW_E_CERTIFICATION_FAILURE, 0x80040295)                  \
    X(VFW_E_VMR_NOT_IN_MIXER_MODE, 0x80040296)                  \
    X(VFW_E_VMR_NO_AP_SUPPLIED, 0x80040297)                     \
    X(VFW_E_VMR_NO_DEINTERLACE_HW, 0x80040298)                  \
    X(VFW_E_VMR_NO_PROCAMP_HW, 0x80040299)                      \
    X(VFW_E_DVD_VMR9_INCOMPATIBLEDEC, 0x8004029A)               \
    X(VFW_E_NO_COPP_HW, 0x8004029B)                             \
    X(VFW_E_DVD_NONBLOCKING, 0x8004029C)                        \
    X(VFW_E_DVD_TOO_MANY_RENDERERS_IN_FILTER_GRAPH, 0x8004029D) \
    X(VFW_E_DVD_NON_EVR_RENDERER_IN_FILTER_GRAPH, 0x8004029E)   \
    X(VFW_E_DVD_RESOLUTION_ERROR, 0x8004029F)                   \
    X(E_PROP_SET_UNSUPPORTED, 0x80070490)                       \
    X(E_PROP_ID_UNSUPPORTED, 0x80070492)                        \
    X(E_NOTINTREE, 0x80040400)                                  \
    X(E_RENDER_ENGINE_IS_BROKEN, 0x80040401)                    \
    X(E_MUST_INIT_RENDERER, 0x80040402)                         \
    X(E_NOTDETERMINED, 0x80040403)                              \
    X(E_NO_TIMELINE, 0x80040404)

// Turns one list entry into a typed constant: X(VFW_E_NOT_FOUND, 0x80040216) becomes inline
// constexpr HRESULT VFW_E_NOT_FOUND = MakeHResult(0x80040216);. The semicolon belongs here because
// the list puts nothing between its entries. A literal with the top bit set does not fit a signed
// 32-bit integer, so the value goes through MakeHResult rather than straight into the HRESULT.
// Being constexpr, the constants have their values before any static initialiser runs, so
// registration at program start can use them. Being inline, they can be defined in this header and
// included by many source files without clashing at link time.
#define WIN_DSHOW_DECLARE_CODE(name, value) inline constexpr HRESULT name = MakeHResult(value);
// Expands the list into one constant per entry, inside namespace win. Only the helper macro is
// undefined afterwards; the list must stay defined, because RegisterDShowErrorNames expands it
// again to pair each constant with its spelling. A new code therefore needs just one new X line.
// Repeating a name stops the build as a redefinition, but repeating a value compiles and leaves
// two names for one number. The top bit separates failure from success: VFW_E_DUPLICATE_NAME
// (0x8004022D) and VFW_S_DUPLICATE_NAME (0x0004022D) differ in nothing else, so SUCCEEDED accepts
// the second although it is not S_OK.
WIN_DSHOW_RESULT_CODES(WIN_DSHOW_DECLARE_CODE)
#undef WIN_DSHOW_DECLARE_CODE

// Adds the names of the codes above to HResultName; the first call does the
// work, later calls return at once. Any thread may call it.
void RegisterDShowErrorNames();

}  // namespace win
