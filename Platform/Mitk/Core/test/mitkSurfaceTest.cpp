/*
 * Tests mitk::Surface as a holder of one vtkPolyData per time step. Each step's geometry takes its
 * bounds from the poly data set on it, steps are added on demand and each keeps its own geometry,
 * and the surface counts as empty only when no step has points. Clone copies the poly data deeply,
 * and GetMTime rises with changes to either the geometry or the poly data. MakeBox builds
 * axis-aligned box meshes with known bounds, which ExpectBounds compares to within 1e-12.
 */
#include <gtest/gtest.h>

#include "mitkSurface.h"

#include <vtkCubeSource.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace
{
  // A box mesh over [x0, x1] x [y0, y1] x [z0, z1].
  vtkSmartPointer<vtkPolyData> MakeBox(double x0, double x1, double y0, double y1, double z0, double z1)
  {
    auto source = vtkSmartPointer<vtkCubeSource>::New();
    source->SetBounds(x0, x1, y0, y1, z0, z1);
    source->Update();
    return source->GetOutput();
  }

  void ExpectBounds(const mitk::BoundsArrayType &actual, const double (&expected)[6])
  {
    for (unsigned int i = 0; i < 6; ++i)
      EXPECT_NEAR(actual[i], expected[i], 1e-12) << "bound " << i;
  }
} // namespace

TEST(SurfaceTest, GeometryFollowsThePolyData)
{
  auto surface = mitk::Surface::New();
  // A new surface has no poly data in its single time step.
  EXPECT_EQ(surface->GetVtkPolyData(), nullptr);

  // a geometry moved beforehand is reset: world coordinates are the poly data's coordinates
  mitk::Vector3D shift;
  mitk::FillVector3D(shift, 7.0, 7.0, 7.0);
  // The geometry is moved before any poly data is set; SetVtkPolyData is expected to undo this.
  surface->GetGeometry()->Translate(shift);

  auto box = MakeBox(1.0, 3.0, -2.0, 0.0, 5.0, 9.0);
  surface->SetVtkPolyData(box);
  // The pointers are compared, so edits made later to box would show through the surface.
  EXPECT_EQ(surface->GetVtkPolyData(), box.GetPointer()) << "the surface keeps the object, not a copy";

  const mitk::BaseGeometry *geometry = surface->GetGeometry();
  const double expected[6] = {1.0, 3.0, -2.0, 0.0, 5.0, 9.0};
  ExpectBounds(geometry->GetBounds(), expected);
  // Bounds and world bounds can agree only because origin is 0 and spacing 1, as checked below.
  ExpectBounds(geometry->GetBoundsInWorld(), expected);
  EXPECT_FALSE(geometry->GetImageGeometry());
  for (unsigned int i = 0; i < 3; ++i)
  {
    EXPECT_DOUBLE_EQ(geometry->GetOrigin()[i], 0.0);
    EXPECT_DOUBLE_EQ(geometry->GetSpacing()[i], 1.0);
  }

  // a new poly data replaces the bounds
  surface->SetVtkPolyData(MakeBox(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0));
  const double unit[6] = {-1.0, 1.0, -1.0, 1.0, -1.0, 1.0};
  ExpectBounds(surface->GetGeometry()->GetBoundsInWorld(), unit);
}

TEST(SurfaceTest, TimeStepsExpandAndKeepTheirOwnGeometry)
{
  auto surface = mitk::Surface::New();
  // A new surface already has one time step, even without poly data.
  EXPECT_EQ(surface->GetTimeSteps(), 1u);

  auto first = MakeBox(0.0, 1.0, 0.0, 1.0, 0.0, 1.0);
  auto third = MakeBox(10.0, 12.0, 20.0, 24.0, 30.0, 38.0);
  surface->SetVtkPolyData(first, 0);
  // Setting step 2 grows the surface to three steps; step 1, between them, gets no poly data.
  surface->SetVtkPolyData(third, 2);

  ASSERT_EQ(surface->GetTimeSteps(), 3u);
  EXPECT_EQ(surface->GetVtkPolyData(0), first.GetPointer());
  EXPECT_EQ(surface->GetVtkPolyData(1), nullptr);
  EXPECT_EQ(surface->GetVtkPolyData(2), third.GetPointer());
  EXPECT_EQ(surface->GetVtkPolyData(3), nullptr) << "beyond the last step";
  EXPECT_TRUE(surface->IsEmptyTimeStep(1));
  EXPECT_FALSE(surface->IsEmptyTimeStep(2));

  const double firstBounds[6] = {0.0, 1.0, 0.0, 1.0, 0.0, 1.0};
  const double thirdBounds[6] = {10.0, 12.0, 20.0, 24.0, 30.0, 38.0};
  ExpectBounds(surface->GetGeometry(0)->GetBoundsInWorld(), firstBounds);
  ExpectBounds(surface->GetGeometry(2)->GetBoundsInWorld(), thirdBounds);
  // Separate geometry objects per step, so each step's bounds are its own.
  EXPECT_NE(surface->GetGeometry(0), surface->GetGeometry(2));

  // expanding directly adds empty steps
  surface->Expand(5);
  EXPECT_EQ(surface->GetTimeSteps(), 5u);
  EXPECT_EQ(surface->GetVtkPolyData(4), nullptr);
}

TEST(SurfaceTest, EmptyWhenNoStepHasPoints)
{
  auto surface = mitk::Surface::New();
  EXPECT_TRUE(surface->IsEmpty()) << "no poly data at all";

  // A poly data object with no points still counts as empty.
  surface->SetVtkPolyData(vtkSmartPointer<vtkPolyData>::New());
  EXPECT_TRUE(surface->IsEmpty()) << "poly data without points";
  EXPECT_TRUE(surface->IsEmptyTimeStep(0));

  // Setting step 1 makes two steps; one step with points makes the whole surface non-empty while
  // step 0 stays empty.
  surface->SetVtkPolyData(MakeBox(0.0, 1.0, 0.0, 1.0, 0.0, 1.0), 1);
  EXPECT_FALSE(surface->IsEmpty()) << "a later step has points";
  EXPECT_TRUE(surface->IsEmptyTimeStep(0));

  // the empty step's geometry is a well-defined empty box, not VTK's uninitialised bounds
  const double none[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  ExpectBounds(surface->GetGeometry(0)->GetBounds(), none);
}

TEST(SurfaceTest, CloneCopiesThePolyDataDeeply)
{
  auto surface = mitk::Surface::New();
  auto box = MakeBox(1.0, 2.0, 3.0, 4.0, 5.0, 6.0);
  surface->SetVtkPolyData(box, 1);

  // The clone keeps both time steps, including the empty step 0.
  mitk::Surface::Pointer clone = surface->Clone();
  ASSERT_TRUE(clone.IsNotNull());
  ASSERT_EQ(clone->GetTimeSteps(), 2u);
  EXPECT_EQ(clone->GetVtkPolyData(0), nullptr);
  vtkPolyData *copy = clone->GetVtkPolyData(1);
  ASSERT_NE(copy, nullptr);
  // A different object with the same point and polygon counts: a copy rather than a shared
  // pointer.
  EXPECT_NE(copy, box.GetPointer());
  ASSERT_EQ(copy->GetNumberOfPoints(), box->GetNumberOfPoints());
  EXPECT_EQ(copy->GetNumberOfPolys(), box->GetNumberOfPolys());
  EXPECT_NE(clone->GetGeometry(1), surface->GetGeometry(1));
  const double bounds[6] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
  ExpectBounds(clone->GetGeometry(1)->GetBoundsInWorld(), bounds);

  // changing the original's points leaves the clone alone
  const double before = copy->GetPoint(0)[0];
  double moved[3];
  box->GetPoint(0, moved);
  moved[0] += 100.0;
  box->GetPoints()->SetPoint(0, moved);
  box->Modified();
  EXPECT_DOUBLE_EQ(copy->GetPoint(0)[0], before);
}

TEST(SurfaceTest, ModifiedTimeCoversGeometryAndPolyData)
{
  auto surface = mitk::Surface::New();
  auto box = MakeBox(0.0, 1.0, 0.0, 1.0, 0.0, 1.0);
  surface->SetVtkPolyData(box);

  // GetMTime is read twice with nothing in between and must not change on its own.
  const auto initial = surface->GetMTime();
  EXPECT_EQ(surface->GetMTime(), initial) << "stable while nothing changes";

  mitk::Vector3D shift;
  mitk::FillVector3D(shift, 1.0, 0.0, 0.0);
  // Translate modifies the geometry, which must raise the surface's modified time.
  surface->GetGeometry()->Translate(shift);
  const auto afterMove = surface->GetMTime();
  EXPECT_GT(afterMove, initial) << "moving the geometry";

  // a change made to the poly data itself counts too
  double p[3];
  box->GetPoint(0, p);
  p[2] -= 1.0;
  box->GetPoints()->SetPoint(0, p);
  // Only the points object is marked modified, not the poly data or the surface, so the surface's
  // time must take in its poly data's parts.
  box->GetPoints()->Modified();
  const auto afterEdit = surface->GetMTime();
  EXPECT_GT(afterEdit, afterMove) << "editing the poly data";
  // Reading again without changes gives the same time.
  EXPECT_EQ(surface->GetMTime(), afterEdit);
}
