#pragma once
// The general utility routines of the storage core, in one include.
#include "storage/DriveList.h"
#include "storage/KivError.h"
#include "storage/FileTimes.h"
#include "storage/Formatting.h"
#include "storage/Geometry.h"
#include "storage/Locations.h"
#include "storage/PathNames.h"
#include "storage/Version.h"
