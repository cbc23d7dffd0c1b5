/*
 * Holds a LookupTable by smart pointer and shares it with anything else that holds it.
 */
#include "mitkLookupTableProperty.h"

namespace mitk
{
  void LookupTableProperty::SetLookupTable(LookupTable *table)
  {
    if (m_LookupTable.GetPointer() != table)
    {
      m_LookupTable = table;
      Modified();
    }
  }

  std::string LookupTableProperty::GetValueAsString() const
  {
    // Says only whether a table is set, not what it contains.
    return m_LookupTable.IsNull() ? "no lookup table" : "lookup table";
  }

  bool LookupTableProperty::IsEqual(const BaseProperty &property) const
  {
    const auto &other = static_cast<const Self &>(property);
    // Two nulls or the same table count as equal and one null does not, while two different tables
    // are compared by contents.
    if (m_LookupTable == other.m_LookupTable)
      return true;
    if (m_LookupTable.IsNull() || other.m_LookupTable.IsNull())
      return false;
    return *m_LookupTable == *other.m_LookupTable;
  }

  bool LookupTableProperty::Assign(const BaseProperty &property)
  {
    // Shares the other property's table instead of copying it.
    m_LookupTable = static_cast<const Self &>(property).m_LookupTable;
    return true;
  }
} // namespace mitk
