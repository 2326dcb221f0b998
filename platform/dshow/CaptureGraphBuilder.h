// The capture graph builder (CLSID_CaptureGraphBuilder2): finds pins and
// interfaces of capture graphs and builds their streams on a filter graph.
//
// Applications make it through CoCreateInstance(CLSID_CaptureGraphBuilder2)
// once the engine's classes are registered (EngineRegistration.h).
//
// - SetFiltergraph gives it the graph to build on (once); without one, the
//   first method that needs a graph makes a filter graph manager.
// - FindPin picks the num-th pin (counted from 0) of a direction, and
//   optionally of a pin category (read through the pin's IKsPropertySet,
//   AMPROPSETID_Pin / AMPROPERTY_PIN_CATEGORY), of a major type (the
//   connection's, else one the pin offers) and unconnected. pSource may be
//   a pin, which is then the only candidate.
// - FindInterface asks the filter, then, with a pin category, the filter's
//   output pin of that category and everything downstream of it; without
//   one, the filter's pins, then everything downstream and everything
//   upstream along the connections (LOOK_DOWNSTREAM_ONLY and
//   LOOK_UPSTREAM_ONLY keep to one side). E_NOINTERFACE when nothing has it.
// - RenderStream starts from pSource's free output pin of the category and
//   type (a pin given as pSource is used itself; with neither category nor
//   type every free output is tried until one reaches the sink), passes
//   through pfCompressor when given, and ends in pfRenderer, or in a
//   renderer of the graph's choosing (IGraphBuilder::Render) when that is
//   null. Connections are made by intelligent connect. Asked for
//   PIN_CATEGORY_PREVIEW on a filter that has only a capture pin, it puts a
//   Smart Tee (CLSID_SmartTee) after the capture pin and renders the tee's
//   preview output, answering VFW_S_NOPREVIEWPIN; without a Smart Tee in
//   the filter registry table that fails with REGDB_E_CLASSNOTREG. Once a
//   capture pin feeds a Smart Tee, PIN_CATEGORY_CAPTURE and
//   PIN_CATEGORY_PREVIEW start from the tee's capture and preview outputs.
// - SetOutputFileName(MEDIASUBTYPE_Avi, ...) adds the AVI multiplexer
//   (CLSID_AviDest) and the File Writer (CLSID_FileWriter, named after the
//   file) joined together, the writer told the file name through
//   IFileSinkFilter; any other pType is taken as the class of a multiplexer,
//   which gets a File Writer unless it writes files itself
//   (IFileSinkFilter). A class not in the table fails with
//   REGDB_E_CLASSNOTREG, leaving the graph as it was.
// - ControlStream, AllocCapFile and CopyCaptureFile answer E_NOTIMPL.
//
// Thread contract: any thread may call any method; the builder guards only
// its graph reference, and building is serialised by the graph itself.
#pragma once

#include "platform/com/Unknown.h"

namespace win {

// Makes a new capture graph builder; the factory of CLSID_CaptureGraphBuilder2.
HRESULT CreateCaptureGraphBuilder(ComPtr<IUnknown>& object);

}  // namespace win
