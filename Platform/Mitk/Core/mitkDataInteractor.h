#pragma once
#include "mitkMapper.h"
