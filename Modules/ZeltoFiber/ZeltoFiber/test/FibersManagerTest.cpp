// The fibers manager driven as the analysis view drives it: a host listener hands it every node
// the storage reports (and none of the events it raises itself while handling one). Filing of
// each node kind, removal cascades, the command properties end to end, selection-object moves,
// statistics, and what the manager leaves behind when destroyed.

#include "FiberTestApplication.h"
#include "FiberTestSupport.h"
#include "SolidReference.h"
#include <ActiveROIsDialogBox.h>
#include <Callback.h>
#include <DataManager.h>
#include <DataNodeGroup.h>
#include <FiberNodeData.h>
#include <FiberPredicates.h>
#include <FibersManager.h>
#include <Filtering.h>
#include <FilteringUI.h>
#include <GroupNodes.h>
#include <Mappers2DSettingsWidget.h>
#include <Saver.h>
#include <ZeltoViewRenderers.h>

#include <mitkBaseRenderer.h>
#include <mitkCone.h>
#include <mitkCuboid.h>
#include <mitkCylinder.h>
#include <mitkEllipsoid.h>
#include <mitkDataNode.h>
#include <mitkDialogProvider.h>
#include <mitkImage.h>
#include <mitkLog.h>
#include <mitkMitkFiberMapper2D.h>
#include <mitkMitkFiberMapper3D.h>
#include <mitkPlaneGeometryData.h>
#include <mitkProperties.h>
#include <mitkStandaloneDataStorage.h>
#include <mitkSurface.h>
#include <mitkVtkResliceInterpolationProperty.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <itkImage.h>

#include <vtkCellArray.h>
#include <vtkCubeSource.h>
#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
  using Zelto::Fiber::FibersManager;
  using Zelto::Fiber::GroupNodes;
  using Zelto::Fiber::TractGroup;

  using ZeltoFiberTest::EnsureApplication;

  using ZeltoFiberTest::Bool;
  using ZeltoFiberTest::FourRows;
  using ZeltoFiberTest::Ids;
  using ZeltoFiberTest::kRenderer1;
  using ZeltoFiberTest::kRenderer2;
  using ZeltoFiberTest::MakeCuboid;
  using ZeltoFiberTest::MakeLine;
  using ZeltoFiberTest::RecordingDialogs;
  using ZeltoFiberTest::Sorted;
  using ZeltoFiberTest::Streamline;
  using ZeltoFiberTest::String;

  // Every point, in id order and as doubles, so a mirror or a shuffle can be compared coordinate
  // by coordinate.
  std::vector<std::array<double, 3>> PointsOf(const mitk::FilteredFiberBundle *bundle)
  {
    std::vector<std::array<double, 3>> points;
    vtkPoints *source = bundle->GetFiberPolyData()->GetPoints();
    for (vtkIdType i = 0; i < source->GetNumberOfPoints(); ++i)
    {
      std::array<double, 3> p{};
      source->GetPoint(i, p.data());
      points.push_back(p);
    }
    return points;
  }

  // The row (y) of every streamline, in streamline order.
  std::vector<double> RowsOf(const mitk::FilteredFiberBundle *bundle)
  {
    std::vector<double> rows;
    vtkPolyData *polyData = bundle->GetFiberPolyData();
    for (vtkIdType i = 0; i < polyData->GetNumberOfCells(); ++i)
    {
      vtkIdType count = 0;
      const vtkIdType *ids = nullptr;
      polyData->GetCellPoints(i, count, ids);
      // A cell without points reads as row -1, a row no streamline of these tests has.
      rows.push_back(count > 0 ? polyData->GetPoint(ids[0])[1] : -1.0);
    }
    return rows;
  }

  // A 3D image over x -10..10, y -10..12, z -1..1 (1 mm voxels) with the value at every voxel.
  template <typename T>
  mitk::Image::Pointer FilledImage(T value)
  {
    using ImageType = itk::Image<T, 3>;
    auto image = ImageType::New();
    // ITK places the origin at the centre of the first voxel and spacing defaults to 1 mm. So 21,
    // 23 and 3 voxels give centres from -10 to 10, -10 to 12 and -1 to 1.
    typename ImageType::SizeType size{{21, 23, 3}};
    typename ImageType::PointType origin;
    origin[0] = -10;
    origin[1] = -10;
    origin[2] = -1;
    image->SetRegions(size);
    image->SetOrigin(origin);
    image->Allocate();
    // Every voxel holds the same value; the tests depend only on the image's pixel type and
    // extent.
    image->FillBuffer(value);
    auto result = mitk::Image::New();
    // The MITK image takes the ITK image's extent, spacing and origin.
    result->InitializeByItkImage(image);
    return result;
  }

  // One streamline along x from -10 mm per (row y, length), points 1 mm apart, at z = 0.5.
  mitk::FilteredFiberBundle::Pointer RowsOfLengths(const std::vector<std::pair<double, int>> &rows)
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    for (const auto &[y, length] : rows)
    {
      // length + 1 points, 1 mm apart, make a streamline of `length` mm. For example, {1, 10}
      // gives 11 points from x = -10 to 0 on row 1.
      lines->InsertNextCell(length + 1);
      for (int x = 0; x <= length; ++x)
        lines->InsertCellPoint(points->InsertNextPoint(x - 10.0, y, 0.5));
    }
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    return mitk::FilteredFiberBundle::New(polyData.GetPointer());
  }

  // A category node as a scene stores it.
  mitk::DataNode::Pointer StoredCategory(const char *name)
  {
    auto node = mitk::DataNode::New();
    node->SetName(name);
    // A category node carries an empty DataNodeGroup as data and names its category in
    // "CategoryGroup".
    node->SetData(Zelto::Common::DataNodeGroup::New());
    node->SetStringProperty("CategoryGroup", name);
    node->SetBoolProperty("visible", true);
    return node;
  }

  // A tract-group node as a scene stores it, listing `count` active ROIs.
  mitk::DataNode::Pointer StoredTractGroup(const std::string &name, unsigned int count)
  {
    auto group = mitk::DataNode::New();
    group->SetName(name);
    group->SetData(Zelto::Common::DataNodeGroup::New());
    group->SetVisibility(true);
    group->SetStringProperty("group_name", "TractGroup");
    // One test lists 2 here while adding a single active-ROI child, and the scene's rebuild then
    // leaves the group out.
    group->SetProperty(Zelto::Fiber::FilteringUI::NbActiveROIsPropertyName, mitk::UIntProperty::New(count));
    return group;
  }

  // An active-ROI node as a scene stores it, linked to the region of that "UUID".
  mitk::DataNode::Pointer StoredActiveROI(const std::string &name, const std::string &regionUUID, int mode)
  {
    auto active = mitk::DataNode::New();
    active->SetName(name);
    active->SetData(Zelto::Common::DataNodeGroup::New());
    active->SetStringProperty("group_name", "ActiveROI");
    // ROI_UUID names the region by the region's "UUID" property.
    active->SetStringProperty("ROI_UUID", regionUUID);
    active->SetVisibility(true);
    // The selection mode is kept as stored: the categorised scene uses 2, and another test uses 0.
    active->SetIntProperty("SegmentSelection", mode);
    active->SetBoolProperty("NOT", false);
    return active;
  }

  // The nodes of a scene as stored: the "Tracts" and "ROIs" categories, the tractogram "T" below
  // "Tracts" with its tract group "G" on the cuboid "R" below "ROIs" (streamlines 0 and 1 end in it).
  struct CategorisedScene
  {
    mitk::DataNode::Pointer tracts = StoredCategory("Tracts");
    mitk::DataNode::Pointer rois = StoredCategory("ROIs");
    mitk::DataNode::Pointer tractogram = mitk::DataNode::New();
    mitk::DataNode::Pointer region = mitk::DataNode::New();
    mitk::DataNode::Pointer group = StoredTractGroup("G", 1);
    mitk::DataNode::Pointer active = StoredActiveROI("R", "r-1", 2);

    CategorisedScene()
    {
      tractogram->SetName("T");
      tractogram->SetData(FourRows(0.5));
      tractogram->SetVisibility(true);
      // Fixed UUIDs: the scene test checks that filing keeps "t-1", and the active ROI names its
      // region by "r-1".
      tractogram->SetStringProperty("UUID", "t-1");
      region->SetName("R");
      region->SetData(MakeCuboid({0, 0.5, 0.5}, {11, 1, 1}));
      region->SetStringProperty("UUID", "r-1");
      // Marked as a selection region, as the manager marks the regions it files itself.
      region->SetBoolProperty("SelectionROI", true);
    }

    // Added in the scene's order.
    void AddTo(mitk::DataStorage *storage) const
    {
      // Each node is added after its parent, since Add takes the parent node. The region is in
      // place before the group whose active ROI names it.
      storage->Add(tracts);
      storage->Add(tractogram, tracts);
      storage->Add(rois);
      storage->Add(region, rois);
      storage->Add(group, tractogram);
      storage->Add(active, group);
    }
  };

  int Int(const mitk::DataNode *node, const char *key)
  {
    // A missing property fails the expectation and returns -12345.
    int value = -12345;
    EXPECT_TRUE(node->GetIntProperty(key, value)) << key;
    return value;
  }

  class FibersManagerTest : public ::testing::Test
  {
  protected:
    mitk::StandaloneDataStorage::Pointer storage = mitk::StandaloneDataStorage::New();
    Zelto::DataManager dataManager{storage};
    Zelto::Callback callback;
    // Held by pointer, so SetUp can build them after the application and the global hooks exist,
    // and TearDown can destroy the manager before the GroupNodes it was given.
    std::unique_ptr<GroupNodes> groups;
    std::unique_ptr<FibersManager> manager;
    RecordingDialogs dialogs;
    // Lines the ActiveROIsDialogBox uses in place of asking, keyed by region node; CreateGroup
    // fills the map.
    std::map<mitk::DataNode *, TractGroup::Line> presets;
    std::vector<std::string> infos;
    std::vector<std::string> warnings;
    // Counts DisplayStats signals; tests reset it before the step they measure.
    int displayStats = 0;
    // The log sink in place before SetUp, put back in TearDown.
    mitk::LogSink previousSink;

    void SetUp() override
    {
      // The QObject connections and the message boxes need a Qt application.
      EnsureApplication();
      // Dialogs go to the recorder, whose boxes and texts the tests read in place of shown
      // windows.
      mitk::DialogProvider::SetInstance(&dialogs);
      Zelto::Fiber::ActiveROIsDialogBox::LinesToAutoSetup = &presets;
      // Two 2D renderers, so per-renderer properties such as "line width" can be checked for each
      // one.
      Zelto::View::Set2DRenderersProvider([] { return Zelto::View::RendererList{kRenderer1, kRenderer2}; });
      // Info messages go to `infos`, and Warn and above go to `warnings`; levels below Info are
      // dropped.
      previousSink = mitk::SetLogSink(
        [this](const mitk::LogMessage &message)
        {
          if (message.level == mitk::LogLevel::Info)
            infos.push_back(message.text);
          else if (message.level >= mitk::LogLevel::Warn)
            warnings.push_back(message.text);
        });
      groups = std::make_unique<GroupNodes>(callback, dataManager);
      // The last argument is a callback taking a node; the tests give it nothing to do.
      manager = std::make_unique<FibersManager>(dataManager, callback, *groups, [](mitk::DataNode *) {});
      QObject::connect(manager.get(), &FibersManager::DisplayStats, [this] { ++displayStats; });
      // Registered after the manager exists, so every node added from here on reaches it through
      // Added and Removed.
      added = storage->AddNodeEvent.AddListener([this](const mitk::DataNode *node) { Added(node); });
      removed = storage->RemoveNodeEvent.AddListener([this](const mitk::DataNode *node) { Removed(node); });
    }

    void TearDown() override
    {
      // The listeners go first, so nothing the teardown removes reaches a manager being destroyed.
      // The manager then goes before the GroupNodes it refers to.
      storage->AddNodeEvent.RemoveListener(added);
      storage->RemoveNodeEvent.RemoveListener(removed);
      manager.reset();
      groups.reset();
      mitk::SetLogSink(previousSink);
      // Every global hook is cleared, so the next test starts from its own SetUp.
      Zelto::View::Set2DRenderersProvider({});
      Zelto::Fiber::ActiveROIsDialogBox::LinesToAutoSetup = nullptr;
      mitk::DialogProvider::SetInstance(nullptr);
    }

    mitk::DataNode::Pointer Add(const std::string &name, mitk::BaseData *data, mitk::DataNode *parent = nullptr)
    {
      auto node = mitk::DataNode::New();
      node->SetName(name);
      node->SetData(data);
      node->SetVisibility(true);
      storage->Add(node, parent);
      return node;
    }
    // A tractogram's four streamlines lie on rows 0, 1, 10 and 11, as the mirror tests trace.
    mitk::DataNode::Pointer Tractogram(const std::string &name = "T") { return Add(name, FourRows(0.5)); }
    mitk::DataNode::Pointer Mask(const std::string &name, mitk::DataNode *parent = nullptr)
    {
      auto node = mitk::DataNode::New();
      node->SetName(name);
      // A binary image filled with 1 over the whole grid, the kind of image filed as a mask
      // region.
      node->SetData(FilledImage<unsigned char>(1));
      node->SetBoolProperty("binary", true);
      node->SetVisibility(true);
      storage->Add(node, parent);
      return node;
    }

    // The tract group made by the create command with the preset lines.
    mitk::DataNode *CreateGroup(mitk::DataNode *tractogram, std::map<mitk::DataNode *, TractGroup::Line> lines)
    {
      // The dialog box reads these lines when the create command runs. Setting the flag runs the
      // command before the property call returns, so the group exists afterwards.
      presets = std::move(lines);
      tractogram->SetBoolProperty("CreateNewTractGroup", true);
      const auto found = dataManager.GetAll(Zelto::Fiber::GetTractGroupPredicate(), tractogram);
      // The last tract group found below the tractogram is returned, or null when there is none.
      return found.empty() ? nullptr : found.back();
    }

    mitk::DataNode *Parent(const mitk::DataNode *node) { return dataManager.GetParent(node); }
    bool Holds(const mitk::DataNode *node) const { return storage->Exists(node); }
    mitk::FilteredFiberBundle *BundleOf(const mitk::DataNode *node)
    {
      return dynamic_cast<mitk::FilteredFiberBundle *>(node->GetData());
    }
    Ids Shown(const mitk::DataNode *node) { return Sorted(BundleOf(node)->GetVisibleFibers()); }
    // What the mappers of the tractogram draw.
    Ids Drawn(const mitk::DataNode *node)
    {
      const Zelto::Fiber::FiberMapperData &data = manager->GetFiberNodes().Find(node)->mapperData;
      // With useWhole the whole set is drawn; otherwise the union of the enabled parts is drawn.
      // For example, parts {0, 1} enabled and {2} disabled draw {0, 1}.
      Zelto::Fiber::IdSet drawn = data.useWhole ? data.whole.ids : Zelto::Fiber::IdSet();
      if (!data.useWhole)
        for (const auto &part : data.parts)
          if (part.second.enabled)
            drawn |= part.second.ids;
      return drawn.ToVector();
    }
    // Why the tractogram's visible set or statistics do not describe what its mappers draw (empty
    // when they do).
    std::string StaleStatistics(const mitk::DataNode *node)
    {
      const mitk::FilteredFiberBundle *bundle = BundleOf(node);
      const Ids shown = Shown(node);
      // A visible set unlike the drawn one is reported before any length is compared.
      if (shown != Drawn(node))
        return node->GetName() + ": the visible set is not what is drawn";
      std::vector<float> lengths;
      for (long long id : shown)
        lengths.push_back(bundle->GetFiberLengths().at(static_cast<std::size_t>(id)));
      const float min = lengths.empty() ? 0.0f : *std::min_element(lengths.begin(), lengths.end());
      const float max = lengths.empty() ? 0.0f : *std::max_element(lengths.begin(), lengths.end());
      float sum = 0.0f;
      for (float length : lengths)
        sum += length;
      const float mean = lengths.empty() ? 0.0f : sum / static_cast<float>(lengths.size());
      // The tolerance is 1e-4 on min, max and mean. Visible lengths 20 and 10 must give 10, 20 and
      // 15.
      if (std::abs(bundle->GetMinFiberLength() - min) > 1e-4f || std::abs(bundle->GetMaxFiberLength() - max) > 1e-4f ||
          std::abs(bundle->GetMeanFiberLength() - mean) > 1e-4f)
        return node->GetName() + ": the statistics are not those of the visible set";
      return {};
    }
    // Checks, every time the manager announces statistics, that each tractogram's describe what
    // is drawn; the problems found are collected in `stale`.
    void CheckEveryAnnouncement(QObject &context, std::vector<std::string> &stale)
    {
      // The connection is also bound to `context`, so a test's checks end when its QObject is
      // destroyed.
      QObject::connect(manager.get(), &FibersManager::DisplayStats, &context,
                       [this, &stale]
                       {
                         // Every tractogram in the manager's map is checked at each announcement,
                         // not only the one that changed.
                         for (const mitk::DataNode *node : manager->GetFiberNodes().Keys())
                           if (std::string why = StaleStatistics(node); !why.empty())
                             stale.push_back(why);
                       });
    }
    bool HasRecord(const mitk::DataNode *node) { return manager->GetFiltering().datasets.count(node) != 0; }
    std::vector<mitk::DataNode *> Named(const std::string &name)
    {
      std::vector<mitk::DataNode *> found;
      // Scans the whole storage by name; the results of cuts, saves and duplicates are found this
      // way.
      const auto all = storage->GetAll();
      for (const auto &node : *all)
        if (node->GetName() == name)
          found.push_back(node);
      return found;
    }

  private:
    // Placeholders, replaced in SetUp and kept so that TearDown can remove the listeners.
    mitk::MessageFunctionDelegate1<const mitk::DataNode *> added{[](const mitk::DataNode *) {}};
    mitk::MessageFunctionDelegate1<const mitk::DataNode *> removed{[](const mitk::DataNode *) {}};
    // Set around each hand-over and cleared after it, so events are delivered only when no manager
    // call is under way.
    bool handling = false;

  protected:
    // false: the host delivers nothing (a tool working on the storage behind the manager's back)
    bool deliver = true;

  private:
    void Added(const mitk::DataNode *constNode)
    {
      if (handling || !deliver)
        return;
      handling = true;
      // Storage events pass const nodes, while the manager's entry points take them mutable.
      auto *node = const_cast<mitk::DataNode *>(constNode);
      // A node that UpdateGroupIfRequired accepts goes to GroupAdded; any other node reaches
      // NodeAdded only if it has data.
      if (manager->UpdateGroupIfRequired(node))
        manager->GroupAdded(node);
      else if (node->GetData())
        manager->NodeAdded(node);
      handling = false;
    }

    void Removed(const mitk::DataNode *node)
    {
      if (handling || !deliver)
        return;
      handling = true;
      manager->NodeRemoved(const_cast<mitk::DataNode *>(node));
      handling = false;
    }
  };
} // namespace

TEST_F(FibersManagerTest, ATractogramIsFiledBelowTractsWithItsCommands)
{
  auto tractogram = Tractogram();

  // The first tractogram finds no categories, so the manager logs once that it adds them back.
  EXPECT_EQ(std::count(infos.begin(), infos.end(), "One of the groups is missing, adding them back.\n"), 1);
  EXPECT_NE(std::find(infos.begin(), infos.end(), "FibersManager: Adding fibers node T\n"), infos.end());
  // All three categories are created, as roots, not only Tracts.
  for (mitk::DataNode *category : {groups->AnatomiesNode.GetPointer(), groups->ROIsNode.GetPointer(),
                                   groups->TractsNode.GetPointer()})
  {
    EXPECT_TRUE(Holds(category));
    EXPECT_EQ(Parent(category), nullptr);
  }
  EXPECT_EQ(Parent(tractogram), groups->TractsNode.GetPointer());
  EXPECT_TRUE(manager->GetFiberNodes().Contains(tractogram));
  EXPECT_TRUE(HasRecord(tractogram));
  // The tractogram's command properties start idle, with -1, false and empty strings, and it is
  // given a UUID.
  EXPECT_EQ(Int(tractogram, "MirrorFibers"), -1);
  EXPECT_FALSE(Bool(tractogram, "ShuffleFibers"));
  EXPECT_EQ(String(tractogram, "Cut"), "");
  EXPECT_EQ(String(tractogram, "Save"), "");
  EXPECT_FALSE(String(tractogram, "UUID").empty());
  // No filter yet, so all four streamlines are visible.
  EXPECT_EQ(Shown(tractogram), (Ids{0, 1, 2, 3}));
  EXPECT_GE(displayStats, 1);

  // a second tractogram finds every category in place
  infos.clear();
  // infos was cleared above, so only the second filing's messages count.
  auto second = Tractogram("U");
  EXPECT_EQ(std::count(infos.begin(), infos.end(), "One of the groups is missing, adding them back.\n"), 0);
  EXPECT_EQ(Parent(second), groups->TractsNode.GetPointer());
}

TEST_F(FibersManagerTest, AHelperTractogramIsLeftAloneButTheCategoriesAppear)
{
  auto node = mitk::DataNode::New();
  node->SetName("helper");
  node->SetData(FourRows(0.5));
  // A helper object is not filed: it stays at the root, with no map entry and no commands.
  node->SetBoolProperty("helper object", true);
  storage->Add(node);

  EXPECT_EQ(Parent(node), nullptr);
  EXPECT_FALSE(manager->GetFiberNodes().Contains(node));
  EXPECT_EQ(node->GetProperty("MirrorFibers"), nullptr);
  EXPECT_EQ(node->GetProperty("Save"), nullptr);
  // The Tracts category is created even so.
  EXPECT_TRUE(Holds(groups->TractsNode));
}

TEST_F(FibersManagerTest, ImagesRegionsAndSurfacesAreFiledUnderTheirCategory)
{
  auto anatomy = Add("anatomy", FilledImage<float>(0.5f));
  auto mask = Mask("mask");
  // a short image of a few integral labels: nearest-neighbour, no segmentation flag
  auto labels = Add("labels", FilledImage<short>(3));
  auto cuboid = Add("cuboid", MakeCuboid({0, 0, 0}, {1, 1, 1}));
  auto surface = Add("surface", mitk::Surface::New());
  auto maskSurface = Add("mask surface", mitk::Surface::New(), mask);
  auto roiSurface = Add("surface in ROIs", mitk::Surface::New(), groups->ROIsNode);

  struct Case
  {
    mitk::DataNode *node;
    mitk::DataNode *parent;
    bool region;
  };
  // Anatomies hold the float and short images. The binary mask, the cuboid and every surface,
  // wherever they were put, go to ROIs.
  const Case cases[] = {{anatomy, groups->AnatomiesNode, false}, {mask, groups->ROIsNode, true},
                        {labels, groups->AnatomiesNode, false},  {cuboid, groups->ROIsNode, true},
                        {surface, groups->ROIsNode, true},       {maskSurface, groups->ROIsNode, true},
                        {roiSurface, groups->ROIsNode, true}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.node->GetName());
    EXPECT_EQ(Parent(c.node), c.parent);
    EXPECT_FALSE(String(c.node, "UUID").empty());
    if (c.region)
    {
      // Regions get layer 899, fixed, and the SelectionROI flag; anatomies get no layer.
      EXPECT_EQ(Int(c.node, "layer"), 899);
      EXPECT_TRUE(Bool(c.node, "fixedLayer"));
      EXPECT_TRUE(Bool(c.node, "SelectionROI"));
    }
    else
      EXPECT_EQ(c.node->GetProperty("layer"), nullptr);
  }
  // Only the binary mask is flagged as a segmentation; the short labels image is not.
  EXPECT_TRUE(Bool(mask, "segmentation"));
  EXPECT_TRUE(Bool(mask, "org.mitk.views.segmentation.ismask"));
  EXPECT_EQ(labels->GetProperty("segmentation"), nullptr);
  EXPECT_EQ(anatomy->GetProperty("segmentation"), nullptr);
  // Two nearest-neighbour messages: one for the mask and one for the short labels image.
  EXPECT_EQ(std::count(infos.begin(), infos.end(), "Binary or labels image loaded; setting interpolation to NN.\n"), 2);

  // The surface added below the mask records the mask's UUID and is then moved to ROIs.
  EXPECT_EQ(String(maskSurface, "MASK_UUID"), String(mask, "UUID"));
  for (mitk::DataNode *node : {surface.GetPointer(), roiSurface.GetPointer()})
    EXPECT_EQ(node->GetProperty("MASK_UUID"), nullptr) << node->GetName();
  // Each filed surface has line width 7 in both 2D renderers from the provider.
  for (mitk::DataNode *node : {surface.GetPointer(), maskSurface.GetPointer(), roiSurface.GetPointer()})
    for (mitk::BaseRenderer *renderer : {kRenderer1, kRenderer2})
    {
      float width = 0.0f;
      EXPECT_TRUE(node->GetFloatProperty("line width", width, renderer));
      EXPECT_EQ(width, 7.0f) << node->GetName();
    }
}

TEST_F(FibersManagerTest, BinaryAndLabelImagesAreReslicedWithNearestNeighbour)
{
  using Interpolation = mitk::VtkResliceInterpolationProperty;
  auto linear = [] { return Interpolation::New(Interpolation::Linear); };
  struct Case
  {
    const char *name;
    mitk::Image::Pointer image;
    bool binary;
    Interpolation::Pointer before; // null: none
    int after;                     // -1: none
  };
  const Case cases[] = {
    {"anatomy", FilledImage<float>(0.5f), false, nullptr, -1},
    {"smooth anatomy", FilledImage<float>(0.5f), false, linear(), Interpolation::Linear},
    {"mask", FilledImage<unsigned char>(1), true, nullptr, Interpolation::Nearest},
    {"smooth mask", FilledImage<unsigned char>(1), true, linear(), Interpolation::Nearest},
    {"labels", FilledImage<short>(3), false, nullptr, Interpolation::Nearest},
    {"smooth labels", FilledImage<short>(3), false, linear(), Interpolation::Nearest},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    auto node = mitk::DataNode::New();
    node->SetName(c.name);
    node->SetData(c.image);
    if (c.binary)
      node->SetBoolProperty("binary", true);
    if (c.before)
      node->SetProperty("reslice interpolation", c.before);
    // Added straight to the storage, so the listener files it.
    storage->Add(node);

    auto *interpolation = dynamic_cast<Interpolation *>(node->GetProperty("reslice interpolation"));
    // A float anatomy without the property gets none, and one with a linear property keeps it.
    if (c.after < 0)
    {
      EXPECT_EQ(node->GetProperty("reslice interpolation"), nullptr);
      continue;
    }
    // Binary and short images end with nearest neighbour, whether or not they had the property
    // before.
    ASSERT_NE(interpolation, nullptr);
    EXPECT_EQ(interpolation->GetInterpolation(), c.after);
    if (c.before) // set in place: whoever watches the property sees the change
    {
      EXPECT_EQ(interpolation, c.before.GetPointer());
    }
  }
}

TEST_F(FibersManagerTest, APlaneIsNeitherCheckedForCategoriesNorFiled)
{
  // A plane is no reason to create the categories: none exists and nothing is logged.
  auto plane = Add("plane", mitk::PlaneGeometryData::New());
  EXPECT_EQ(std::count(infos.begin(), infos.end(), "One of the groups is missing, adding them back.\n"), 0);
  for (mitk::DataNode *category : {groups->AnatomiesNode.GetPointer(), groups->ROIsNode.GetPointer(),
                                   groups->TractsNode.GetPointer()})
    EXPECT_FALSE(Holds(category));
  EXPECT_EQ(Parent(plane), nullptr);

  // With the categories in place a plane still stays where it was put.
  Tractogram();
  // Even with categories present, a second plane stays at the root, with no layer, save command or
  // map entry.
  auto second = Add("second plane", mitk::PlaneGeometryData::New());
  EXPECT_EQ(Parent(plane), nullptr);
  EXPECT_EQ(Parent(second), nullptr);
  for (mitk::DataNode *node : {plane.GetPointer(), second.GetPointer()})
  {
    EXPECT_EQ(node->GetProperty("layer"), nullptr);
    EXPECT_EQ(node->GetProperty("Save"), nullptr);
    EXPECT_FALSE(manager->GetFiberNodes().Contains(node));
  }
}

TEST_F(FibersManagerTest, RemovingATractogramCleansUpEveryNodeBelowIt)
{
  auto tractogram = Tractogram();
  auto cuboid = Add("cuboid", MakeCuboid({0, 0.5, 0.5}, {11, 1, 1}));
  // The group is created with a single preset line for the cuboid.
  mitk::DataNode::Pointer group =
    CreateGroup(tractogram, {{cuboid, MakeLine(true, Zelto::Fiber::AnyPart, false)}});
  ASSERT_NE(group, nullptr);
  // A new group's Cut and Save commands start idle.
  EXPECT_EQ(String(group, "Cut"), "");
  EXPECT_EQ(String(group, "Save"), "");
  const auto below = dataManager.GetNodesInTree(tractogram, false, false);
  ASSERT_GE(below.size(), 2u); // the group and its active region
  // Smart pointers keep the nodes alive after the storage drops them, so Holds can still be asked
  // of them.
  std::vector<mitk::DataNode::Pointer> kept(below.begin(), below.end());

  // The removal reaches NodeRemoved through the listener, which takes the whole subtree with it.
  storage->Remove(tractogram);

  EXPECT_FALSE(Holds(tractogram));
  EXPECT_FALSE(manager->GetFiberNodes().Contains(tractogram));
  EXPECT_FALSE(HasRecord(tractogram));
  for (const auto &node : kept)
    EXPECT_FALSE(Holds(node)) << node->GetName();
  // the group's commands went with it: a save asked of the removed group does nothing
  const size_t before = storage->GetAll()->Size();
  // The value stays "dm" because no handler resets it, and no node or dialog appears.
  group->SetStringProperty("Save", "dm");
  EXPECT_EQ(String(group, "Save"), "dm");
  EXPECT_EQ(storage->GetAll()->Size(), before);
  EXPECT_TRUE(dialogs.texts.empty());
  // the region itself stays, usable by another tractogram
  EXPECT_TRUE(Holds(cuboid));
  // The region can still select for a new tractogram: rows 0 and 1 again.
  auto other = Tractogram("U");
  EXPECT_NE(CreateGroup(other, {{cuboid, MakeLine(true, Zelto::Fiber::AnyPart, false)}}), nullptr);
  EXPECT_EQ(Shown(other), (Ids{0, 1}));
}

TEST_F(FibersManagerTest, RemovingAnImageTakesItsImageChildrenAndTheirUseInTractGroups)
{
  auto tractogram = Tractogram();
  auto anatomy = Add("anatomy", FilledImage<float>(0.5f));
  auto mask = Mask("mask");
  ASSERT_EQ(Parent(mask), groups->ROIsNode.GetPointer());
  mitk::DataNode::Pointer group = CreateGroup(tractogram, {{mask, MakeLine(true, Zelto::Fiber::AnyPart, false)}});
  ASSERT_NE(group, nullptr);
  // a tool outside the manager puts the mask and a surface below the anatomy
  deliver = false;
  // deliver is false, so the manager is not told of this move or of the added surface.
  dataManager.ChangeParent(mask, anatomy);
  auto surface = Add("non-image child", mitk::Surface::New(), anatomy);
  deliver = true;

  // Removing the anatomy takes its image child, the mask, but leaves the surface.
  storage->Remove(anatomy);

  EXPECT_FALSE(Holds(anatomy));
  EXPECT_FALSE(Holds(mask));
  EXPECT_TRUE(Holds(surface));
  // the group lost its only line with the mask and went; the tractogram shows everything again
  EXPECT_FALSE(Holds(group));
  // With its only region gone, the group is removed and the tractogram's filter goes with it.
  EXPECT_EQ(Shown(tractogram), (Ids{0, 1, 2, 3}));

  // a node that was never filed changes nothing
  const size_t before = storage->GetAll()->Size();
  // A new node, unknown to both the storage and the manager, leaves the storage as it was.
  manager->NodeRemoved(mitk::DataNode::New());
  EXPECT_EQ(storage->GetAll()->Size(), before);
}

TEST_F(FibersManagerTest, MirrorCommandOnEachAxisAcrossTheAnatomy)
{
  auto anatomy = Add("anatomy", FilledImage<float>(0.5f));
  // Mirroring needs an anatomy; without one it is refused, as a later test shows.
  manager->SetAnat(anatomy, static_cast<mitk::Image *>(anatomy->GetData()));
  for (int axis : {0, 1, 2})
  {
    SCOPED_TRACE(axis);
    auto tractogram = Tractogram("T" + std::to_string(axis));
    auto *bundle = BundleOf(tractogram);
    const auto before = PointsOf(bundle);
    const int stats = displayStats;

    // 0, 1 and 2 select the x, y and z coordinates, as the loop below checks; -1 is idle.
    tractogram->SetIntProperty("MirrorFibers", axis);

    // The command runs at once, resets itself to -1 and announces statistics.
    EXPECT_EQ(Int(tractogram, "MirrorFibers"), -1);
    EXPECT_GT(displayStats, stats);
    const auto after = PointsOf(bundle);
    ASSERT_EQ(after.size(), before.size());
    bool moved = false;
    // The other two coordinates stay exactly the same, and at least one point moves on the
    // mirrored axis.
    for (size_t i = 0; i < after.size(); ++i)
      for (int k = 0; k < 3; ++k)
        if (k != axis)
          EXPECT_DOUBLE_EQ(after[i][k], before[i][k]);
        else
          moved = moved || after[i][k] != before[i][k];
    EXPECT_TRUE(moved);

    // mirrored once more: back where it was; -1 does nothing
    tractogram->SetIntProperty("MirrorFibers", axis);
    tractogram->SetIntProperty("MirrorFibers", -1);
    const auto back = PointsOf(bundle);
    for (size_t i = 0; i < back.size(); ++i)
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(back[i][k], before[i][k], 1e-4);
  }
}

// Mirroring recomputes what depends on the points, not only the points: the colours of a
// tractogram coloured from the anatomy follow the points to their new voxels (a uniform colour
// stays), and the region results of a tract group are recomputed, the group showing what its
// region now holds.
TEST_F(FibersManagerTest, MirroringRecoloursFromTheAnatomyAndRefiltersTheTractGroups)
{
  // the anatomy's grey value grows with x: colours from it differ along each row
  using ImageType = itk::Image<float, 3>;
  auto gradient = ImageType::New();
  ImageType::SizeType size{{21, 23, 3}};
  ImageType::PointType origin;
  origin[0] = -10;
  origin[1] = -10;
  origin[2] = -1;
  gradient->SetRegions(size);
  gradient->SetOrigin(origin);
  gradient->Allocate();
  for (itk::IndexValueType z = 0; z < 3; ++z)
    for (itk::IndexValueType y = 0; y < 23; ++y)
      for (itk::IndexValueType x = 0; x < 21; ++x)
        gradient->SetPixel({{x, y, z}}, static_cast<float>(x));
  auto image = mitk::Image::New();
  image->InitializeByItkImage(gradient.GetPointer());
  auto anatomy = Add("anatomy", image);
  manager->SetAnat(anatomy, image);

  using Rgba = std::array<unsigned char, 4>;
  const auto colours = [this](const mitk::DataNode *node)
  {
    std::vector<Rgba> result;
    vtkUnsignedCharArray *array = BundleOf(node)->GetFiberColors();
    for (vtkIdType i = 0; i < array->GetNumberOfTuples(); ++i)
    {
      Rgba c{};
      array->GetTypedTuple(i, c.data());
      result.push_back(c);
    }
    return result;
  };

  auto fromAnatomy = Tractogram("from anatomy");
  fromAnatomy->SetIntProperty("ColorType", 3);
  ASSERT_EQ(BundleOf(fromAnatomy)->GetColoring(), mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY);
  auto uniform = Tractogram("uniform");
  uniform->SetColor(0.2f, 0.4f, 0.6f);
  ASSERT_EQ(BundleOf(uniform)->GetColoring(), mitk::FilteredFiberBundle::COLOR_UNIFORM);
  const auto anatomyBefore = colours(fromAnatomy);
  const auto uniformBefore = colours(uniform);
  // Points 0 and 20 of the first row lie in voxels of value 0 and 20, so their colours differ.
  ASSERT_NE(anatomyBefore.front(), anatomyBefore[20]);

  // across the sagittal plane x = 0: point k of a row now lies where point 20 - k lay
  fromAnatomy->SetIntProperty("MirrorFibers", 0);
  uniform->SetIntProperty("MirrorFibers", 0);
  const auto anatomyAfter = colours(fromAnatomy);
  ASSERT_EQ(anatomyAfter.size(), anatomyBefore.size());
  for (std::size_t row = 0; row < 4; ++row)
    for (std::size_t k = 0; k <= 20; ++k)
      EXPECT_EQ(anatomyAfter[21 * row + k], anatomyBefore[21 * row + 20 - k]) << row << ", " << k;
  // A uniform colour does not depend on position, so it stays as it was.
  EXPECT_EQ(colours(uniform), uniformBefore);

  // across the coronal plane y = 1: rows 0, 1, 10, 11 go to 2, 1, -8, -9; the region around rows
  // 0 and 1 now holds row 1 alone
  auto grouped = Tractogram("grouped");
  auto region = Add("cuboid", MakeCuboid({0, 0.5, 0.5}, {11, 1, 1}));
  mitk::DataNode *group = CreateGroup(grouped, {{region, MakeLine(true, Zelto::Fiber::AnyPart, false)}});
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(Shown(grouped), (Ids{0, 1}));
  displayStats = 0;
  // y becomes 2 - y. Rows 0, 1, 10 and 11 go to 2, 1, -8 and -9, and the cuboid's results are
  // recomputed for the group.
  grouped->SetIntProperty("MirrorFibers", 1);
  EXPECT_EQ(Shown(grouped), (Ids{1}));
  const auto &mapperData = manager->GetFiberNodes().Find(grouped)->mapperData;
  ASSERT_EQ(mapperData.parts.count(group), 1u);
  // The group's mapper part holds streamline 1 alone, like the visible set.
  EXPECT_EQ(Sorted(mapperData.parts.at(group).ids.ToQSet()), (Ids{1}));
  EXPECT_GE(displayStats, 1);
}

TEST_F(FibersManagerTest, MirrorWithoutAnAnatomyIsRefusedAndTheCommandGoesIdle)
{
  auto tractogram = Tractogram();
  const auto before = PointsOf(BundleOf(tractogram));
  warnings.clear();
  // Without an anatomy the request is dropped with one warning, and the points stay.
  tractogram->SetIntProperty("MirrorFibers", 0);
  EXPECT_EQ(Int(tractogram, "MirrorFibers"), -1);
  EXPECT_EQ(PointsOf(BundleOf(tractogram)), before);
  EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(FibersManagerTest, CommandHandlersWorkOnTheNodesCurrentBundle)
{
  auto anatomy = Add("anatomy", FilledImage<float>(0.5f));
  manager->SetAnat(anatomy, static_cast<mitk::Image *>(anatomy->GetData()));
  auto tractogram = Tractogram();
  mitk::FilteredFiberBundle::Pointer filed = BundleOf(tractogram);
  const auto filedPoints = PointsOf(filed);
  auto replacement = FourRows(0.5);
  // The node's data is replaced after filing, without telling the manager.
  tractogram->SetData(replacement);
  const auto replacementPoints = PointsOf(replacement);

  tractogram->SetIntProperty("MirrorFibers", 1);

  // The handler reads the node's current data: the filed bundle is unchanged, and the replacement
  // has moved.
  EXPECT_EQ(PointsOf(filed), filedPoints);
  EXPECT_NE(PointsOf(replacement), replacementPoints);
}

TEST_F(FibersManagerTest, ShuffleReordersTheStreamlinesAndDrawsANewThinningSubset)
{
  auto tractogram = Tractogram();
  // Thinning to half keeps 2 of the 4 streamlines visible.
  manager->GetFiltering().SetSkipParameters(0.5f, 4294967295u, false);
  manager->UpdateAllFibers();
  ASSERT_EQ(Shown(tractogram).size(), 2u);
  auto *bundle = BundleOf(tractogram);
  const auto before = RowsOf(bundle);

  bool changed = false;
  // A shuffle of 4 streamlines returns the same order with chance 1 / 24, so 8 tries fail falsely
  // about once in 24^8, roughly 1.1 × 10^11.
  for (int attempt = 0; attempt < 8 && !changed; ++attempt)
  {
    tractogram->SetBoolProperty("ShuffleFibers", true);
    // The flag resets itself to false after each shuffle.
    EXPECT_FALSE(Bool(tractogram, "ShuffleFibers"));
    changed = RowsOf(bundle) != before;
  }
  EXPECT_TRUE(changed);
  // the same streamlines, in another order
  auto sortedAfter = RowsOf(bundle);
  std::sort(sortedAfter.begin(), sortedAfter.end());
  // Sorted, the rows match the original ones, which RowsOf returned in ascending order.
  EXPECT_EQ(sortedAfter, before);
  // The thinning still keeps 2 ids after the shuffle.
  EXPECT_EQ(manager->GetFiberNodes().Find(tractogram)->mapperData.whole.ids.size(), 2u);
}

TEST_F(FibersManagerTest, CutCommands)
{
  struct Case
  {
    const char *name;
    bool onGroup;
    const char *value;
    bool marked;
    // streamlines and points of the result; -1: no result
    long long streamlines;
    long long points;
  };
  // The cuboid spans x -2.5..2.5 across rows 0 and 1; the group holds rows 0 and 1. A piece keeps
  // its points on the kept side and the crossings of the surface.
  const Case cases[] = {
    {"outside, tractogram", false, "Outside", true, 6, 2 * 2 * (8 + 1) + 2 * 21},
    {"inside, tractogram", false, "Inside", true, 2, 2 * (5 + 2)},
    {"inside, tract group", true, "Inside", true, 2, 2 * (5 + 2)},
    {"no cutting object", false, "Outside", false, -1, 0},
  };
  // Outside: rows 0 and 1 each give two pieces of 8 points beyond |x| = 2.5 plus a crossing, 2 × 2
  // × 9 = 36 points, and rows 10 and 11 stay whole at 21 points each, 78 points in all. Inside:
  // rows 0 and 1 each keep x = -2..2, 5 points, plus two crossings.
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    auto tractogram = Tractogram("T");
    auto cuboid = Add("cutter", MakeCuboid({0, 0.5, 0.5}, {2.5, 1, 1}));
    mitk::DataNode *target = tractogram;
    if (c.onGroup)
    {
      auto selector = Add("selector", MakeCuboid({0, 0.5, 0.5}, {11, 1, 1}));
      // On a tract group, the cut works on the group's streamlines, rows 0 and 1.
      target = CreateGroup(tractogram, {{selector, MakeLine(true, Zelto::Fiber::AnyPart, false)}});
      ASSERT_NE(target, nullptr);
    }
    if (c.marked)
      cuboid->SetBoolProperty("CutWithMeSenpai!", true);
    warnings.clear();

    target->SetStringProperty("Cut", c.value);

    // Cut resets itself to empty after every request, done or refused.
    EXPECT_EQ(String(target, "Cut"), "");
    const auto results = Named("T cut");
    if (c.streamlines < 0)
    {
      EXPECT_TRUE(results.empty());
      EXPECT_EQ(warnings.size(), 1u);
    }
    else
    {
      ASSERT_EQ(results.size(), 1u);
      // The cutter's flag is cleared once it has been used.
      EXPECT_FALSE(Bool(cuboid, "CutWithMeSenpai!"));
      // The cut is filed like a new tractogram: below Tracts and in the map.
      EXPECT_EQ(Parent(results[0]), groups->TractsNode.GetPointer());
      EXPECT_TRUE(manager->GetFiberNodes().Contains(results[0]));
      auto *cut = BundleOf(results[0]);
      ASSERT_NE(cut, nullptr);
      EXPECT_EQ(cut->GetFiberPolyData()->GetNumberOfLines(), c.streamlines);
      EXPECT_EQ(cut->GetFiberPolyData()->GetNumberOfPoints(), c.points);
    }
    // Everything this case made is removed, so the next case finds a single "T" and no "T cut".
    storage->Remove(tractogram);
    for (mitk::DataNode *node : Named("T cut"))
      storage->Remove(node);
    for (mitk::DataNode *node : Named("cutter"))
      storage->Remove(node);
    for (mitk::DataNode *node : Named("selector"))
      storage->Remove(node);
  }
}

// The cut command with objects that a streamline's segment crosses between its points at 1/4, 1/2
// and 3/4 (a cylinder of half-height 0.1 crossed by a streamline in 1 mm steps, a cuboid of
// half-size 0.1 by a 1.6 mm segment, a ball of radius 0.5 by an 8 mm segment, a cone of base
// radius 5 by a 40 mm segment near its base): the object selects the streamline, and the cut keeps
// its chord inside and the two pieces beside it outside, their ends on the solid's surface by its
// own equation. A streamline that only touches an object (a cuboid's edge) is not cut: kept
// outside it comes back whole.
TEST_F(FibersManagerTest, CutsEveryStreamlineTheObjectSelectsWhereItCrossesTheSolid)
{
  struct Case
  {
    const char *name;
    mitk::BoundingObject::Pointer object;
    Streamline streamline;
    // the pieces kept inside and outside
    std::size_t inside;
    std::size_t outside;
  };
  const Case cases[] = {
    {"cylinder",
     ZeltoFiberTest::Make<mitk::Cylinder>({3, 4, 0}, {10, 10, 0.1}).GetPointer(),
     {{5, 5, -2.125}, {5, 5, -1.125}, {5, 5, -0.125}, {5, 5, 0.875}, {5, 5, 1.875}},
     1,
     2},
    {"cuboid", ZeltoFiberTest::Make<mitk::Cuboid>({0, 0, 0}, {0.1, 0.1, 0.1}).GetPointer(),
     {{-1, 0.05, 0}, {0.6, 0.05, 0}}, 1, 2},
    {"ball", ZeltoFiberTest::Make<mitk::Ellipsoid>({0, 0, 0}, {0.5, 0.5, 0.5}).GetPointer(),
     {{-3, 0.1, 0}, {5, 0.1, 0}}, 1, 2},
    {"cone", ZeltoFiberTest::Make<mitk::Cone>({0, 0, 0}, {5, 5, 5}).GetPointer(), {{-15, 0, -4}, {25, 0, -4}}, 1, 2},
    {"cuboid's edge touched", ZeltoFiberTest::Make<mitk::Cuboid>({0, 0, 0}, {10, 10, 10}).GetPointer(),
     {{12, 8, 3}, {8, 12, 3}}, 0, 1},
  };
  for (const Case &c : cases)
  {
    for (const char *value : {"Inside", "Outside"})
    {
      SCOPED_TRACE(std::string(c.name) + ", " + value);
      auto points = vtkSmartPointer<vtkPoints>::New();
      auto lines = vtkSmartPointer<vtkCellArray>::New();
      // the streamline between two far from the object
      const std::vector<Streamline> streamlines = {
        {{40, 40, 40}, {41, 40, 40}}, c.streamline, {{-40, 40, 40}, {-41, 40, 40}}};
      for (const Streamline &streamline : streamlines)
      {
        lines->InsertNextCell(static_cast<vtkIdType>(streamline.size()));
        for (const auto &p : streamline)
          lines->InsertCellPoint(points->InsertNextPoint(p.data()));
      }
      auto polyData = vtkSmartPointer<vtkPolyData>::New();
      polyData->SetPoints(points);
      polyData->SetLines(lines);
      // Filed through the listener, so the cut command is installed.
      auto tractogram = Add("T", mitk::FilteredFiberBundle::New(polyData.GetPointer()));
      auto object = Add("cutter", c.object);
      object->SetBoolProperty("CutWithMeSenpai!", true);

      tractogram->SetStringProperty("Cut", value);

      const auto results = Named("T cut");
      ASSERT_EQ(results.size(), 1u);
      auto *cut = BundleOf(results[0]);
      ASSERT_NE(cut, nullptr);
      const bool outside = std::string(value) == "Outside";
      // kept outside, the two streamlines away from the object come whole after the pieces
      const std::size_t pieces = outside ? c.outside : c.inside;
      vtkPolyData *cutData = cut->GetFiberPolyData();
      // Kept outside, the two far streamlines come back whole; kept inside, they are dropped.
      ASSERT_EQ(cutData->GetNumberOfLines(), static_cast<vtkIdType>(pieces + (outside ? 2 : 0)));
      auto ids = vtkSmartPointer<vtkIdList>::New();
      for (vtkIdType line = 0; line < static_cast<vtkIdType>(pieces); ++line)
      {
        cutData->GetLines()->GetCellAtId(line, ids);
        ASSERT_GE(ids->GetNumberOfIds(), 2);
        // a crossing ends or starts each piece: on the surface by the solid's own equation
        std::vector<vtkIdType> crossings;
        // A touch has no crossing. Inside, both ends of the chord are crossings; outside, the end
        // of the first piece and the start of the second are.
        if (c.inside == 0)
          crossings = {};
        else if (!outside)
          crossings = {ids->GetId(0), ids->GetId(ids->GetNumberOfIds() - 1)};
        else
          crossings = {line == 0 ? ids->GetId(ids->GetNumberOfIds() - 1) : ids->GetId(0)};
        for (const vtkIdType id : crossings)
        {
          double p[3];
          cutData->GetPoint(id, p);
          // The solid's gauge of the point, taken in the object's unit frame, reads 1 on the
          // surface, within 1e-5.
          EXPECT_NEAR(1.0, ZeltoFiberTest::Gauge(c.object, ZeltoFiberTest::UnitOf(c.object, {p[0], p[1], p[2]})), 1e-5);
        }
        if (c.inside == 0)
        {
          // A touched streamline kept outside comes back with all of its original points.
          EXPECT_EQ(ids->GetNumberOfIds(), static_cast<vtkIdType>(c.streamline.size()));
        }
      }
      storage->Remove(tractogram);
      for (mitk::DataNode *node : Named("T cut"))
        storage->Remove(node);
      for (mitk::DataNode *node : Named("cutter"))
        storage->Remove(node);
    }
  }
}

TEST_F(FibersManagerTest, CuttingATractGroupLeftOutOfItsSceneIsRefusedWithAMessage)
{
  auto tractogram = Tractogram("T");
  auto region = Add("R", MakeCuboid({0, 0.5, 0.5}, {11, 1, 1}));
  region->SetStringProperty("UUID", "r-1");
  // the group lists two active ROIs and holds one: the scene's rebuild leaves it out
  auto group = StoredTractGroup("G", 2);
  auto active = StoredActiveROI("R", "r-1", 0);
  // Filed through the listener; SceneLoaded then rebuilds the tract groups and leaves this one
  // out.
  storage->Add(group, tractogram);
  storage->Add(active, group);
  manager->SceneLoaded();
  ASSERT_FALSE(manager->GetFiltering().HasTractGroup(tractogram, group));
  ASSERT_EQ(String(group, "Cut"), "");

  auto cutter = Add("cutter", MakeCuboid({0, 0.5, 0.5}, {2.5, 1, 1}));
  cutter->SetBoolProperty("CutWithMeSenpai!", true);
  dialogs.boxes.clear();
  // The handler must not throw for a group that Filtering has no record of.
  EXPECT_NO_THROW(group->SetStringProperty("Cut", "Inside"));

  EXPECT_EQ(String(group, "Cut"), "");
  // The cutter is unflagged even though no cut was made.
  EXPECT_FALSE(Bool(cutter, "CutWithMeSenpai!"));
  EXPECT_TRUE(Named("T cut").empty());
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].title, "Nuro Analysis");
  EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Warning);
  // One warning box, with the title shown, whose text quotes the group's name.
  EXPECT_TRUE(dialogs.boxes[0].text.contains("\"G\"")) << dialogs.boxes[0].text.toStdString();
}

TEST_F(FibersManagerTest, AMovingSelectionObjectRefiltersAndItsReleaseRecomputesStatistics)
{
  auto tractogram = Tractogram();
  auto unrelated = Tractogram("U");
  auto cuboid = MakeCuboid({0, 0.5, 0.5}, {11, 1, 1});
  auto region = Add("cuboid", cuboid);
  ASSERT_NE(CreateGroup(tractogram, {{region, MakeLine(true, Zelto::Fiber::AnyPart, false)}}), nullptr);
  ASSERT_EQ(Shown(tractogram), (Ids{0, 1}));
  const auto &mapperData = manager->GetFiberNodes().Find(tractogram)->mapperData;

  // dragged onto rows 10 and 11: the drawing follows, the statistics and visible set wait
  mitk::Point3D origin;
  mitk::FillVector3D(origin, 0, 10.5, 0.5);
  // The geometry moves to y = 10.5, across rows 10 and 11.
  cuboid->GetGeometry(0)->SetOrigin(origin);
  displayStats = 0;
  // While the move is under way, the group's mapper part follows at once, but no statistics are
  // announced and the visible set keeps 0 and 1.
  manager->SelectionObjectMoved(cuboid, false);
  EXPECT_EQ(displayStats, 0);
  EXPECT_EQ(Shown(tractogram), (Ids{0, 1}));
  ASSERT_EQ(mapperData.parts.size(), 1u);
  EXPECT_EQ(mapperData.parts.begin()->second.ids.size(), 2u);

  // The release updates the visible set to 2 and 3 and announces twice; the unrelated tractogram
  // is untouched.
  manager->SelectionObjectReleased(cuboid);
  EXPECT_EQ(displayStats, 2);
  EXPECT_EQ(Shown(tractogram), (Ids{2, 3}));
  EXPECT_EQ(Shown(unrelated), (Ids{0, 1, 2, 3}));

  // nothing new: no signal from the move, one from the release; a null object is ignored
  displayStats = 0;
  // With nothing changed, the move announces nothing and the release announces once; a null object
  // announces nothing.
  manager->SelectionObjectMoved(cuboid, true);
  EXPECT_EQ(displayStats, 0);
  manager->SelectionObjectReleased(cuboid);
  EXPECT_EQ(displayStats, 1);
  manager->SelectionObjectReleased(nullptr);
  EXPECT_EQ(displayStats, 1);
}

TEST_F(FibersManagerTest, RemovingWhatATractGroupUsesRecomputesTheStatisticsOfWhatIsShownThen)
{
  // streamlines of 20, 10, 20 and 4 mm; the group selects the first two
  struct Case
  {
    const char *removed;
    std::function<mitk::DataNode *(mitk::DataNode *group, mitk::DataNode *region)> node;
  };
  const Case cases[] = {
    {"the tract group", [](mitk::DataNode *group, mitk::DataNode *) { return group; }},
    {"its only active-ROI node",
     [this](mitk::DataNode *group, mitk::DataNode *) { return dataManager.GetNodesInTree(group, true, false).at(0); }},
    {"the region it uses", [](mitk::DataNode *, mitk::DataNode *region) { return region; }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.removed);
    auto tractogram = Add("T", RowsOfLengths({{0, 20}, {1, 10}, {10, 20}, {11, 4}}));
    auto region = Add("cuboid", MakeCuboid({0, 0.5, 0.5}, {11, 1, 1}));
    mitk::DataNode::Pointer group =
      CreateGroup(tractogram, {{region, MakeLine(true, Zelto::Fiber::AnyPart, false)}});
    ASSERT_NE(group, nullptr);
    auto *bundle = BundleOf(tractogram);
    ASSERT_EQ(Shown(tractogram), (Ids{0, 1}));
    EXPECT_FLOAT_EQ(bundle->GetMinFiberLength(), 10.0f);
    // Lengths 20 and 10 give a minimum of 10 and a mean of 15.
    EXPECT_FLOAT_EQ(bundle->GetMeanFiberLength(), 15.0f);

    QObject context;
    std::vector<std::string> stale;
    CheckEveryAnnouncement(context, stale);
    displayStats = 0;
    // Each removal ends the filter, so every streamline shows: min 4, max 20, mean (20 + 10 + 20 +
    // 4) / 4 = 13.5.
    storage->Remove(c.node(group, region));

    EXPECT_EQ(Shown(tractogram), (Ids{0, 1, 2, 3}));
    EXPECT_FLOAT_EQ(bundle->GetMinFiberLength(), 4.0f);
    EXPECT_FLOAT_EQ(bundle->GetMaxFiberLength(), 20.0f);
    EXPECT_FLOAT_EQ(bundle->GetMeanFiberLength(), 13.5f);
    EXPECT_GE(displayStats, 1);
    // stale holds every announcement whose statistics did not describe what was drawn at that
    // moment.
    EXPECT_TRUE(stale.empty()) << stale.front();

    storage->Remove(tractogram);
    for (mitk::DataNode *node : Named("cuboid"))
      storage->Remove(node);
  }
}

TEST_F(FibersManagerTest, MirroringAndShufflingAnnounceTheStatisticsOfWhatTheyShow)
{
  auto anatomy = Add("anatomy", FilledImage<float>(0.5f));
  manager->SetAnat(anatomy, static_cast<mitk::Image *>(anatomy->GetData()));
  QObject context;
  std::vector<std::string> stale;
  CheckEveryAnnouncement(context, stale);

  // across the coronal plane y = 1 the rows 0, 1, 10, 11 go to 2, 1, -8, -9: the region around
  // rows 0 and 1 keeps the 10 mm streamline alone
  auto grouped = Add("grouped", RowsOfLengths({{0, 20}, {1, 10}, {10, 20}, {11, 4}}));
  auto region = Add("cuboid", MakeCuboid({0, 0.5, 0.5}, {11, 1, 1}));
  ASSERT_NE(CreateGroup(grouped, {{region, MakeLine(true, Zelto::Fiber::AnyPart, false)}}), nullptr);
  ASSERT_FLOAT_EQ(BundleOf(grouped)->GetMeanFiberLength(), 15.0f);
  displayStats = 0;
  grouped->SetIntProperty("MirrorFibers", 1);
  EXPECT_EQ(Shown(grouped), (Ids{1}));
  // Only the 10 mm streamline stays selected, so the mean is 10.
  EXPECT_FLOAT_EQ(BundleOf(grouped)->GetMeanFiberLength(), 10.0f);
  EXPECT_GE(displayStats, 1);
  EXPECT_TRUE(stale.empty()) << stale.front();

  // thinned to half: every shuffle shows its new subset and announces its statistics
  auto thinned = Add("thinned", RowsOfLengths({{0, 20}, {1, 10}, {10, 20}, {11, 4}}));
  manager->GetFiltering().SetSkipParameters(0.5f, 4294967295u, false);
  manager->UpdateAllFibers();
  ASSERT_EQ(Shown(thinned).size(), 2u);
  for (int shuffle = 0; shuffle < 8; ++shuffle)
  {
    displayStats = 0;
    thinned->SetBoolProperty("ShuffleFibers", true);
    // Each shuffle announces exactly once, and what it shows matches what is drawn.
    EXPECT_EQ(displayStats, 1) << shuffle;
    EXPECT_EQ(Shown(thinned), Drawn(thinned)) << shuffle;
  }
  EXPECT_TRUE(stale.empty()) << stale.front();
}

TEST_F(FibersManagerTest, StatisticsAndTheNodesToTransform)
{
  displayStats = 0;
  // Even with no tractogram, UpdateAllFibers announces once.
  manager->UpdateAllFibers();
  EXPECT_EQ(displayStats, 1);
  // With no tractogram and no selection, there is nothing to transform.
  EXPECT_TRUE(manager->FibersNodesToTransform({}).empty());

  auto a = Tractogram("A");
  auto b = Tractogram("B");
  auto anatomy = Add("anatomy", FilledImage<float>(0.5f));
  std::vector<const mitk::DataNode *> all{a.GetPointer(), b.GetPointer()};
  std::sort(all.begin(), all.end());
  // An empty selection gives every tractogram, sorted by address.
  EXPECT_EQ(manager->FibersNodesToTransform({}), all);
  const std::vector<const mitk::DataNode *> selection{anatomy.GetPointer()};
  // A non-empty selection comes back as it is, even when it holds an anatomy.
  EXPECT_EQ(manager->FibersNodesToTransform(selection), selection);
  displayStats = 0;
  // UpdateAlltats also announces once.
  manager->UpdateAlltats();
  EXPECT_EQ(displayStats, 1);
}

TEST_F(FibersManagerTest, TheManagerWithdrawsItsMapWhenDestroyed)
{
  Zelto::Fiber::Mappers2DSettingsWidget widget;
  auto *map = &manager->GetFiberNodes();
  // AddNodes registers the manager's map with the widget; the Saver singleton points at the same
  // map.
  widget.AddNodes(map);
  EXPECT_EQ(Zelto::Fiber::Saver::Instance().fiberNodes, map);

  Tractogram();
  // unique_ptr::reset empties the pointer before deleting the manager, so deliver is cleared to
  // keep any storage event during destruction away from it.
  deliver = false;
  manager.reset();

  // The manager's destruction withdraws its map from the Saver and from the widget.
  EXPECT_EQ(Zelto::Fiber::Saver::Instance().fiberNodes, nullptr);
  EXPECT_TRUE(widget.GetRegisteredNodes().empty());
}

// A tractogram node that outlives its entry in the map (the entry erased while the node stays in
// the storage, or the manager destroyed with the tractogram still there) keeps no mapper pointing
// into the freed record: a later draw of the storage in a new window (tubes, built from the
// record's indices) reads no freed memory and draws nothing of it.
TEST_F(FibersManagerTest, ATractogramOutlivingItsEntryIsNotDrawnThroughIt)
{
  auto erased = Tractogram("erased");
  auto kept = Tractogram("kept");
  for (mitk::DataNode *node : {erased.GetPointer(), kept.GetPointer()})
    node->SetFloatProperty("shape.tuberadius", 0.5f);
  const auto drawnByTheMap = [](const mitk::DataNode *node)
  {
    // True while either standard mapper is one of the fibre mappers.
    return dynamic_cast<mitk::MitkFiberMapper3D *>(node->GetMapper(mitk::Standard3D)) != nullptr ||
           dynamic_cast<mitk::MitkFiberMapper2D *>(node->GetMapper(mitk::Standard2D)) != nullptr;
  };
  int windows = 0;
  const auto drawInANewWindow = [this, &windows]
  {
    // A new renderer each time, so its mappers are set up anew over the same storage.
    auto renderer =
      mitk::BaseRenderer::New(("fibers-manager-3d-" + std::to_string(++windows)).c_str(), nullptr, mitk::Standard3D);
    renderer->SetDataStorage(storage);
    renderer->PrepareRender();
  };
  drawInANewWindow();

  deliver = false;
  // The map entry goes while the node stays in the storage; with deliver false, nothing else
  // reaches the manager.
  manager->RemoveFibersNode(erased);
  ASSERT_TRUE(Holds(erased));
  // erased no longer has a fibre mapper, while kept still does.
  EXPECT_FALSE(drawnByTheMap(erased));
  EXPECT_TRUE(drawnByTheMap(kept));
  drawInANewWindow();

  manager.reset();
  ASSERT_TRUE(Holds(kept));
  // Destroying the manager takes the fibre mappers off the node it leaves in the storage.
  EXPECT_FALSE(drawnByTheMap(kept));
  drawInANewWindow();
}

TEST_F(FibersManagerTest, ALoadedTractsNodeTakesOverTheTractogramsWithTheirGroups)
{
  auto tractogram = Tractogram();
  auto region = Add("cuboid", MakeCuboid({0, 0.5, 0.5}, {11, 1, 1}));
  mitk::DataNode::Pointer group = CreateGroup(tractogram, {{region, MakeLine(true, Zelto::Fiber::AnyPart, false)}});
  ASSERT_NE(group, nullptr);
  mitk::DataNode::Pointer former = groups->TractsNode;

  auto loaded = mitk::DataNode::New();
  loaded->SetName("Tracts");
  loaded->SetStringProperty("CategoryGroup", "Tracts");
  loaded->SetBoolProperty("visible", true);
  // A Tracts category loaded without data replaces the manager's Tracts node, and the old node is
  // removed.
  storage->Add(loaded);

  EXPECT_EQ(groups->TractsNode.GetPointer(), loaded.GetPointer());
  EXPECT_FALSE(Holds(former));
  EXPECT_EQ(Parent(tractogram), loaded.GetPointer());
  EXPECT_EQ(Parent(group), tractogram.GetPointer());
  EXPECT_TRUE(manager->GetFiberNodes().Contains(tractogram));
  // The group still filters after the takeover: rows 0 and 1.
  EXPECT_EQ(Shown(tractogram), (Ids{0, 1}));

  // the group still follows its region
  group->SetVisibility(false);
  // Hiding the group turns its filter off, and showing it again turns the filter back on.
  EXPECT_EQ(Shown(tractogram), (Ids{0, 1, 2, 3}));
  group->SetVisibility(true);
  EXPECT_EQ(Shown(tractogram), (Ids{0, 1}));

  // the loaded node's save command makes one node of what is visible
  loaded->SetStringProperty("Save", "dm");
  // The save command resets itself and makes one "Fiber bundle" node from the two visible
  // streamlines.
  EXPECT_EQ(String(loaded, "Save"), "");
  const auto saved = Named("Fiber bundle");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(BundleOf(saved[0])->GetFiberPolyData()->GetNumberOfLines(), 2);
}

TEST_F(FibersManagerTest, ATractogramMovedWithItsGroupsKeepsThemWorking)
{
  auto tractogram = Tractogram();
  auto region = Add("cuboid", MakeCuboid({0, 0.5, 0.5}, {11, 1, 1}));
  mitk::DataNode::Pointer group = CreateGroup(tractogram, {{region, MakeLine(true, Zelto::Fiber::AnyPart, false)}});
  ASSERT_NE(group, nullptr);
  const auto below = dataManager.GetNodesInTree(tractogram, false, false);
  const std::string uuid = String(tractogram, "UUID");

  // moved out of "Tracts" and back by a tool, every event reaching the manager
  for (mitk::DataNode *parent : {static_cast<mitk::DataNode *>(nullptr), groups->TractsNode.GetPointer()})
  {
    // ChangeParent with deliver true: the manager sees the node leave and come back.
    dataManager.ChangeParent(tractogram, parent);
    EXPECT_EQ(Parent(tractogram), parent);
    // The subtree, the record, the map entry, the UUID and the filter all survive each move.
    EXPECT_EQ(dataManager.GetNodesInTree(tractogram, false, false), below);
    EXPECT_TRUE(manager->GetFiberNodes().Contains(tractogram));
    EXPECT_TRUE(HasRecord(tractogram));
    EXPECT_EQ(String(tractogram, "UUID"), uuid);
    EXPECT_EQ(Shown(tractogram), (Ids{0, 1}));
  }

  // the group's and the tractogram's commands still work
  group->SetVisibility(false);
  EXPECT_EQ(Shown(tractogram), (Ids{0, 1, 2, 3}));
  group->SetVisibility(true);
  EXPECT_EQ(Shown(tractogram), (Ids{0, 1}));
  // The tractogram's shuffle command still resets itself and keeps a selection of 2 streamlines.
  tractogram->SetBoolProperty("ShuffleFibers", true);
  EXPECT_FALSE(Bool(tractogram, "ShuffleFibers"));
  EXPECT_EQ(Shown(tractogram).size(), 2u);

  // the region moved under another node keeps its place in the group
  auto holder = Add("holder", Zelto::Common::DataNodeGroup::New());
  // Moving the region under a plain node leaves the group in place, with its selection of 2.
  dataManager.ChangeParent(region, holder);
  EXPECT_TRUE(Holds(group));
  EXPECT_EQ(Shown(tractogram).size(), 2u);
}

TEST_F(FibersManagerTest, SaveCommandsOfATractogramAndOfATractGroup)
{
  auto tractogram = Tractogram();
  auto region = Add("cuboid", MakeCuboid({0, 0.5, 0.5}, {11, 1, 1}));
  mitk::DataNode *group = CreateGroup(tractogram, {{region, MakeLine(true, Zelto::Fiber::AnyPart, false)}});
  ASSERT_NE(group, nullptr);
  struct Case
  {
    mitk::DataNode *target;
    const char *value;
    long long streamlines; // -1: nothing saved
  };
  // An empty save value saves nothing; "dm" on the tractogram or on the group gives a node of the
  // 2 visible streamlines.
  const Case cases[] = {{tractogram, "dm", 2}, {group, "dm", 2}, {tractogram, "", -1}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.target->GetName() + " '" + c.value + "'");
    c.target->SetStringProperty("Save", c.value);
    EXPECT_EQ(String(c.target, "Save"), "");
    const auto saved = Named("Fiber bundle");
    if (c.streamlines < 0)
      EXPECT_TRUE(saved.empty());
    else
    {
      ASSERT_EQ(saved.size(), 1u);
      EXPECT_EQ(BundleOf(saved[0])->GetFiberPolyData()->GetNumberOfLines(), c.streamlines);
      // Removed, so the next case's search finds only its own result.
      storage->Remove(saved[0]);
    }
  }
  // No case recorded any dialog text.
  EXPECT_TRUE(dialogs.texts.empty());
}

TEST_F(FibersManagerTest, ASurfaceMadeAgainFromAMaskIsTakenOverByTheFormerOne)
{
  auto mask = Mask("mask");
  auto first = Add("first surface", mitk::Surface::New(), mask);
  ASSERT_EQ(Parent(first), groups->ROIsNode.GetPointer());
  ASSERT_EQ(String(first, "MASK_UUID"), String(mask, "UUID"));

  auto surface = mitk::Surface::New();
  // A second surface from the same mask: the first node takes over its data, and the second node
  // is removed.
  auto second = Add("second surface", surface, mask);

  EXPECT_FALSE(Holds(second));
  EXPECT_EQ(second->GetData(), nullptr);
  EXPECT_TRUE(Holds(first));
  EXPECT_EQ(first->GetData(), surface.GetPointer());
}

TEST_F(FibersManagerTest, AStoredSceneWithItsCategoriesIsFiledAndItsTractGroupsRebuilt)
{
  const CategorisedScene scene;
  const auto &[tracts, rois, tractogram, region, group, active] = scene;
  scene.AddTo(storage);

  // The stored categories become the manager's, and Anatomies, absent from the scene, is created.
  EXPECT_EQ(groups->TractsNode.GetPointer(), tracts.GetPointer());
  EXPECT_EQ(groups->ROIsNode.GetPointer(), rois.GetPointer());
  EXPECT_TRUE(Holds(groups->AnatomiesNode));
  EXPECT_EQ(Parent(tractogram), tracts.GetPointer());
  EXPECT_EQ(Parent(region), rois.GetPointer());
  EXPECT_EQ(Parent(group), tractogram.GetPointer());
  EXPECT_EQ(Parent(active), group.GetPointer());
  // The tract group was rebuilt as the scene came in: nothing is pending, and it shows rows 0 and
  // 1.
  EXPECT_FALSE(manager->GetFilteringUI().IsRebuildPending());
  EXPECT_EQ(Shown(tractogram), (Ids{0, 1}));
  EXPECT_EQ(String(group, "Cut"), "");
  EXPECT_EQ(String(group, "Save"), "");
  // The active-ROI node gets no cut command.
  EXPECT_EQ(active->GetProperty("Cut"), nullptr);
  EXPECT_EQ(String(tractogram, "UUID"), "t-1");
}

// Nodes that come with requests pending (a scene of an older version, a command written while
// nothing handled it) have them put back to idle when filed, without carrying them out; the same
// request made again is then a change, and its handler runs. A tractogram keeps its colouring.
TEST_F(FibersManagerTest, RequestsFoundPendingWhenFiledAreDroppedAndTheNextOnesRun)
{
  const CategorisedScene scene;
  const auto &[tracts, rois, tractogram, region, group, active] = scene;
  // Every command property carries a request before any node is added.
  tracts->SetIntProperty("ShuffleColor", 1);
  tracts->SetIntProperty("ColorType", 3);
  tracts->SetColor(1.f, 1.f, 1.f);
  tracts->SetStringProperty("Save", "dm");
  rois->SetIntProperty("ShuffleColor", 2);
  rois->SetStringProperty("Create", "Cuboid");
  tractogram->SetBoolProperty("ShuffleFibers", true);
  tractogram->SetIntProperty("MirrorFibers", 0);
  tractogram->SetStringProperty("Save", "dm");
  tractogram->SetStringProperty("Cut", "Inside");
  tractogram->SetBoolProperty("CreateNewTractGroup", true);
  tractogram->SetIntProperty("ColorType", 1);
  tractogram->SetColor(0.2f, 0.4f, 0.6f);
  region->SetBoolProperty("CutWithMeSenpai!", true);
  group->SetBoolProperty("Duplicate", true);
  group->SetBoolProperty("EditActiveROIs", true);
  group->SetStringProperty("Save", "dm");
  group->SetStringProperty("Cut", "Outside");
  const auto rows = RowsOf(BundleOf(tractogram));
  const auto points = PointsOf(BundleOf(tractogram));

  // Filing sets each request idle without carrying it out.
  scene.AddTo(storage);
  ASSERT_FALSE(manager->GetFilteringUI().IsRebuildPending());

  struct Idle
  {
    mitk::DataNode *node;
    const char *key;
    std::string value;
  };
  const Idle idle[] = {
    {tracts, "ShuffleColor", "0"},     {tracts, "ColorType", "-1"},      {tracts, "Save", ""},
    {rois, "ShuffleColor", "0"},       {rois, "Create", ""},             {tractogram, "ShuffleFibers", "0"},
    {tractogram, "MirrorFibers", "-1"}, {tractogram, "Save", ""},         {tractogram, "Cut", ""},
    {tractogram, "CreateNewTractGroup", "0"}, {region, "CutWithMeSenpai!", "0"}, {group, "Duplicate", "0"},
    {group, "EditActiveROIs", "0"},    {group, "Save", ""},              {group, "Cut", ""},
  };
  const auto expectIdle = [&idle](const char *when)
  {
    for (const Idle &i : idle)
    {
      const mitk::BaseProperty *property = i.node->GetProperty(i.key);
      ASSERT_NE(property, nullptr) << when << ": " << i.node->GetName() << " " << i.key;
      EXPECT_EQ(property->GetValueAsString(), i.value) << when << ": " << i.node->GetName() << " " << i.key;
    }
  };
  expectIdle("filed");
  float rgb[3] = {0.f, 0.f, 0.f};
  tracts->GetColor(rgb);
  // The category's colour request is idle too, at -1.
  EXPECT_EQ(rgb[0], -1.f);
  // nothing was carried out
  EXPECT_EQ(RowsOf(BundleOf(tractogram)), rows);
  EXPECT_EQ(PointsOf(BundleOf(tractogram)), points);
  // No save, cut, duplicate or new group was made.
  for (const char *name : {"Fiber bundle", "T cut", "Dup G", "NewTractGroup"})
    EXPECT_TRUE(Named(name).empty()) << name;
  // Only the tractogram is in the map; no cut or saved bundle was filed.
  EXPECT_EQ(manager->GetFiberNodes().Keys().size(), 1u);
  // the tractogram's colouring is no request
  EXPECT_EQ(Int(tractogram, "ColorType"), 1);
  tractogram->GetColor(rgb);
  EXPECT_EQ((std::array<float, 3>{rgb[0], rgb[1], rgb[2]}), (std::array<float, 3>{0.2f, 0.4f, 0.6f}));

  // the requests made again run
  warnings.clear();
  tractogram->SetBoolProperty("ShuffleFibers", true);
  // Shuffling now reorders the rows.
  EXPECT_NE(RowsOf(BundleOf(tractogram)), rows);
  tractogram->SetIntProperty("MirrorFibers", 0); // refused without an anatomy, with a warning
  EXPECT_EQ(warnings.size(), 1u);
  tractogram->SetStringProperty("Save", "dm");
  EXPECT_EQ(Named("Fiber bundle").size(), 1u);
  group->SetBoolProperty("Duplicate", true);
  // Duplicate makes "Dup G".
  EXPECT_EQ(Named("Dup G").size(), 1u);
  tracts->SetIntProperty("ShuffleColor", 1);
  tractogram->GetColor(rgb);
  // The category's shuffle gives the tractogram a new uniform colour.
  EXPECT_NE((std::array<float, 3>{rgb[0], rgb[1], rgb[2]}), (std::array<float, 3>{0.2f, 0.4f, 0.6f}));
  tracts->SetIntProperty("ColorType", 3);
  tracts->SetStringProperty("Save", "dm");
  // The category's save adds a second "Fiber bundle".
  EXPECT_EQ(Named("Fiber bundle").size(), 2u);
  // After running, every command is idle again.
  expectIdle("asked again");
  EXPECT_TRUE(dialogs.texts.empty());
}

TEST_F(FibersManagerTest, ChoosingAnotherAnatomyReFiltersWhatASurfaceSelects)
{
  // 1 mm anatomies over x -15 to 15, z -2 to 3 and y from `low` to 15
  const auto anatomy = [this](double low)
  {
    using AnatomyImage = itk::Image<short, 3>;
    auto image = AnatomyImage::New();
    // The grid has 16 - low voxels along y. low -5 gives 21 voxels over y -5..15, and low 5 gives
    // 11 over y 5..15, which leaves rows 0 and 1 off the grid.
    AnatomyImage::SizeType size{{31, static_cast<itk::SizeValueType>(16 - low), 6}};
    AnatomyImage::PointType origin;
    origin[0] = -15;
    origin[1] = low;
    origin[2] = -2;
    image->SetRegions(size);
    image->SetOrigin(origin);
    // Allocate(true) fills the anatomy with zeros; only its grid matters here.
    image->Allocate(true);
    auto result = mitk::Image::New();
    result->InitializeByItkImage(image);
    return Add("anatomy", result);
  };
  auto around = anatomy(-5);
  auto apart = anatomy(5); // rows 0 and 1 lie off its grid
  const auto choose = [&](mitk::DataNode *node) { manager->SetAnat(node, static_cast<mitk::Image *>(node->GetData())); };

  auto tractogram = Tractogram();
  // a slab across rows 0 and 1 at x = 0
  auto cube = vtkSmartPointer<vtkCubeSource>::New();
  // A box 0.8 mm wide about x = 0, spanning y -0.5..1.5, so rows 0 and 1 pass through it.
  cube->SetBounds(-0.4, 0.4, -0.5, 1.5, -0.5, 1.5);
  cube->Update();
  auto surface = mitk::Surface::New();
  surface->SetVtkPolyData(cube->GetOutput());
  // The anatomy is chosen before the surface is filed.
  choose(around);
  auto region = Add("slab", surface);
  ASSERT_NE(CreateGroup(tractogram, {{region, MakeLine(true, Zelto::Fiber::AnyPart, false)}}), nullptr);
  ASSERT_EQ(Shown(tractogram), (Ids{0, 1}));

  displayStats = 0;
  // Choosing an anatomy whose grid misses rows 0 and 1 empties the selection and announces once.
  choose(apart);
  EXPECT_EQ(Shown(tractogram), Ids{});
  EXPECT_EQ(displayStats, 1);
  choose(around);
  EXPECT_EQ(Shown(tractogram), (Ids{0, 1}));
  EXPECT_EQ(displayStats, 2);
  // the same anatomy again: nothing to recompute
  choose(around);
  EXPECT_EQ(displayStats, 2);
}

// Every tractogram the manager files is given the reference anatomy as the grid of a .trk written
// from it without a space of its own (File > Save writes the node's data), whether the anatomy is
// chosen before or after the tractogram arrives; another anatomy replaces it, none clears it.
TEST_F(FibersManagerTest, TractogramsAreGivenTheAnatomyAsTheirReferenceGrid)
{
  auto before = Tractogram("before");
  auto anatomy = Add("anatomy", FilledImage<float>(0.5f));
  auto *image = static_cast<mitk::Image *>(anatomy->GetData());
  // No anatomy yet, so no reference image.
  EXPECT_EQ(BundleOf(before)->GetReferenceImage(), nullptr);

  manager->SetAnat(anatomy, image);
  auto after = Tractogram("after");
  // The reference is set on the earlier tractogram too, and on the one filed afterwards.
  EXPECT_EQ(BundleOf(before)->GetReferenceImage(), image);
  EXPECT_EQ(BundleOf(after)->GetReferenceImage(), image);

  auto other = Add("other", FilledImage<float>(1.5f));
  manager->SetAnat(other, static_cast<mitk::Image *>(other->GetData()));
  EXPECT_EQ(BundleOf(before)->GetReferenceImage(), other->GetData());
  EXPECT_EQ(BundleOf(after)->GetReferenceImage(), other->GetData());

  // SetAnat with nulls clears the reference on both.
  manager->SetAnat(nullptr, nullptr);
  EXPECT_EQ(BundleOf(before)->GetReferenceImage(), nullptr);
  EXPECT_EQ(BundleOf(after)->GetReferenceImage(), nullptr);
}
