#pragma once
// Small helpers shared by the core's tests.

#include "mitkBaseData.h"
#include "mitkGeometry3D.h"
#include "mitkTypes.h"

#include <itkEventObject.h>

namespace mitk
{
  namespace test
  {
    // The simplest data object a node can hold.
    class TestData : public BaseData
    {
    public:
      mitkClassMacro(TestData, BaseData);
      itkFactorylessNewMacro(Self);
      mitkCloneMacro(Self);

    protected:
      TestData() = default;
      TestData(const TestData &other) = default;
    };

    // Counts the modified events of an object while it lives.
    class ModifiedCounter
    {
    public:
      explicit ModifiedCounter(itk::Object *object) : m_Object(object)
      {
        m_Tag = object->AddObserver(itk::ModifiedEvent(), [this](const itk::EventObject &) { ++m_Count; });
      }
      ~ModifiedCounter() { m_Object->RemoveObserver(m_Tag); }
      ModifiedCounter(const ModifiedCounter &) = delete;
      ModifiedCounter &operator=(const ModifiedCounter &) = delete;

      int Count() const { return m_Count; }

    private:
      itk::Object::Pointer m_Object;
      unsigned long m_Tag = 0;
      int m_Count = 0;
    };

    inline Point3D P(double x, double y, double z)
    {
      Point3D p;
      FillVector3D(p, x, y, z);
      return p;
    }

    inline Vector3D V(double x, double y, double z)
    {
      Vector3D v;
      FillVector3D(v, x, y, z);
      return v;
    }

    // The box [x0, x1] x [y0, y1] x [z0, z1] in world coordinates.
    inline BaseGeometry::Pointer Box(double x0, double x1, double y0, double y1, double z0, double z1)
    {
      auto geometry = Geometry3D::New();
      const ScalarType values[6] = {x0, x1, y0, y1, z0, z1};
      geometry->SetBounds(BoundsArrayType(values));
      return geometry.GetPointer();
    }
  } // namespace test
} // namespace mitk
