#pragma once
// A storage header that reaches up into the engine: the layer check must refuse it.
#include "engine/CopyRawData.h"
#include "platform/File.h"
