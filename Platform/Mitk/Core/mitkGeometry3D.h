#pragma once
#include "mitkBaseGeometry.h"
