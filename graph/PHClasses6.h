// The DirectShow object layer's wrapper classes and utility routines: the
// unit's declarations are reached through this header, which gathers the
// files the unit is split into.
#pragma once

#include "graph/PHClasses6_AVIEncoders.h"
#include "graph/PHClasses6_AudioEffectsHost.h"
#include "graph/PHClasses6_AudioEncoders.h"
#include "graph/PHClasses6_Bitmaps.h"
#include "graph/PHClasses6_CaptureSource.h"
#include "graph/PHClasses6_Crossbar.h"
#include "graph/PHClasses6_CustomEncoders.h"
#include "graph/PHClasses6_DeviceProfiles.h"
#include "graph/PHClasses6_FFMPEGEncoder.h"
#include "graph/PHClasses6_GraphUtils.h"
#include "graph/PHClasses6_MakerWrappers.h"
#include "graph/PHClasses6_MediaTypes.h"
#include "graph/PHClasses6_NetworkSource.h"
#include "graph/PHClasses6_PIP.h"
#include "graph/PHClasses6_SampleGrabbers.h"
#include "graph/PHClasses6_Screen.h"
#include "graph/PHClasses6_StockWrappers.h"
#include "graph/PHClasses6_SysDevEnum.h"
#include "graph/PHClasses6_VUMeter.h"
#include "graph/PHClasses6_WMProfiles.h"
#include "graph/PHClasses6_WMWriter.h"
#include "graph/PHClasses6_WideStrings.h"
#include "graph/PHClasses6_Wrappers.h"
