// Everything the graph engine's core declares: types, identifiers, codes,
// interfaces, and the building blocks of filters (samples and allocators,
// clocks, events, the base filter and pins, sources, transforms, renderers).
#pragma once

#include "platform/dshow/Allocator.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Clock.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/Event.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/Interfaces_Graph.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/RendererFilter.h"
#include "platform/dshow/SourceFilter.h"
#include "platform/dshow/TransformFilter.h"
#include "platform/dshow/Uuids.h"
#include "platform/win32/WinRecords.h"
