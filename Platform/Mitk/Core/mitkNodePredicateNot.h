#pragma once
#include "mitkNodePredicates.h"
