// Default mappers of nodes, the 2D cut of surfaces and selection objects by the slice planes, the
// 3D surface actor and its placement, the image planes of the 3D view and the mappers' default
// properties. No OpenGL: the drawn VTK data is checked, not pixels.

#include <gtest/gtest.h>

#include "mitkBaseRenderer.h"
#include "mitkColorProperty.h"
#include "mitkCuboid.h"
#include "mitkDataNode.h"
#include "mitkDefaultMappers.h"
#include "mitkEllipsoid.h"
#include "mitkGeometry3D.h"
#include "mitkImage.h"
#include "mitkImageVtkMapper2D.h"
#include "mitkImageVtkMapper3D.h"
#include "mitkLevelWindow.h"
#include "mitkProperties.h"
#include "mitkStandaloneDataStorage.h"
#include "mitkSurface.h"
#include "mitkSurfaceVtkMapper2D.h"
#include "mitkSurfaceVtkMapper3D.h"
#include "mitkTestSupport.h"

#include <vtkActor.h>
#include <vtkImageData.h>
#include <vtkLinearTransform.h>
#include <vtkMatrix4x4.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPropAssembly.h>
#include <vtkPropCollection.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>
#include <vtkTexture.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
  using Direction = mitk::SliceNavigationController::ViewDirection;

  using mitk::test::Box;
  using mitk::test::P;
  using mitk::test::V;

  // A mapper nobody would create by default.
  class OwnMapper : public mitk::Mapper
  {
  public:
    // The class macro and the factoryless New give this mapper a class name and smart-pointer
    // creation, so ExplicitSlotsAreNeverFilled can tell an explicitly set mapper apart from any
    // default the node would make.
    mitkClassMacro(OwnMapper, mitk::Mapper);
    itkFactorylessNewMacro(Self);
  };

  // The box [-10, 10]^3: slice s of any direction lies at s - 9.5 along the view's normal axis.
  mitk::BaseGeometry::Pointer Reference() { return Box(-10, 10, -10, 10, -10, 10); }

  // Builds a 2D renderer without a render window and sets its current plane through the slice
  // navigation controller: first the input geometry, then the view direction, then the slice
  // index, which counts along that direction's normal. With Reference(), axial slice 10 is the
  // plane z = 0.5.
  mitk::BaseRenderer::Pointer Renderer2D(const char *name, const mitk::BaseGeometry *reference, Direction direction,
                                         unsigned int slice)
  {
    auto renderer = mitk::BaseRenderer::New(name, nullptr, mitk::Standard2D);
    renderer->GetSliceNavigationController()->SetInputWorldGeometry3D(reference);
    renderer->GetSliceNavigationController()->SetDefaultViewDirection(direction);
    renderer->GetSliceNavigationController()->SetSlicePosition(slice);
    return renderer;
  }

  // The cuboid with centre (1, 2, 3) and half-edges (4, 5, 6): the box [-3, 5] x [-3, 7] x [-3, 9].
  mitk::Cuboid::Pointer MakeCuboid()
  {
    auto cuboid = mitk::Cuboid::New();
    cuboid->FitGeometry(Box(-3, 5, -3, 7, -3, 9));
    return cuboid;
  }

  mitk::Surface::Pointer MakeSphereSurface(double radius, int resolution)
  {
    // Update runs the source, so its output holds the points before the surface takes it. A higher
    // resolution gives more facets, which lie closer to the true sphere; the cut test's tolerances
    // depend on this.
    auto source = vtkSmartPointer<vtkSphereSource>::New();
    source->SetRadius(radius);
    source->SetThetaResolution(resolution);
    source->SetPhiResolution(resolution);
    source->Update();
    auto surface = mitk::Surface::New();
    surface->SetVtkPolyData(source->GetOutput());
    return surface;
  }

  // A 3D unsigned char image of the given size, each voxel holding value(x, y, z).
  mitk::Image::Pointer MakeImage(unsigned int nx, unsigned int ny, unsigned int nz,
                                 const std::function<unsigned char(unsigned int, unsigned int, unsigned int)> &value)
  {
    auto image = mitk::Image::New();
    const unsigned int dims[3] = {nx, ny, nz};
    image->Initialize(mitk::MakeScalarPixelType<unsigned char>(), 3, dims);
    auto *voxels = static_cast<unsigned char *>(image->GetData());
    // x runs fastest, then y, then z. For nx = 4 and ny = 3, voxel (1, 2, 1) goes to index (1 * 3
    // + 2) * 4 + 1 = 21.
    for (unsigned int z = 0; z < nz; ++z)
      for (unsigned int y = 0; y < ny; ++y)
        for (unsigned int x = 0; x < nx; ++x)
          voxels[(z * ny + y) * nx + x] = value(x, y, z);
    // Called after the raw writes through the buffer pointer, so the image counts as changed after
    // its filling.
    image->Modified();
    return image;
  }

  vtkActor *ActorOf(mitk::VtkMapper *mapper, mitk::BaseRenderer *renderer)
  {
    // SafeDownCast gives nullptr when this renderer's prop is not a vtkActor, such as an assembly.
    return vtkActor::SafeDownCast(mapper->GetVtkProp(renderer));
  }

  vtkPolyData *DrawnPolyData(mitk::VtkMapper *mapper, mitk::BaseRenderer *renderer)
  {
    vtkActor *actor = ActorOf(mapper, renderer);
    // Returns the poly data that the actor's VTK mapper draws. It gives nullptr when there is no
    // actor or its input is not poly data. The actor is taken to have a mapper.
    return actor ? vtkPolyData::SafeDownCast(actor->GetMapper()->GetInput()) : nullptr;
  }

  std::vector<mitk::Point3D> PointsOf(vtkPolyData *polydata)
  {
    std::vector<mitk::Point3D> points;
    // A null poly data ends the loop at once and gives an empty list.
    for (vtkIdType i = 0; polydata && i < polydata->GetNumberOfPoints(); ++i)
    {
      double p[3];
      polydata->GetPoint(i, p);
      points.push_back(P(p[0], p[1], p[2]));
    }
    return points;
  }

  // A node of an image in a storage, shown by the 3D renderer `<name>-3d` and by the axial 2D
  // view `<name>-axial` of `reference` at `slice`.
  struct ImagePlaneScene
  {
    // Default member initializers run before the constructor body, so the storage and the node
    // already exist when the body links them.
    mitk::StandaloneDataStorage::Pointer storage = mitk::StandaloneDataStorage::New();
    mitk::DataNode::Pointer node = mitk::DataNode::New();
    mitk::BaseRenderer::Pointer renderer3D;
    mitk::BaseRenderer::Pointer axial;

    ImagePlaneScene(const std::string &name, mitk::Image *image, const mitk::BaseGeometry *reference,
                    unsigned int slice)
    {
      node->SetData(image);
      storage->Add(node);
      // Both renderers share the scene's storage. The tests expect the 3D image mapper to show
      // planes only for 2D views of its own storage.
      renderer3D = mitk::BaseRenderer::New((name + "-3d").c_str(), nullptr, mitk::Standard3D);
      renderer3D->SetDataStorage(storage);
      // `reference` decides where the 2D view's slices lie, and it need not match the image's
      // geometry; PlaneBeyondTheImageIsTransparentThere uses a larger box.
      axial = Renderer2D((name + "-axial").c_str(), reference, Direction::Axial, slice);
      axial->SetDataStorage(storage);
    }
  };

  // The textured plane actors of an image mapper's assembly.
  std::vector<vtkActor *> PlaneActors(mitk::ImageVtkMapper3D *mapper, mitk::BaseRenderer *renderer)
  {
    std::vector<vtkActor *> actors;
    // Any prop that is not an assembly, nullptr included, gives an empty list.
    auto *assembly = vtkPropAssembly::SafeDownCast(mapper->GetVtkProp(renderer));
    if (!assembly)
      return actors;
    vtkPropCollection *parts = assembly->GetParts();
    parts->InitTraversal();
    // Parts that are not vtkActor are skipped, so only textured plane actors are counted.
    while (vtkProp *part = parts->GetNextProp())
      if (auto *actor = vtkActor::SafeDownCast(part))
        actors.push_back(actor);
    return actors;
  }
} // namespace

// ---------------------------------------------------------------------------------------------
// default mappers

TEST(DefaultMappers, NodesGetTheStandardMappersOfTheirData)
{
  // Each case pairs a factory of data with the class names expected in the 2D and 3D slots.
  struct Case
  {
    const char *what;
    std::function<mitk::BaseData::Pointer()> data;
    std::string class2D, class3D; // empty: none
  };
  // The cuboid and the ellipsoid are expected to get the same surface mappers as a plain surface.
  // The last case is data for which no default exists in either slot.
  const Case cases[] = {
    {"image", [] { return mitk::BaseData::Pointer(MakeImage(2, 2, 2, [](auto...) { return 0; })); },
     "ImageVtkMapper2D", "ImageVtkMapper3D"},
    {"surface", [] { return mitk::BaseData::Pointer(MakeSphereSurface(1.0, 8)); }, "SurfaceVtkMapper2D",
     "SurfaceVtkMapper3D"},
    {"cuboid", [] { return mitk::BaseData::Pointer(MakeCuboid()); }, "SurfaceVtkMapper2D", "SurfaceVtkMapper3D"},
    {"ellipsoid", [] { return mitk::BaseData::Pointer(mitk::Ellipsoid::New()); }, "SurfaceVtkMapper2D",
     "SurfaceVtkMapper3D"},
    {"data no library draws", [] { return mitk::BaseData::Pointer(mitk::test::TestData::New()); }, "", ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    auto node = mitk::DataNode::New();
    node->SetData(c.data());
    const std::pair<mitk::MapperSlotId, std::string> slots[] = {{mitk::Standard2D, c.class2D},
                                                                {mitk::Standard3D, c.class3D}};
    for (const auto &[slot, expected] : slots)
    {
      mitk::Mapper *mapper = node->GetMapper(slot);
      if (expected.empty())
      {
        EXPECT_EQ(mapper, nullptr);
        continue;
      }
      // ASSERT ends the test when the mapper is missing, so the checks below never read through a
      // null pointer.
      ASSERT_NE(mapper, nullptr) << "slot " << slot;
      EXPECT_EQ(mapper->GetNameOfClass(), expected);
      EXPECT_EQ(mapper->GetDataNode(), node.GetPointer());
      // Asking twice must give the same pointer: the node keeps the mapper it made instead of
      // making one per call.
      EXPECT_EQ(node->GetMapper(slot), mapper) << "made once, then kept";
    }
    // Slot 7 is neither Standard2D nor Standard3D, and no default is expected there.
    EXPECT_EQ(node->GetMapper(7), nullptr) << "no default outside the standard slots";
  }

  EXPECT_EQ(mitk::DataNode::New()->GetMapper(mitk::Standard2D), nullptr) << "no data, no mapper";
  // Creating a default for null data is expected to give nothing rather than fail.
  EXPECT_EQ(mitk::CreateDefaultMapper(nullptr, mitk::Standard2D), nullptr);
}

TEST(DefaultMappers, ExplicitSlotsAreNeverFilled)
{
  auto node = mitk::DataNode::New();
  node->SetData(MakeSphereSurface(1.0, 8));

  // cleared before anyone asked, as a peak image's node does with its 3D slot
  node->SetMapper(mitk::Standard3D, nullptr);
  // A slot cleared before its first query is expected to stay empty instead of being filled with a
  // default.
  EXPECT_EQ(node->GetMapper(mitk::Standard3D), nullptr);

  // an explicit mapper stays, also over a default made before
  mitk::Mapper *made = node->GetMapper(mitk::Standard2D);
  // A default 2D mapper exists now, so the explicit one below has to replace it.
  ASSERT_NE(made, nullptr);
  auto own = OwnMapper::New();
  node->SetMapper(mitk::Standard2D, own);
  EXPECT_EQ(node->GetMapper(mitk::Standard2D), own.GetPointer());
  // Setting a mapper explicitly also links it back to the node.
  EXPECT_EQ(own->GetDataNode(), node.GetPointer());

  // new data of another type keeps both choices
  node->SetData(MakeImage(2, 2, 2, [](auto...) { return 0; }));
  // The image data would get other defaults, yet the explicit mapper and the cleared 3D slot both
  // stay as they were.
  EXPECT_EQ(node->GetMapper(mitk::Standard2D), own.GetPointer());
  EXPECT_EQ(node->GetMapper(mitk::Standard3D), nullptr);

  // cleared after a default was made: stays empty
  auto other = mitk::DataNode::New();
  other->SetData(MakeCuboid());
  // Here the default is made first, and the clearing comes after it.
  ASSERT_NE(other->GetMapper(mitk::Standard3D), nullptr);
  other->SetMapper(mitk::Standard3D, nullptr);
  EXPECT_EQ(other->GetMapper(mitk::Standard3D), nullptr);
}

TEST(DefaultMappers, DefaultsFollowTheDataType)
{
  auto node = mitk::DataNode::New();
  EXPECT_EQ(node->GetMapper(mitk::Standard3D), nullptr);
  node->SetData(MakeSphereSurface(1.0, 8));
  // Held as a smart pointer, the mapper stays alive after the node drops it, so its link to the
  // node can still be checked later.
  mitk::Mapper::Pointer surfaceMapper = node->GetMapper(mitk::Standard3D);
  ASSERT_NE(surfaceMapper, nullptr) << "asked again once there is data";

  node->SetData(MakeSphereSurface(2.0, 8));
  // New data of the same type keeps the mapper object that already exists.
  EXPECT_EQ(node->GetMapper(mitk::Standard3D), surfaceMapper.GetPointer()) << "same type: kept";

  // Data of another type replaces the surface default with an image mapper.
  node->SetData(MakeImage(2, 2, 2, [](auto...) { return 0; }));
  mitk::Mapper *imageMapper = node->GetMapper(mitk::Standard3D);
  ASSERT_NE(imageMapper, nullptr);
  EXPECT_STREQ(imageMapper->GetNameOfClass(), "ImageVtkMapper3D");
  EXPECT_EQ(surfaceMapper->GetDataNode(), nullptr) << "the dropped mapper lets go of the node";

  node->SetData(nullptr);
  // With no data, no default is offered.
  EXPECT_EQ(node->GetMapper(mitk::Standard3D), nullptr);
}

TEST(DefaultMappers, CreationAddsTheMappersDefaultPropertiesWithoutOverwriting)
{
  auto node = mitk::DataNode::New();
  node->SetData(MakeCuboid());
  // Colour and line width are set before any mapper is made; making the mappers must leave them
  // unchanged.
  node->SetColor(1.0f, 0.0f, 0.0f);
  node->SetFloatProperty("line width", 3.0f);
  ASSERT_NE(node->GetMapper(mitk::Standard2D), nullptr);
  ASSERT_NE(node->GetMapper(mitk::Standard3D), nullptr);

  float rgb[3] = {0, 0, 0};
  ASSERT_TRUE(node->GetColor(rgb));
  EXPECT_EQ(rgb[0], 1.0f);
  EXPECT_EQ(rgb[1], 0.0f);
  float width = 0.0f;
  ASSERT_TRUE(node->GetFloatProperty("line width", width));
  EXPECT_EQ(width, 3.0f);
  float opacity = 0.0f;
  // Opacity, scalar visibility and visibility were never set. The test expects mapper creation to
  // add them as 1, false and true.
  EXPECT_TRUE(node->GetOpacity(opacity));
  EXPECT_EQ(opacity, 1.0f);
  bool scalars = true;
  EXPECT_TRUE(node->GetBoolProperty("scalar visibility", scalars));
  EXPECT_FALSE(scalars);
  EXPECT_TRUE(node->IsVisible());
}

TEST(DefaultMappers, RenderersDrawNodesWithoutExplicitMappers)
{
  auto storage = mitk::StandaloneDataStorage::New();
  auto reference = Reference();
  auto renderer2D = Renderer2D("default-2d", reference, Direction::Axial, 10);
  auto renderer3D = mitk::BaseRenderer::New("default-3d", nullptr, mitk::Standard3D);
  renderer2D->SetDataStorage(storage);
  renderer3D->SetDataStorage(storage);

  auto node = mitk::DataNode::New();
  node->SetData(MakeCuboid());
  storage->Add(node);
  // After PrepareRender the test expects the nodes in the storage to have default mappers, with
  // their props in each VTK renderer.
  renderer2D->PrepareRender();
  renderer3D->PrepareRender();

  auto *mapper2D = dynamic_cast<mitk::SurfaceVtkMapper2D *>(node->GetMapper(mitk::Standard2D));
  auto *mapper3D = dynamic_cast<mitk::SurfaceVtkMapper3D *>(node->GetMapper(mitk::Standard3D));
  ASSERT_NE(mapper2D, nullptr);
  ASSERT_NE(mapper3D, nullptr);
  EXPECT_TRUE(renderer2D->GetVtkRenderer()->HasViewProp(mapper2D->GetVtkProp(renderer2D)));
  EXPECT_TRUE(renderer3D->GetVtkRenderer()->HasViewProp(mapper3D->GetVtkProp(renderer3D)));
  // Axial slice 10 is z = 0.5, inside the cuboid's z range [-3, 9], so the cut must contain lines.
  EXPECT_GT(DrawnPolyData(mapper2D, renderer2D)->GetNumberOfLines(), 0) << "the cut was made";
}

// ---------------------------------------------------------------------------------------------
// the 2D cut

TEST(SurfaceVtkMapper2D, CutLiesOnThePlaneAndOnTheSurface)
{
  auto reference = Reference();

  auto cuboid = MakeCuboid();
  auto ellipsoid = mitk::Ellipsoid::New();
  // Fitting the cuboid's geometry gives the ellipsoid the same box: centre (1, 2, 3), radii (4, 5,
  // 6).
  ellipsoid->FitGeometry(cuboid->GetGeometry()); // centre (1, 2, 3), radii (4, 5, 6)
  // A sphere of radius 5 placed by its geometry: rotated 30 degrees about x, stretched along
  // its own y, moved to (2, 1, -1); the cut must come out on the placed surface.
  auto placed = MakeSphereSurface(5.0, 96);
  {
    auto transform = mitk::AffineTransform3D::New();
    mitk::AffineTransform3D::MatrixType matrix;
    const double c = std::cos(M_PI / 6.0), s = std::sin(M_PI / 6.0);
    // Column 1, (0, 2c, 2s), is index y turned 30 degrees about x and doubled in length. Column 2,
    // (0, -s, c), is index z turned the same way. The x axis is unchanged.
    const double m[3][3] = {{1, 0, 0}, {0, 2 * c, -s}, {0, 2 * s, c}};
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k)
        matrix[r][k] = m[r][k];
    transform->SetMatrix(matrix);
    mitk::AffineTransform3D::OutputVectorType offset;
    mitk::FillVector3D(offset, 2, 1, -1);
    // The offset is where the index origin lands, and so it is the sphere's centre in world space.
    transform->SetOffset(offset);
    placed->GetGeometry()->SetIndexToWorldTransform(transform);
  }

  // how far a point is from each surface, relative to its size
  auto onUnitShape = [](const mitk::BaseData *data) {
    // Maps a world point into the data's index coordinates. There each shape has a fixed unit
    // form, whatever its placement.
    return [data](const mitk::Point3D &p) {
      mitk::Point3D u;
      data->GetGeometry()->WorldToIndex(p, u);
      return u;
    };
  };
  auto cuboidError = [unit = onUnitShape(cuboid)](const mitk::Point3D &p) {
    const mitk::Point3D u = unit(p);
    // The cuboid's index space is [-1, 1]^3, so a point on its faces has a largest coordinate
    // magnitude of 1. For example, index (1, 0.3, -0.2) gives an error of 0.
    return std::abs(std::max({std::abs(u[0]), std::abs(u[1]), std::abs(u[2])}) - 1.0);
  };
  auto ellipsoidError = [unit = onUnitShape(ellipsoid)](const mitk::Point3D &p) {
    const mitk::Point3D u = unit(p);
    return std::abs(std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) - 1.0);
  };
  auto placedError = [unit = onUnitShape(placed)](const mitk::Point3D &p) {
    const mitk::Point3D u = unit(p);
    // The poly data has radius 5 in index units, so the norm is divided by 5 before it is compared
    // with 1.
    return std::abs(std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) / 5.0 - 1.0);
  };

  struct Case
  {
    const char *what;
    mitk::Surface *surface;
    std::function<double(const mitk::Point3D &)> error;
    double tolerance; // relative; facets of a sphere lie a little inside it
    Direction direction;
    unsigned int slice; // at slice - 9.5 along the normal
    bool hits;
  };
  // Each slice s lies at s - 9.5. Sagittal 14 is x = 4.5, inside the cuboid's [-3, 5]. Axial 19 is
  // z = 9.5, above the top at 9. The ellipsoid reaches y = 2 + 5 = 7, so coronal 16 (6.5) hits and
  // 17 (7.5) misses. The matrix leaves x alone, so the placed sphere spans x = 2 ± 5 = [-3, 7]:
  // 5.5 hits and 7.5 misses.
  const Case cases[] = {
    {"cuboid, axial z = 0.5", cuboid, cuboidError, 1e-6, Direction::Axial, 10, true},
    {"cuboid, sagittal x = 4.5", cuboid, cuboidError, 1e-6, Direction::Sagittal, 14, true},
    {"cuboid, coronal y = -2.5", cuboid, cuboidError, 1e-6, Direction::Coronal, 7, true},
    {"cuboid, axial z = 9.5 misses", cuboid, cuboidError, 0, Direction::Axial, 19, false},
    {"cuboid, sagittal x = -9.5 misses", cuboid, cuboidError, 0, Direction::Sagittal, 0, false},
    {"ellipsoid, axial z = 5.5", ellipsoid, ellipsoidError, 0.01, Direction::Axial, 15, true},
    {"ellipsoid, sagittal x = 0.5", ellipsoid, ellipsoidError, 0.01, Direction::Sagittal, 10, true},
    {"ellipsoid, coronal y = 6.5", ellipsoid, ellipsoidError, 0.01, Direction::Coronal, 16, true},
    {"ellipsoid, coronal y = 7.5 misses", ellipsoid, ellipsoidError, 0, Direction::Coronal, 17, false},
    {"placed sphere, axial z = 2.5", placed, placedError, 0.002, Direction::Axial, 12, true},
    {"placed sphere, sagittal x = 5.5", placed, placedError, 0.002, Direction::Sagittal, 15, true},
    {"placed sphere, coronal y = -5.5", placed, placedError, 0.002, Direction::Coronal, 4, true},
    {"placed sphere, sagittal x = 7.5 misses", placed, placedError, 0, Direction::Sagittal, 17, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    auto renderer = Renderer2D("cut", reference, c.direction, c.slice);
    const mitk::PlaneGeometry *plane = renderer->GetCurrentWorldPlaneGeometry();
    ASSERT_NE(plane, nullptr);
    auto node = mitk::DataNode::New();
    node->SetData(c.surface);
    // Each case sets a fresh mapper explicitly, so no mapper left over from an earlier case is
    // reused.
    auto mapper = mitk::SurfaceVtkMapper2D::New();
    node->SetMapper(mitk::Standard2D, mapper);
    // Update makes the cut for this renderer's current plane.
    mapper->Update(renderer);

    vtkPolyData *cut = DrawnPolyData(mapper, renderer);
    ASSERT_NE(cut, nullptr);
    const auto points = PointsOf(cut);
    if (!c.hits)
    {
      // A miss must still give poly data, only empty; the assertion above demands that it exists.
      EXPECT_EQ(points.size(), 0u);
      EXPECT_EQ(cut->GetNumberOfLines(), 0);
      continue;
    }
    // More than three points and lines means a closed outline, not a stray fragment.
    ASSERT_GT(points.size(), 3u);
    EXPECT_GT(cut->GetNumberOfLines(), 3);
    double worst = 0.0, farthest = 0.0;
    for (const auto &p : points)
    {
      farthest = std::max(farthest, plane->DistanceFromPlane(p));
      worst = std::max(worst, c.error(p));
    }
    EXPECT_LT(farthest, 1e-5) << "off the plane"; // the poly data's points are floats
    EXPECT_LE(worst, c.tolerance) << "off the surface";

    // the cuboid's outline is whole: it spans the box along both in-plane axes
    if (c.surface == cuboid.GetPointer())
    {
      const double box[6] = {-3, 5, -3, 7, -3, 9};
      // The normal is z for axial, x for sagittal and y for coronal. Along the other two axes the
      // outline must reach the box faces; for example, the axial cut at z = 0.5 spans x [-3, 5]
      // and y [-3, 7].
      const unsigned int normalAxis = c.direction == Direction::Axial ? 2 : c.direction == Direction::Sagittal ? 0 : 1;
      for (unsigned int a = 0; a < 3; ++a)
      {
        if (a == normalAxis)
          continue;
        double lo = 1e9, hi = -1e9;
        for (const auto &p : points)
        {
          lo = std::min(lo, p[a]);
          hi = std::max(hi, p[a]);
        }
        EXPECT_NEAR(lo, box[2 * a], 1e-5) << "axis " << a;
        EXPECT_NEAR(hi, box[2 * a + 1], 1e-5) << "axis " << a;
      }
    }
  }
}

TEST(SurfaceVtkMapper2D, FollowsTheDataThePropertiesAndThePlane)
{
  auto reference = Reference();
  auto renderer = Renderer2D("follow", reference, Direction::Axial, 10); // z = 0.5
  auto cuboid = MakeCuboid();
  auto node = mitk::DataNode::New();
  node->SetData(cuboid);
  auto *mapper = dynamic_cast<mitk::SurfaceVtkMapper2D *>(node->GetMapper(mitk::Standard2D));
  ASSERT_NE(mapper, nullptr);

  // Updates the mapper, then reads the x extent of the drawn poly data, bounds 0 and 1.
  auto xRange = [&]() {
    mapper->Update(renderer);
    double bounds[6];
    DrawnPolyData(mapper, renderer)->GetBounds(bounds);
    return std::make_pair(bounds[0], bounds[1]);
  };
  EXPECT_EQ(xRange(), std::make_pair(-3.0, 5.0));

  // the selection object moves by its geometry
  cuboid->GetGeometry()->Translate(V(10, 0, 0));
  // A translation of 10 along x moves [-3, 5] to [7, 15]. The cut follows the geometry although
  // the data object stays the same.
  EXPECT_EQ(xRange(), std::make_pair(7.0, 15.0));

  // the plane moves off the object, and back
  renderer->GetSliceNavigationController()->SetSlicePosition(19);
  // Slice 19 is z = 9.5, above the cuboid's top at z = 9, so nothing is cut. Slice 11 (z = 1.5)
  // brings the outline back.
  mapper->Update(renderer);
  EXPECT_EQ(DrawnPolyData(mapper, renderer)->GetNumberOfPoints(), 0);
  renderer->GetSliceNavigationController()->SetSlicePosition(11);
  EXPECT_EQ(xRange(), std::make_pair(7.0, 15.0));

  // properties reach the actor, the renderer's own ones first
  node->SetColor(0.0f, 1.0f, 0.5f);
  node->SetOpacity(0.5f);
  node->SetFloatProperty("line width", 2.0f);
  // The value set for this renderer is expected to win over the global 2.
  node->SetFloatProperty("line width", 4.0f, renderer);
  mapper->Update(renderer);
  vtkProperty *property = ActorOf(mapper, renderer)->GetProperty();
  double rgb[3];
  property->GetColor(rgb);
  EXPECT_DOUBLE_EQ(rgb[0], 0.0);
  EXPECT_DOUBLE_EQ(rgb[1], 1.0);
  EXPECT_DOUBLE_EQ(rgb[2], 0.5);
  EXPECT_DOUBLE_EQ(property->GetOpacity(), 0.5);
  EXPECT_FLOAT_EQ(property->GetLineWidth(), 4.0f);
  EXPECT_FALSE(property->GetLighting()) << "lines in their plain colour";

  // a renderer without a plane draws nothing
  auto planeless = mitk::BaseRenderer::New("planeless", nullptr, mitk::Standard2D);
  // A renderer without input geometry has no current plane. The mapper must still give empty poly
  // data, which the next line reads without a null check.
  mapper->Update(planeless);
  EXPECT_EQ(DrawnPolyData(mapper, planeless)->GetNumberOfPoints(), 0);
}

// ---------------------------------------------------------------------------------------------
// 3D surfaces

TEST(SurfaceVtkMapper3D, ActorShowsThePolyDataWhereTheGeometryPutsIt)
{
  auto renderer = mitk::BaseRenderer::New("surface-3d", nullptr, mitk::Standard3D);

  // a plain surface: the actor carries the geometry's transform
  auto sphere = MakeSphereSurface(2.0, 16);
  auto node = mitk::DataNode::New();
  node->SetData(sphere);
  auto *mapper = dynamic_cast<mitk::SurfaceVtkMapper3D *>(node->GetMapper(mitk::Standard3D));
  ASSERT_NE(mapper, nullptr);
  mapper->Update(renderer);
  vtkActor *actor = ActorOf(mapper, renderer);
  // The actor draws the surface's own poly data object, not a copy placed in world space.
  EXPECT_EQ(actor->GetMapper()->GetInput(), sphere->GetVtkPolyData());
  const double *centre = actor->GetCenter();
  EXPECT_NEAR(centre[0], 0.0, 1e-9);

  // Only the geometry's origin changes. After Update the actor's centre moves from 0 to (7, -2,
  // 3), so the actor carries the placement while the drawn points stay as they are.
  sphere->GetGeometry()->SetOrigin(P(7, -2, 3));
  mapper->Update(renderer);
  centre = actor->GetCenter();
  EXPECT_NEAR(centre[0], 7.0, 1e-9);
  EXPECT_NEAR(centre[1], -2.0, 1e-9);
  EXPECT_NEAR(centre[2], 3.0, 1e-9);

  // a selection object: its poly data is already placed, so it is not moved twice
  auto cuboid = MakeCuboid();
  auto boxNode = mitk::DataNode::New();
  boxNode->SetData(cuboid);
  auto *boxMapper = dynamic_cast<mitk::SurfaceVtkMapper3D *>(boxNode->GetMapper(mitk::Standard3D));
  ASSERT_NE(boxMapper, nullptr);
  // A translation of 20 along z moves the box from z [-3, 9] to [17, 29]. If the actor also
  // applied the geometry, the bounds would shift by 40, to [37, 49].
  cuboid->GetGeometry()->Translate(V(0, 0, 20));
  boxMapper->Update(renderer);
  double bounds[6];
  ActorOf(boxMapper, renderer)->GetBounds(bounds);
  const double expected[6] = {-3, 5, -3, 7, 17, 29};
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(bounds[i], expected[i], 1e-9) << i;

  // colour, opacity and scalars
  node->SetColor(0.25f, 0.5f, 1.0f);
  node->SetOpacity(0.75f);
  mapper->Update(renderer);
  double rgb[3];
  actor->GetProperty()->GetColor(rgb);
  EXPECT_DOUBLE_EQ(rgb[0], 0.25);
  EXPECT_DOUBLE_EQ(rgb[2], 1.0);
  EXPECT_DOUBLE_EQ(actor->GetProperty()->GetOpacity(), 0.75);
  // 3D surfaces are lit, unlike the 2D lines. Scalar colouring stays off until the node's "scalar
  // visibility" is set.
  EXPECT_TRUE(actor->GetProperty()->GetLighting());
  EXPECT_FALSE(actor->GetMapper()->GetScalarVisibility());
  node->SetBoolProperty("scalar visibility", true);
  mapper->Update(renderer);
  EXPECT_TRUE(actor->GetMapper()->GetScalarVisibility());
}

// ---------------------------------------------------------------------------------------------
// images as planes in 3D

TEST(ImageVtkMapper3D, ShowsTheSliceOfEveryTwoDimensionalViewOfItsStorage)
{
  // 4 x 3 x 2 voxels of 2 x 1 x 3 mm from (5, -3, 1); value 10 x + 40 y + 100 z
  auto value = [](unsigned int x, unsigned int y, unsigned int z) {
    // The highest value is voxel (3, 2, 1) = 30 + 80 + 100 = 210, and the lowest is 0 at (0, 0,
    // 0). This gives the range 0 .. 210 that is used when there is no level window.
    return static_cast<unsigned char>(10 * x + 40 * y + 100 * z);
  };
  auto image = MakeImage(4, 3, 2, value);
  image->GetGeometry()->SetSpacing(V(2, 1, 3));
  // Voxel centres lie at x = 5, 7, 9, 11, at y = -3, -2, -1 and at z = 1 and 4, so slice s of this
  // geometry is the plane z = 1 + 3s.
  image->GetGeometry()->SetOrigin(P(5, -3, 1));

  // Slice 1 of the image's own geometry puts the axial view at z = 4.
  ImagePlaneScene scene("image", image, image->GetGeometry(), 1);
  // The names bind by reference to the scene's members, so assigning to `axial` later releases the
  // scene's own pointer.
  auto &[storage, node, renderer3D, axial] = scene;
  // not shown: a 2D view of another storage, another 3D view
  auto elsewhere = Renderer2D("image-elsewhere", image->GetGeometry(), Direction::Sagittal, 0);
  elsewhere->SetDataStorage(mitk::StandaloneDataStorage::New());
  auto other3D = mitk::BaseRenderer::New("image-other-3d", nullptr, mitk::Standard3D);
  other3D->SetDataStorage(storage);

  auto *mapper = dynamic_cast<mitk::ImageVtkMapper3D *>(node->GetMapper(mitk::Standard3D));
  ASSERT_NE(mapper, nullptr);

  // texel (i, j) of the axial plane is voxel (i / 2, j, slice): 2 texels per 2 mm voxel
  auto checkAxial = [&](unsigned int slice, double lower, double upper) {
    auto actors = PlaneActors(mapper, renderer3D);
    ASSERT_EQ(actors.size(), 1u);
    vtkActor *actor = actors.front();
    double bounds[6];
    actor->GetBounds(bounds);
    // The plane spans the outer edges of the voxels: x from 5 - 1 to 11 + 1, y from -3.5 to -0.5,
    // flat at the slice's z.
    const double expected[6] = {4, 12, -3.5, -0.5, 1 + 3.0 * slice, 1 + 3.0 * slice};
    for (int i = 0; i < 6; ++i)
      EXPECT_NEAR(bounds[i], expected[i], 1e-9) << i;
    vtkImageData *texels = vtkImageData::SafeDownCast(actor->GetTexture()->GetInput());
    ASSERT_NE(texels, nullptr);
    int dims[3];
    texels->GetDimensions(dims);
    // Eight texels cover the 8 mm in x and three cover the 3 mm in y, a texel per millimetre.
    ASSERT_EQ(dims[0], 8);
    ASSERT_EQ(dims[1], 3);
    ASSERT_EQ(texels->GetNumberOfScalarComponents(), 4);
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 8; ++i)
      {
        // For example, texel (5, 2) on slice 1 is voxel (2, 2, 1) with value 20 + 80 + 100 = 200.
        // That gives grey 200 / 210 * 255 ≈ 242.9 over the image range, and 255 under the window
        // 100 .. 200.
        const double v = value(i / 2, j, slice);
        const double grey = std::clamp((v - lower) / (upper - lower), 0.0, 1.0) * 255.0;
        EXPECT_NEAR(texels->GetScalarComponentAsDouble(i, j, 0, 0), grey, 0.5) << i << "," << j;
        // Red equals green for a grey texel, and alpha is full across the image.
        EXPECT_EQ(texels->GetScalarComponentAsDouble(i, j, 0, 1), texels->GetScalarComponentAsDouble(i, j, 0, 0));
        EXPECT_EQ(texels->GetScalarComponentAsDouble(i, j, 0, 3), 255.0);
      }
  };

  // without a level window: the image's range (0 .. 210)
  mapper->Update(renderer3D);
  checkAxial(1, 0.0, 210.0);

  // the node's level window
  mitk::LevelWindow window;
  window.SetWindowBounds(100.0, 200.0);
  node->SetLevelWindow(window);
  mapper->Update(renderer3D);
  // Under the window 100 .. 200, values up to 100 clamp to 0 and values from 200 clamp to 255.
  checkAxial(1, 100.0, 200.0);

  // the 2D view moves to another slice
  axial->GetSliceNavigationController()->SetSlicePosition(0);
  // Slice 0 is z = 1, where values are 10 x + 40 y and at most 110. Under the window, voxel (3, 2,
  // 0) = 110 gives 25.5 and every other voxel gives 0.
  mapper->Update(renderer3D);
  checkAxial(0, 100.0, 200.0);

  // opacity
  node->SetOpacity(0.5f);
  mapper->Update(renderer3D);
  EXPECT_DOUBLE_EQ(PlaneActors(mapper, renderer3D).front()->GetProperty()->GetOpacity(), 0.5);

  // a second 2D view adds its plane; views that go take theirs along
  auto coronal = Renderer2D("image-coronal", image->GetGeometry(), Direction::Coronal, 2);
  coronal->SetDataStorage(storage);
  mapper->Update(renderer3D);
  // Coronal slice 2 of the image geometry is y = -1. It adds a second plane next to the axial one.
  EXPECT_EQ(PlaneActors(mapper, renderer3D).size(), 2u);
  // Both 2D renderers are released. On the next Update the assembly is expected to hold no planes
  // at all.
  axial = nullptr;
  coronal = nullptr;
  mapper->Update(renderer3D);
  EXPECT_EQ(PlaneActors(mapper, renderer3D).size(), 0u);
}

TEST(ImageVtkMapper3D, PlaneBeyondTheImageIsTransparentThere)
{
  // a 2D view of a larger box: where its plane leaves the image, nothing is shown
  auto image = MakeImage(2, 2, 2, [](auto...) { return 200; });
  // The box is 4 mm wide in x, while the 2 x 2 x 2 image covers only x -0.5 .. 1.5. Axial slice 0
  // is z = 0.
  ImagePlaneScene scene("beyond", image, Box(-0.5, 3.5, -0.5, 1.5, -0.5, 1.5), 0);

  auto *mapper = dynamic_cast<mitk::ImageVtkMapper3D *>(scene.node->GetMapper(mitk::Standard3D));
  ASSERT_NE(mapper, nullptr);
  mapper->Update(scene.renderer3D);
  auto actors = PlaneActors(mapper, scene.renderer3D);
  ASSERT_EQ(actors.size(), 1u);
  vtkImageData *texels = vtkImageData::SafeDownCast(actors.front()->GetTexture()->GetInput());
  int dims[3];
  texels->GetDimensions(dims);
  ASSERT_EQ(dims[0], 4);
  ASSERT_EQ(dims[1], 2);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(texels->GetScalarComponentAsDouble(i, 0, 0, 3), i < 2 ? 255.0 : 0.0) << i;
}

TEST(ImageVtkMapper3D, BinaryAndColourImagesAreColouredAsIn2D)
{
  // two voxels side by side, seen by one axial view
  struct Case
  {
    const char *what;
    bool rgb;
    bool binary;
    unsigned char first[3], second[3]; // voxel values (first channel only for scalars)
    double expected[2][4];             // RGBA of the two texels
  };
  // A binary non-zero voxel takes the node colour (1, 0.5, 0) scaled by 255. That is (255, 127.5,
  // 0), and the green value is expected as 128. A zero voxel is fully transparent.
  const Case cases[] = {
    {"binary: non-zero in the node's colour, zero transparent", false, true, {0}, {7},
     {{0, 0, 0, 0}, {255, 128, 0, 255}}},
    {"rgb: the pixels' own colours", true, false, {10, 20, 30}, {200, 100, 50},
     {{10, 20, 30, 255}, {200, 100, 50, 255}}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    auto image = mitk::Image::New();
    const unsigned int dims[3] = {2, 1, 1};
    image->Initialize(c.rgb ? mitk::MakePixelType<itk::RGBPixel<unsigned char>>()
                            : mitk::MakeScalarPixelType<unsigned char>(),
                      3, dims);
    auto *voxels = static_cast<unsigned char *>(image->GetData());
    const int channels = c.rgb ? 3 : 1;
    // Channels are interleaved per voxel, so the second voxel starts at offset `channels`; for RGB
    // its bytes are 3 .. 5.
    for (int k = 0; k < channels; ++k)
    {
      voxels[k] = c.first[k];
      voxels[channels + k] = c.second[k];
    }
    image->Modified();

    ImagePlaneScene scene("colours", image, image->GetGeometry(), 0);
    scene.node->SetBoolProperty("binary", c.binary);
    scene.node->SetColor(1.0f, 0.5f, 0.0f);
    auto mapper = mitk::ImageVtkMapper3D::New();
    // A mapper set explicitly instead of the default. SetMapper links it to the node before the
    // first Update.
    scene.node->SetMapper(mitk::Standard3D, mapper);
    mapper->Update(scene.renderer3D);

    auto actors = PlaneActors(mapper, scene.renderer3D);
    ASSERT_EQ(actors.size(), 1u);
    vtkImageData *texels = vtkImageData::SafeDownCast(actors.front()->GetTexture()->GetInput());
    int size[3];
    texels->GetDimensions(size);
    ASSERT_EQ(size[0], 2);
    ASSERT_EQ(size[1], 1);
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(texels->GetScalarComponentAsDouble(i, 0, 0, k), c.expected[i][k]) << i << ", " << k;
  }
}

// ---------------------------------------------------------------------------------------------
// default properties

TEST(SurfaceMappers, DefaultPropertiesAddWhatIsMissingAndOverwriteOnlyWhenAsked)
{
  using Setter = void (*)(mitk::DataNode *, mitk::BaseRenderer *, bool);
  struct Case
  {
    const char *what;
    // The static SetDefaultProperties functions of all three mappers fit this plain function
    // pointer: node, renderer, overwrite.
    Setter setDefaults;
    const char *ownKey; // nullptr: none beyond the VtkMapper's
  };
  const Case cases[] = {
    {"surface 2D", &mitk::SurfaceVtkMapper2D::SetDefaultProperties, "line width"},
    {"surface 3D", &mitk::SurfaceVtkMapper3D::SetDefaultProperties, "scalar visibility"},
    {"image 3D", &mitk::ImageVtkMapper3D::SetDefaultProperties, nullptr},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    auto node = mitk::DataNode::New();
    // The node has no properties yet. Each mapper is expected to add white, opacity 1, visibility
    // and the node's default name.
    c.setDefaults(node, nullptr, false);
    float rgb[3] = {0, 0, 0};
    ASSERT_TRUE(node->GetColor(rgb));
    EXPECT_EQ(rgb[0], 1.0f);
    EXPECT_EQ(rgb[1], 1.0f);
    EXPECT_EQ(rgb[2], 1.0f);
    float opacity = 0.0f;
    ASSERT_TRUE(node->GetOpacity(opacity));
    EXPECT_EQ(opacity, 1.0f);
    EXPECT_TRUE(node->IsVisible());
    EXPECT_EQ(node->GetName(), mitk::DataNode::NO_NAME_VALUE());
    if (c.ownKey)
    {
      // "line width" is checked as a float that defaults to 1. The other own key, "scalar
      // visibility", is checked as a bool that defaults to false.
      if (std::string(c.ownKey) == "line width")
      {
        float width = 0.0f;
        ASSERT_TRUE(node->GetFloatProperty(c.ownKey, width)) << "a float";
        EXPECT_EQ(width, 1.0f);
      }
      else
      {
        bool on = true;
        ASSERT_TRUE(node->GetBoolProperty(c.ownKey, on)) << "a bool";
        EXPECT_FALSE(on);
      }
    }

    node->SetOpacity(0.5f);
    // Without overwrite, an opacity that is already set stays at 0.5. With overwrite, it goes back
    // to the default of 1.
    c.setDefaults(node, nullptr, false);
    node->GetOpacity(opacity);
    EXPECT_EQ(opacity, 0.5f) << "kept";
    c.setDefaults(node, nullptr, true);
    node->GetOpacity(opacity);
    EXPECT_EQ(opacity, 1.0f) << "overwritten when asked";
  }
}
