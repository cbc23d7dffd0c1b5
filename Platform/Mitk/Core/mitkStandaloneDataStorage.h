#pragma once
#include "mitkDataStorage.h"
