// The File writer: writes the bytes its input pin ("in") receives to a file.
//
// IFileSinkFilter and IFileSinkFilter2 name the file and the mode
// (AM_FILE_OVERWRITE). Pausing from Stopped creates the file, or truncates an
// existing one; when that fails the state change fails with the system's
// reason (HRESULT_FROM_WIN32 of the error) and no file is left behind. It
// takes every media type. On a MEDIATYPE_Stream connection a sample with a
// start time is written at that byte offset (a multiplexer's times are byte
// positions) and one without where the file ends; the samples of any other
// type carry times, not places in the file, and are written one after the
// other. The input pin also offers IStream (Seek, Read, Write, SetSize,
// Stat, Commit), so a multiplexer can seek and rewrite what it wrote, its
// headers; it reaches the file of the last run after end of stream and
// after Stop too, for a multiplexer that finishes at its own Stop. The file
// is closed on end of stream, which reports EC_COMPLETE as a renderer does,
// and on Stop. See FileSink.h for the rest.
//
// Create it with CoCreateInstance(CLSID_FileWriter) once RegisterFileWriter
// has run (the engine calls it as a program starts).
#pragma once

#include "platform/dshow/StockClassIds.h"  // CLSID_FileWriter

namespace win {

// Enters the File writer in the filter registry table, once; later calls do
// nothing. Any thread.
void RegisterFileWriter();

}  // namespace win
