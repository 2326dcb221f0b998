// The DirectShow object layer's wrapper classes and utility routines: the
// unit's declarations are reached through this header, which gathers the
// files the unit is split into.
#pragma once

#include "graph/PHClasses6_Crossbar.h"
#include "graph/PHClasses6_GraphUtils.h"
#include "graph/PHClasses6_MediaTypes.h"
#include "graph/PHClasses6_SampleGrabbers.h"
#include "graph/PHClasses6_StockWrappers.h"
#include "graph/PHClasses6_SysDevEnum.h"
#include "graph/PHClasses6_WideStrings.h"
#include "graph/PHClasses6_Wrappers.h"
