// Everything the COM stand-in declares.
#pragma once

#include "platform/com/BStr.h"
#include "platform/com/ComApi.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"
