/*
 * Implements the value operations of SmartPointerProperty: setting, printing, comparing and
 * assigning the held object pointer. Comparison and assignment go by the pointer, never by the
 * object's contents.
 */
#include "mitkSmartPointerProperty.h"

#include <sstream>

namespace mitk
{
  void SmartPointerProperty::SetSmartPointer(itk::Object *object)
  {
    // Setting the object already held leaves the modification time alone.
    if (m_SmartPointer.GetPointer() != object)
    {
      m_SmartPointer = object;
      Modified();
    }
  }

  std::string SmartPointerProperty::GetValueAsString() const
  {
    if (m_SmartPointer.IsNull())
      return "nullptr";
    std::ostringstream out;
    out << m_SmartPointer->GetNameOfClass() << " " << static_cast<const void *>(m_SmartPointer.GetPointer());
    return out.str();
  }

  bool SmartPointerProperty::IsEqual(const BaseProperty &property) const
  {
    // Casts without checking, so the argument must be a SmartPointerProperty; two properties that
    // both hold null are equal.
    return m_SmartPointer == static_cast<const Self &>(property).m_SmartPointer;
  }

  bool SmartPointerProperty::Assign(const BaseProperty &property)
  {
    m_SmartPointer = static_cast<const Self &>(property).m_SmartPointer;
    return true;
  }
} // namespace mitk
