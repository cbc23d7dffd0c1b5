#pragma once
#include "mitkTypes.h"
