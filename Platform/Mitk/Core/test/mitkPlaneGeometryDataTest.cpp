#include <gtest/gtest.h>

#include "mitkGeometry3D.h"
#include "mitkPlaneGeometryData.h"
#include "mitkTestSupport.h"

TEST(PlaneGeometryData, HoldsItsPlaneAsItsGeometry)
{
  auto data = mitk::PlaneGeometryData::New();
  EXPECT_STREQ("PlaneGeometryData", data->GetNameOfClass());
  ASSERT_TRUE(data->GetPlaneGeometry()); // a default plane from the start

  auto reference = mitk::Geometry3D::New();
  mitk::BoundsArrayType bounds;
  for (unsigned int i = 0; i < 6; ++i)
    bounds[i] = i % 2 ? 4.0 + i / 2 : 0.0;
  reference->SetBounds(bounds);
  reference->SetImageGeometry(true);
  auto plane = mitk::PlaneGeometry::New();
  plane->InitializeStandardPlane(reference, mitk::AnatomicalPlane::Axial, 2);
  data->SetPlaneGeometry(plane);
  EXPECT_EQ(plane.GetPointer(), data->GetPlaneGeometry());
  EXPECT_EQ(plane.GetPointer(), data->GetGeometry(0));

  // A copy has a plane of its own at the same place.
  auto copy = data->Clone();
  ASSERT_TRUE(copy->GetPlaneGeometry());
  EXPECT_NE(plane.GetPointer(), copy->GetPlaneGeometry());
  EXPECT_EQ(plane->GetOrigin(), copy->GetPlaneGeometry()->GetOrigin());
  plane->SetOrigin(mitk::test::P(7, 8, 9));
  EXPECT_NE(plane->GetOrigin(), copy->GetPlaneGeometry()->GetOrigin());

  // Another kind of geometry given through the base is no plane.
  data->SetGeometry(reference);
  EXPECT_FALSE(data->GetPlaneGeometry());
}
