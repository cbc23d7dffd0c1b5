/*
 * Wraps a shared vtkLookupTable and compares two tables by their entries rather than by identity.
 */
#include "mitkLookupTable.h"

#include <vtkLookupTable.h>

namespace mitk
{
  LookupTable::LookupTable() : m_LookupTable(vtkSmartPointer<vtkLookupTable>::New())
  {
    // A new table covers 0 to 255, and Build fills in its default colours.
    m_LookupTable->SetRange(0, 255);
    m_LookupTable->Build();
  }

  LookupTable::~LookupTable() = default;

  vtkLookupTable *LookupTable::GetVtkLookupTable() const { return m_LookupTable; }

  void LookupTable::SetVtkLookupTable(vtkLookupTable *table)
  {
    // Null and the table already held are ignored. Otherwise the wrapper shares the given table
    // instead of copying it.
    if (table && table != m_LookupTable.GetPointer())
    {
      m_LookupTable = table;
      Modified();
    }
  }

  bool LookupTable::operator==(const LookupTable &other) const
  {
    // The same table is equal at once. Otherwise the count, the range and every RGBA entry must
    // match exactly.
    if (m_LookupTable == other.m_LookupTable)
      return true;
    vtkLookupTable *a = m_LookupTable;
    vtkLookupTable *b = other.m_LookupTable;
    if (a->GetNumberOfTableValues() != b->GetNumberOfTableValues())
      return false;
    if (a->GetRange()[0] != b->GetRange()[0] || a->GetRange()[1] != b->GetRange()[1])
      return false;
    for (vtkIdType i = 0; i < a->GetNumberOfTableValues(); ++i)
    {
      double ca[4], cb[4];
      a->GetTableValue(i, ca);
      b->GetTableValue(i, cb);
      for (int k = 0; k < 4; ++k)
        if (ca[k] != cb[k])
          return false;
    }
    return true;
  }
} // namespace mitk
