/*
 * Expands the generic property definition macro for the bool, int, unsigned int, float and double
 * properties, each with false or zero as its last argument.
 */
#include "mitkProperties.h"

#include <nlohmann/json.hpp>

namespace mitk
{
  mitkDefineGenericProperty(BoolProperty, bool, false)
  mitkDefineGenericProperty(IntProperty, int, 0)
  mitkDefineGenericProperty(UIntProperty, unsigned int, 0)
  mitkDefineGenericProperty(FloatProperty, float, 0.0f)
  mitkDefineGenericProperty(DoubleProperty, double, 0.0)
} // namespace mitk
