#include "berryQtViewPart.h"
