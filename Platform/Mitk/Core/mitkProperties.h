/*
 * Declares the bool, int, unsigned int, float and double property classes through the generic
 * property declaration macro, leaving its third argument empty each time.
 */
#pragma once
// The scalar node properties.

#include "mitkGenericProperty.h"

namespace mitk
{
  mitkDeclareGenericProperty(BoolProperty, bool, )
  mitkDeclareGenericProperty(IntProperty, int, )
  mitkDeclareGenericProperty(UIntProperty, unsigned int, )
  mitkDeclareGenericProperty(FloatProperty, float, )
  mitkDeclareGenericProperty(DoubleProperty, double, )
} // namespace mitk
