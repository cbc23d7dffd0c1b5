#pragma once
// A colour lookup table over vtkLookupTable.

#include "mitkCommon.h"

#include <vtkSmartPointer.h>

class vtkLookupTable;

namespace mitk
{
  class LookupTable : public itk::Object
  {
  public:
    mitkClassMacroItkParent(LookupTable, itk::Object);
    itkFactorylessNewMacro(Self);

    vtkLookupTable *GetVtkLookupTable() const;
    void SetVtkLookupTable(vtkLookupTable *table);

    // Same table colours, range and size.
    bool operator==(const LookupTable &other) const;
    bool operator!=(const LookupTable &other) const { return !(*this == other); }

  protected:
    LookupTable();
    ~LookupTable() override;

  private:
    vtkSmartPointer<vtkLookupTable> m_LookupTable;
  };

  class LookupTableProperty;
} // namespace mitk
