#pragma once
#include "mitkTimeGeometry.h"
