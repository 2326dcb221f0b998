// The classic Video Renderer ("Video Renderer", CLSID_VideoRenderer): the
// renderer intelligent connect picks for video. It draws into a window of
// its own, which an application places inside one of its windows through
// IVideoWindow (owner, style, position, visibility, border colour, message
// drain) and whose picture it controls through IBasicVideo (native size,
// source and destination rectangles, the current image).
//
// The window is made on the thread that creates the filter and lives as
// long as the filter; while it has an owner it is a child of the owner's
// window (WS_CHILD | WS_CLIPSIBLINGS). Mouse and key messages it receives go
// to the message drain, when one is set, with PostMessage. Each sample is
// drawn at its time into the window's pixel surface; WM_PAINT redraws the
// latest frame.
//
// Create it with CoCreateInstance(CLSID_VideoRenderer) once
// RegisterVideoRenderer has run (the engine's registration runs it as a
// program starts).
#pragma once

#include "platform/dshow/Interfaces_Vmr9.h"

namespace win {

// Enters the Video Renderer in the filter registry table, once. Any thread.
void RegisterVideoRenderer();

}  // namespace win
