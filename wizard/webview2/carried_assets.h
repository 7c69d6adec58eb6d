#pragma once
// The page and its images as linked into the exe (read-only data; see CMakeLists.txt).
#include "wizard/assets.h"

const CarriedAssets& carried_assets();
