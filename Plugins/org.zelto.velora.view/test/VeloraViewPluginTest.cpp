// In a program of its own, which does not link the plug-in: a second copy of its classes would be
// loaded beside the linked one. The plug-in is started beside the plug-ins it requires; the
// workbench's data manager builds its context menus from the plug-in's plugin.xml.
#include "QmitkDataManagerView.h"
#include "QmitkNodeDescriptorManager.h"
#include "QtTestInput.h"
#include "berryExtensionType.h"
#include "berryPluginFramework.h"
#include "berryQtViewPart.h"
#include "mitkDialogProvider.h"
#include "mitkIContextMenuAction.h"

#include <Callback.h>
#include <DataManager.h>
#include <FibersManager.h>
#include <GroupNodes.h>

#include <mitkCuboid.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkImage.h>
#include <mitkStandaloneDataStorage.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QSet>
#include <QTemporaryDir>

#include <itkImage.h>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace
{
  // Qt resource prefix for the plug-in's images. Icon attributes from plugin.xml and the file
  // names below are appended to it, so "resources/Cube.png" is read as
  // ":/org.zelto.velora.view/resources/Cube.png".
  const char *const Prefix = ":/org.zelto.velora.view/";

  // Links to the built libraries in a folder of their own (the same files, so each loads once).
  void Link(const QTemporaryDir &folder, const char *file)
  {
    // ASSERT_TRUE in a void helper returns from Link only, so Plugins still loads the folder after
    // a failed link. The link is named after the library's bare file name, which puts each library
    // in the folder once under its own name.
    ASSERT_TRUE(QFile::link(QString::fromUtf8(file), folder.filePath(QFileInfo(QString::fromUtf8(file)).fileName())));
  }

  // The application, and the plug-in started once with the plug-ins it requires; its records.
  const QList<berry::PluginInfo> &Plugins()
  {
    // Holds the records LoadFolder returned; every later call gets the same list.
    static QList<berry::PluginInfo> plugins;
    static bool loaded = false;
    if (!loaded)
    {
      // Set before any work, so a failed or empty load is never retried: each test's check for a
      // non-empty list then fails instead.
      loaded = true;
      // Static, because QApplication keeps references to argc and argv for as long as it lives.
      static int argc = 1;
      static char name[] = "VeloraViewPluginTests";
      static char *argv[] = {name, nullptr};
      // An existing application is reused; a new one is never deleted and lives to the end of the
      // process.
      if (!QCoreApplication::instance())
        new QApplication(argc, argv);
      // Static, so the folder and its links outlive the loaded plug-ins; QTemporaryDir removes the
      // folder when it is destroyed at exit.
      static QTemporaryDir folder;
      Link(folder, ZELTO_PLUGIN_FILE);
      Link(folder, ZELTO_COMMON_VIEW_PLUGIN_FILE);
      Link(folder, ZELTO_EAGER_PLUGIN_FILE);
      // The first test expects three records, with the view plug-in third, after the two plug-ins
      // it requires.
      plugins = berry::PluginFramework::LoadFolder(folder.path());
    }
    return plugins;
  }

  // A data object of a given class name, standing in for a class this program does not link.
  class LabelSetImage : public mitk::Image
  {
  public:
    // The macro gives the class the name "LabelSetImage", which the tests expect to be matched as
    // "MultiLabelSegmentation" and to be offered "Convert to binary ROI".
    mitkClassMacro(LabelSetImage, mitk::Image);
    itkFactorylessNewMacro(Self);

  protected:
    // Protected, so instances come only through New() as smart pointers.
    LabelSetImage() = default;
  };

  // Two straight streamlines of three points each, along x at 0, 5 and 10, one at y = 0 and one at
  // y = 5, all at z = 0: six points and two cells.
  mitk::FilteredFiberBundle::Pointer TwoStreamlines()
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    for (double y : {0.0, 5.0})
    {
      // The cell's point count is declared first, then filled by the three InsertCellPoint calls;
      // InsertNextPoint returns the new point's id, so the ids run 0 to 5 in insertion order.
      lines->InsertNextCell(3);
      for (double x : {0.0, 5.0, 10.0})
        lines->InsertCellPoint(points->InsertNextPoint(x, y, 0.0));
    }
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    return mitk::FilteredFiberBundle::New(polyData.GetPointer());
  }

  // Every axis is 2 long except the last, which is lastSize: MakeImage<3>(image, 2) gives 2×2×2
  // and MakeImage<4>(image, 6) gives 2×2×2×6. The image passed in is initialised in place and
  // returned, so a subclass such as LabelSetImage keeps its class.
  template <unsigned int Dimension>
  mitk::Image::Pointer MakeImage(mitk::Image::Pointer image, unsigned int lastSize)
  {
    using ImageType = itk::Image<float, Dimension>;
    auto itkImage = ImageType::New();
    typename ImageType::SizeType size;
    size.Fill(2);
    size[Dimension - 1] = lastSize;
    itkImage->SetRegions(size);
    itkImage->Allocate();
    // All voxels are zero; the tests depend only on the image's dimension and size.
    itkImage->FillBuffer(0.0f);
    image->InitializeByItkImage(itkImage.GetPointer());
    return image;
  }

  // Data defaults to null: category and group nodes carry only properties.
  mitk::DataNode::Pointer MakeNode(const char *name, mitk::BaseData *data = nullptr)
  {
    auto node = mitk::DataNode::New();
    node->SetName(name);
    node->SetData(data);
    return node;
  }

  // Records the message boxes instead of showing them.
  class RecordingDialogs : public mitk::DialogProvider
  {
  public:
    // Installs this object as the dialog provider for as long as it lives; the destructor sets the
    // provider back to null.
    RecordingDialogs() { mitk::DialogProvider::SetInstance(this); }
    ~RecordingDialogs() override { mitk::DialogProvider::SetInstance(nullptr); }
    // Records the box's text and answers with its Ok button without showing it.
    QAbstractButton *Exec(QMessageBox &box) override
    {
      texts << box.text();
      return box.button(QMessageBox::Ok);
    }
    // The colour dialog, cancelled.
    QColor GetColor(const QColor &, QWidget *, const QString &, QColorDialog::ColorDialogOptions) override
    {
      texts << QStringLiteral("(colour dialog)");
      // A default QColor is invalid, so every colour dialog ends as a cancel and leaves the node's
      // colour as it was.
      return {};
    }
    // The texts in the order the dialogs were asked for; the tests clear it before each trigger.
    QStringList texts;
  };

  // The entries of a menu as text, sub-menus as "label{entries}".
  QString Entries(const QMenu *menu)
  {
    // Recursion puts each sub-menu's entries in braces: a menu holding a "Coloring" sub-menu with
    // "Local Coloring", then a separator, then "Reinit" gives "Coloring{Local Coloring},|,Reinit".
    QStringList parts;
    for (QAction *action : menu->actions())
    {
      if (action->isSeparator())
        parts << QStringLiteral("|");
      else if (action->menu())
        parts << action->text() + QLatin1Char('{') + Entries(action->menu()) + QLatin1Char('}');
      else
        parts << action->text();
    }
    return parts.join(QLatin1Char(','));
  }

  // Every entry and sub-menu that has an icon, by label (sub-menus and entries alike).
  void IconsOf(const QMenu *menu, QStringList &withIcon, QStringList &withoutIcon)
  {
    // A sub-menu's own label is sorted first, then its entries. Labels repeat across menus, so
    // callers remove duplicates.
    for (QAction *action : menu->actions())
    {
      if (action->isSeparator())
        continue;
      (action->icon().isNull() ? withoutIcon : withIcon) << action->text();
      if (action->menu())
        IconsOf(action->menu(), withIcon, withoutIcon);
    }
  }

  // A scene with a node of every kind the plug-in's entries are declared for.
  class ContextMenuTest : public testing::Test
  {
  protected:
    // Aborts each test on a failed load, before any menu is built.
    void SetUp() override
    {
      ASSERT_FALSE(Plugins().isEmpty());
      // Categories with and without children get the same CategoryGroup value, so only their
      // children tell them apart in the menus.
      tractsCategory->SetStringProperty("CategoryGroup", "Tracts");
      emptyTracts->SetStringProperty("CategoryGroup", "Tracts");
      roisCategory->SetStringProperty("CategoryGroup", "ROIs");
      emptyRois->SetStringProperty("CategoryGroup", "ROIs");
      // The group and the active region are distinguished only by their group_name values.
      group->SetStringProperty("group_name", "TractGroup");
      activeRegion->SetStringProperty("group_name", "ActiveROI");
      cuboid->SetBoolProperty("SelectionROI", true);
      mask->SetBoolProperty("binary", true);
      mask->SetBoolProperty("SelectionROI", true);
      // plainPeaks carries NotAPeaks, yet the tests still expect it to be a PeaksImage with
      // "Toggle peaks image".
      plainPeaks->SetBoolProperty("NotAPeaks", true);
      anatomy->SetBoolProperty("Anat", true);

      // With a second argument the node is added as that parent's derivation: the tractogram sits
      // under Tracts, the group under the tractogram, the active region under the group, and the
      // cuboid and mask under ROIs. All other nodes are roots.
      storage->Add(anatomy);
      storage->Add(tractsCategory);
      storage->Add(tractogram, tractsCategory);
      storage->Add(group, tractogram);
      storage->Add(activeRegion, group);
      storage->Add(emptyTracts);
      storage->Add(roisCategory);
      storage->Add(cuboid, roisCategory);
      storage->Add(mask, roisCategory);
      storage->Add(emptyRois);
      storage->Add(labels);
      storage->Add(peaks);
      storage->Add(plainPeaks);
      storage->Add(plain);
      // The storage is handed to the data manager only after every node is added.
      manager.SetDataStorage(storage);
    }

    // Each call replaces the selection with this one node; the caller owns the menu that comes
    // back.
    std::unique_ptr<QMenu> Menu(const mitk::DataNode::Pointer &node)
    {
      manager.SetSelectedNodes({node});
      return std::unique_ptr<QMenu>(manager.CreateContextMenu());
    }

    // first: the plug-ins and the application, before the data manager's widget is made
    const bool m_PluginsLoaded = !Plugins().isEmpty();
    mitk::StandaloneDataStorage::Pointer storage = mitk::StandaloneDataStorage::New();
    mitk::DataNode::Pointer anatomy = MakeNode("anatomy", MakeImage<3>(mitk::Image::New(), 2));
    mitk::DataNode::Pointer tractsCategory = MakeNode("Tracts");
    mitk::DataNode::Pointer tractogram = MakeNode("tractogram", TwoStreamlines());
    mitk::DataNode::Pointer group = MakeNode("group");
    mitk::DataNode::Pointer activeRegion = MakeNode("active region");
    mitk::DataNode::Pointer emptyTracts = MakeNode("Tracts without children");
    mitk::DataNode::Pointer roisCategory = MakeNode("ROIs");
    mitk::DataNode::Pointer cuboid = MakeNode("cuboid", mitk::Cuboid::New());
    mitk::DataNode::Pointer mask = MakeNode("mask", MakeImage<3>(mitk::Image::New(), 2));
    mitk::DataNode::Pointer emptyRois = MakeNode("ROIs without children");
    mitk::DataNode::Pointer labels = MakeNode("labels", MakeImage<3>(LabelSetImage::New().GetPointer(), 2));
    mitk::DataNode::Pointer peaks = MakeNode("peaks", MakeImage<4>(mitk::Image::New(), 6));
    mitk::DataNode::Pointer plainPeaks = MakeNode("plain peaks", MakeImage<4>(mitk::Image::New(), 9));
    mitk::DataNode::Pointer plain = MakeNode("plain");
    // Last, so it is constructed after every node and destroyed before them.
    QmitkDataManagerView manager;
  };
} // namespace

// The plug-in starts after the plug-ins it requires, with the manifest's values, and declares the
// view "Fiber Analysis" with its two-colour icon.
TEST(VeloraViewPlugin, StartsAfterItsRequiredPluginsAndDeclaresTheView)
{
  const QList<berry::PluginInfo> &plugins = Plugins();
  ASSERT_EQ(plugins.size(), 3);
  EXPECT_EQ(plugins[2].symbolicName, QStringLiteral("org.zelto.velora.view"));
  // The loader's error text is printed when the plug-in did not start.
  ASSERT_TRUE(plugins[2].started) << plugins[2].error.toStdString();
  EXPECT_EQ(plugins[2].name, QStringLiteral("VeloraView"));
  EXPECT_EQ(plugins[2].vendor, QStringLiteral("Zelto"));
  EXPECT_EQ(plugins[2].version, QStringLiteral("1.0"));
  EXPECT_EQ(plugins[2].requiredPlugins,
            (QStringList{QStringLiteral("org.zelto.common.view"), QStringLiteral("org.zelto.velora.eager")}));
  // Only the scheme of the contact address is checked.
  EXPECT_TRUE(plugins[2].manifest.value(QStringLiteral("Plugin-ContactAddress")).startsWith(QStringLiteral("https://")));

  // One view across all three loaded plug-ins.
  const auto views = berry::PluginFramework::GetConfigurationElementsFor(QStringLiteral("org.blueberry.ui.views"));
  ASSERT_EQ(views.size(), 1);
  EXPECT_EQ(views[0].GetAttribute(QStringLiteral("id")), QStringLiteral("org.zelto.views.nuroanalysisview"));
  EXPECT_EQ(views[0].GetAttribute(QStringLiteral("name")), QStringLiteral("Fiber Analysis"));
  EXPECT_EQ(views[0].GetAttribute(QStringLiteral("class")), QStringLiteral("NuroAnalysisView"));
  // The icon attribute is a path relative to the plug-in's resource prefix.
  const QImage icon(QString::fromLatin1(Prefix) + views[0].GetAttribute(QStringLiteral("icon")));
  ASSERT_EQ(icon.size(), QSize(256, 256));
  // Collects the icon's distinct pixel values; the icon must use exactly two.
  QSet<QRgb> colours;
  for (int y = 0; y < icon.height(); ++y)
    for (int x = 0; x < icon.width(); ++x)
      colours.insert(icon.pixel(x, y));
  ASSERT_EQ(colours.size(), 2);
  QList<QRgb> pair = colours.values();
  // Sorting by alpha puts the transparent value first and the opaque one second.
  std::sort(pair.begin(), pair.end(), [](QRgb a, QRgb b) { return qAlpha(a) < qAlpha(b); });
  EXPECT_EQ(qAlpha(pair[0]), 0);   // transparent
  EXPECT_EQ(qAlpha(pair[1]), 255); // and one blue
  // "Blue" means the blue channel is above both red and green.
  EXPECT_GT(qBlue(pair[1]), qRed(pair[1]));
  EXPECT_GT(qBlue(pair[1]), qGreen(pair[1]));
}

// Every registered name makes an instance of the class of that name: the view, and the actions,
// which the data manager reaches through the action interface.
TEST(VeloraViewPlugin, EveryRegisteredNameConstructsItsClass)
{
  // Loading registers the names looked up below.
  ASSERT_FALSE(Plugins().isEmpty());
  const char *const actions[] = {
    "BinaryImageAction",        "ConvertToBinaryROIAction", "ConvertToMultiLabelAction", "ColorEndPointsAction",
    "ColorFromAnatomyAction",   "ColorLocalAction",         "ColorShuffleAction",        "ColorShuffleMasksAction",
    "ColorUniformAction",       "LoadTextAction",           "CreateCubeSOAction",        "CreateSphereSOAction",
    "CreateTractGroupAction",   "CutFibersInsideAction",    "CutFibersOutsideAction",    "DensityImageAction",
    "DuplicateTractGroupAction", "EditActiveROIsAction",    "FlipFibersAxialAction",     "FlipFibersSagittalAction",
    "FlipFibersCoronalAction",  "SaveFibersToDMAction",     "SaveFibersToFileAction",    "ShuffleTractsAction",
    "SOToImageAction",          "Toggle2DAction",           "TogglePeaksStatusAction"};
  for (const char *name : actions)
  {
    // A positive id is taken as the name being registered; the name is printed with every failure.
    const int type = berry::ExtensionType::type(name);
    ASSERT_GT(type, 0) << name;
    QObject *object = berry::ExtensionType::construct(type);
    ASSERT_NE(object, nullptr) << name;
    // The created object must be of the named class and reachable as a context-menu action both by
    // qobject_cast and by the interface id string, with no parent. It is then destroyed through
    // the same type id.
    EXPECT_STREQ(object->metaObject()->className(), name);
    EXPECT_NE(qobject_cast<mitk::IContextMenuAction *>(object), nullptr) << name;
    EXPECT_NE(object->qt_metacast("org.mitk.datamanager.IContextMenuAction"), nullptr) << name;
    EXPECT_EQ(object->parent(), nullptr) << name;
    berry::ExtensionType::destroy(type, object);
  }

  const int viewType = berry::ExtensionType::type("NuroAnalysisView");
  ASSERT_GT(viewType, 0);
  QObject *view = berry::ExtensionType::construct(viewType);
  ASSERT_NE(view, nullptr);
  EXPECT_STREQ(view->metaObject()->className(), "NuroAnalysisView");
  // The view is a QtViewPart and not a context-menu action.
  EXPECT_NE(dynamic_cast<berry::QtViewPart *>(view), nullptr);
  EXPECT_EQ(qobject_cast<mitk::IContextMenuAction *>(view), nullptr);
  berry::ExtensionType::destroy(viewType, view);
}

// The icons of both sets, with their sizes; plugin.xml names only the files under resources/.
TEST(VeloraViewPlugin, CarriesBothIconSets)
{
  ASSERT_FALSE(Plugins().isEmpty());
  // 512×512 is the usual size; LoadColors is 128×128 and GenerateImage is 512×423 in both sets.
  const QSize square(512, 512);
  struct Case
  {
    const char *file;
    QSize size;
  };
  const Case cases[] = {
    {"resources/2D.png", square},           {"resources/Cube.png", square},
    {"resources/Sphere.png", square},       {"resources/Save.png", square},
    {"resources/Plus.png", square},         {"resources/Pencil.png", square},
    {"resources/Duplicate.png", square},    {"resources/ColorLocal.png", square},
    {"resources/ColorUniform.png", square}, {"resources/ColorEndPoints.png", square},
    {"resources/ColorFromAnatomy.png", square}, {"resources/ColorShuffle.png", square},
    {"resources/LoadColors.png", QSize(128, 128)}, {"resources/GenerateImage.png", QSize(512, 423)},
    {"resources/GenerateBinary.png", square}, {"resources/GenerateDensity.png", square},
    {"resources/MirrorInfSup.png", square}, {"resources/MirrorLeftRight.png", square},
    {"resources/MirrorAntPost.png", square}, {"resources/CutFibersIn.png", square},
    {"resources/CutFibersOut.png", square},
    {"2D.png", square},                     {"Cube.png", square},
    {"Sphere.png", square},                 {"Save.png", square},
    {"SaveFibersToFile.png", square},       {"SaveFibersToDM.png", square},
    {"Plus.png", square},                   {"Pencil.png", square},
    {"Duplicate.png", square},              {"ColorLocal.png", square},
    {"ColorUniform.png", square},           {"ColorEndPoints.png", square},
    {"ColorFromAnatomy.png", square},       {"ColorShuffle.png", square},
    {"GenerateImage.png", QSize(512, 423)}, {"MirrorInfSup.png", square},
    {"MirrorLeftRight.png", square},        {"MirrorAntPost.png", square},
    {"CutFibersIn.png", square},            {"CutFibersOut.png", square},
  };
  for (const Case &c : cases)
  {
    const QImage image(QString::fromLatin1(Prefix) + QString::fromLatin1(c.file));
    EXPECT_EQ(image.size(), c.size) << c.file;
    // Every icon must also have an alpha channel.
    EXPECT_TRUE(image.hasAlphaChannel()) << c.file;
  }

  // Every icon the menu entries name is there.
  for (const berry::ConfigurationElement &element : berry::PluginFramework::GetConfigurationElementsFor(
         QStringLiteral("org.mitk.gui.qt.datamanager.contextMenuActions")))
  {
    const QString icon = element.GetAttribute(QStringLiteral("icon"));
    // A null attribute means the entry names no icon and is skipped; every named icon must lie
    // under resources/ and load.
    if (!icon.isNull())
    {
      EXPECT_TRUE(icon.startsWith(QStringLiteral("resources/"))) << icon.toStdString();
      EXPECT_FALSE(QImage(QString::fromLatin1(Prefix) + icon).isNull()) << icon.toStdString();
    }
  }
}

// The kinds of nodes, as the required plug-in names them: the numbered variants of a name are the
// same kind.
TEST_F(ContextMenuTest, NodeKindsFollowWhatTheNodesAre)
{
  // Nodes outside the storage. helperPeaks has the six volumes of peaks but the helper flag; the
  // others differ from peaks in the number of volumes or in dimension.
  auto helperPeaks = MakeNode("helper peaks", MakeImage<4>(mitk::Image::New(), 6));
  helperPeaks->SetBoolProperty("helper object", true);
  auto fivePeaks = MakeNode("five volumes", MakeImage<4>(mitk::Image::New(), 5));
  auto threeD = MakeNode("three-dimensional", MakeImage<3>(mitk::Image::New(), 6));

  const QStringList unknown{QStringLiteral("Unknown")};
  struct Case
  {
    mitk::DataNode::Pointer node;
    QStringList kinds; // among the plug-in's kinds
  };
  // The expected kinds are listed among the plug-in's own names only; an empty list means none of
  // them.
  const Case cases[] = {
    {tractsCategory, {"TractsCategory1", "TractsCategory2"}},
    {roisCategory, {"ROICategory1", "ROICategory2"}},
    {tractogram, {"FiberBundle1", "FiberBundle2", "FiberBundle3"}},
    {group, {"TractsGroup"}},
    {activeRegion, {}},
    {cuboid, {"SelectionROI", "BoundingObject"}},
    {mask, {"SelectionROI"}},
    {labels, {"MultiLabelSegmentation"}},
    {peaks, {"PeaksImage"}},
    {plainPeaks, {"PeaksImage"}},
    {helperPeaks, {}},
    {fivePeaks, {}},
    {threeD, {}},
    {anatomy, {}},
    {plain, {}},
  };
  // The plug-in's descriptor names; names from other plug-ins are filtered out below.
  const QStringList own{"ROICategory1",   "ROICategory2",   "TractsCategory1", "TractsCategory2",
                        "FiberBundle1",   "FiberBundle2",   "FiberBundle3",    "TractsGroup",
                        "SelectionROI",   "BoundingObject", "MultiLabelSegmentation", "PeaksImage"};
  QmitkNodeDescriptorManager *descriptors = QmitkNodeDescriptorManager::GetInstance();
  for (const QString &name : own)
    EXPECT_TRUE(descriptors->HasDescriptor(name)) << name.toStdString();
  for (const Case &c : cases)
  {
    QStringList kinds;
    // Both lists are sorted, so the order in which the descriptors report them does not matter.
    for (const QString &name : descriptors->GetDescriptorNames(c.node))
      if (own.contains(name))
        kinds << name;
    kinds.sort();
    QStringList expected = c.kinds;
    expected.sort();
    EXPECT_EQ(kinds, expected) << c.node->GetName();
    // "Unknown" must come last among all names, the plug-in's and the others alike.
    EXPECT_TRUE(descriptors->GetDescriptorNames(c.node).endsWith(QStringLiteral("Unknown")));
  }
}

// The menu of each kind of node: labels, sub-menus, the category entries only on a category with
// children, the commented entries nowhere.
TEST_F(ContextMenuTest, EachKindOfNodeGetsItsEntries)
{
  const QString toggle = QStringLiteral("Toggle 2D fibers mappers");
  // Appended to every single-node menu: a separator, then the data manager's Reinit and Remove.
  // The plain node's menu reads "Toggle 2D fibers mappers,|,Reinit,Remove".
  const QString own = QStringLiteral(",|,Reinit,Remove");
  struct Case
  {
    mitk::DataNode::Pointer node;
    QString entries;
  };
  const Case cases[] = {
    {tractogram,
     "Coloring{Local Coloring,Uniform Coloring...,Endpoint Coloring,Color from anatomy,Shuffle coloring,"
     "Load colors from text file...},Generate image{Binary image,Density image},"
     "Mirror{Mirror fibers Inf-Sup,Mirror fibers Left-Right,Mirror fibers Ant-Post}," +
       toggle + ",Save visible fibers to file(s)...,Create new tract group...,Shuffle streamlines"},
    {tractsCategory,
     "Coloring{Local Coloring,Uniform Coloring...,Endpoint Coloring,Color from anatomy,Shuffle coloring},"
     "Generate image{Binary image,Density image}," +
       toggle + ",Save all visible fibers to file..."},
    {emptyTracts, toggle},
    {roisCategory,
     toggle + ",Create selection cuboid,Create selection ellipsoid,Shuffle masks coloring,Shuffle all ROIs coloring"},
    {emptyRois, toggle + ",Create selection cuboid,Create selection ellipsoid"},
    {group, toggle + ",Save visible fibers to file...,Edit active ROIs,Duplicate Tracts Group"},
    {cuboid, toggle + ",Shuffle coloring,Create mask from Selection Object,Convert to Multi-Label Segmentation"},
    {mask, toggle + ",Shuffle coloring,Convert to Multi-Label Segmentation"},
    {labels, toggle + ",Convert to binary ROI"},
    {peaks, toggle + ",Toggle peaks image"},
    {plainPeaks, toggle + ",Toggle peaks image"},
    {plain, toggle},
  };
  for (const Case &c : cases)
  {
    // Menu replaces the selection, so each case sees its own node alone.
    const auto menu = Menu(c.node);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Entries(menu.get()), c.entries + own) << c.node->GetName();
  }

  // Several nodes get the entries common to all of them.
  manager.SetSelectedNodes({tractogram, peaks});
  std::unique_ptr<QMenu> both(manager.CreateContextMenu());
  EXPECT_EQ(Entries(both.get()), toggle + own);
}

// Every entry and sub-menu has its icon but "Toggle peaks image".
TEST_F(ContextMenuTest, EntriesCarryTheirIcons)
{
  QStringList withIcon, withoutIcon;
  // Covers the nodes whose menus together hold every entry checked below.
  for (const auto &node : {tractogram, tractsCategory, roisCategory, group, cuboid, labels, peaks})
  {
    const auto menu = Menu(node);
    IconsOf(menu.get(), withIcon, withoutIcon);
  }
  // Reinit and Remove come once per menu, so duplicates are removed before comparing.
  withoutIcon.removeDuplicates();
  withoutIcon.sort();
  EXPECT_EQ(withoutIcon, (QStringList{"Reinit", "Remove", "Toggle peaks image"}));
  for (const char *label : {"Coloring", "Generate image", "Mirror", "Local Coloring", "Create selection cuboid",
                            "Shuffle streamlines", "Convert to binary ROI", "Create mask from Selection Object"})
    EXPECT_TRUE(withIcon.contains(QString::fromLatin1(label))) << label;
}

// An entry runs the class it names on the selected node. The trigger-property entries write their
// command while the analysis view files the storage (here a fibers manager over it stands in for
// the view, without handlers, so the command keeps its value). With no view open, each of them,
// and every other entry the view carries out, tells the user to open it and writes nothing: no
// command is left set to go dead.
TEST_F(ContextMenuTest, EntriesRunTheirClassOnTheSelection)
{
  // Installed for the whole test, so no message box or colour dialog is shown.
  RecordingDialogs dialogs;
  struct Case
  {
    mitk::DataNode::Pointer node;
    const char *label;
    std::function<bool(const mitk::DataNode *)> written;
  };
  // Each factory returns a predicate on a node. A missing property reads as not written, because
  // the Get call fails before the value is compared.
  const auto string = [](const char *key, const char *value)
  {
    return [=](const mitk::DataNode *node)
    {
      std::string text;
      return node->GetStringProperty(key, text) && text == value;
    };
  };
  const auto boolean = [](const char *key)
  {
    return [=](const mitk::DataNode *node)
    {
      bool value = false;
      return node->GetBoolProperty(key, value) && value;
    };
  };
  const auto integer = [](const char *key, int expected)
  {
    return [=](const mitk::DataNode *node)
    {
      // -1 is never expected, so an unread value cannot match.
      int value = -1;
      return node->GetIntProperty(key, value) && value == expected;
    };
  };
  // The mirror entries write 2, 0 and 1 for Inf-Sup, Left-Right and Ant-Post.
  const Case cases[] = {
    {roisCategory, "Create selection cuboid", string("Create", "Cuboid")},
    {emptyRois, "Create selection ellipsoid", string("Create", "Ellipsoid")},
    {tractogram, "Create new tract group...", boolean("CreateNewTractGroup")},
    {group, "Duplicate Tracts Group", boolean("Duplicate")},
    {group, "Edit active ROIs", boolean("EditActiveROIs")},
    {tractogram, "Shuffle streamlines", boolean("ShuffleFibers")},
    {tractogram, "Mirror fibers Inf-Sup", integer("MirrorFibers", 2)},
    {tractogram, "Mirror fibers Left-Right", integer("MirrorFibers", 0)},
    {tractogram, "Mirror fibers Ant-Post", integer("MirrorFibers", 1)},
    {peaks, "Toggle peaks image", boolean("TogglePeaks")},
  };
  // Each trigger builds a fresh menu for the node. ASSERT_NE inside the lambda returns from the
  // lambda only, so a missing label fails the test while the loop goes on.
  const auto trigger = [this](const mitk::DataNode::Pointer &node, const char *label)
  {
    const auto menu = Menu(node);
    QAction *action = QtTestInput::FindAction(menu.get(), QString::fromLatin1(label));
    ASSERT_NE(action, nullptr) << label;
    action->trigger();
  };

  // no view: every entry it carries out says so, once, and writes nothing
  const QString needed = QStringLiteral("This action needs the \"Fiber Analysis\" view. Open it with Window > Show "
                                        "View > \"Fiber Analysis\", then choose the action again.");
  // Refused entries: every trigger-property case, plus the other entries the view carries out.
  std::vector<Case> refused(std::begin(cases), std::end(cases));
  const auto anyColour = [](const mitk::DataNode *node)
  { return node->GetProperty("ColorType") || node->GetProperty("ShuffleColor"); };
  // Any Save property counts as written, whatever its value.
  const auto saved = [](const mitk::DataNode *node) { return node->GetProperty("Save") != nullptr; };
  // The toggle writes nothing to check; only its message is tested.
  const auto nothing = [](const mitk::DataNode *) { return false; };
  const float grey[3] = {0.5f, 0.5f, 0.5f};
  // Starting grey makes any colour change visible to recoloured, which returns true when a channel
  // differs from 0.5.
  tractogram->SetColor(grey);
  const auto recoloured = [](const mitk::DataNode *node)
  {
    float rgb[3] = {0.f, 0.f, 0.f};
    node->GetColor(rgb);
    return rgb[0] != 0.5f || rgb[1] != 0.5f || rgb[2] != 0.5f;
  };
  for (const char *label : {"Local Coloring", "Endpoint Coloring", "Color from anatomy"})
  {
    refused.push_back({tractogram, label, anyColour});
    refused.push_back({tractsCategory, label, anyColour});
  }
  // On the tractogram these two entries are checked by the node's colour, on the category by its
  // colour properties.
  for (const char *label : {"Uniform Coloring...", "Shuffle coloring"})
  {
    refused.push_back({tractogram, label, recoloured});
    refused.push_back({tractsCategory, label, anyColour});
  }
  refused.push_back({roisCategory, "Shuffle masks coloring", anyColour});
  refused.push_back({roisCategory, "Shuffle all ROIs coloring", anyColour});
  refused.push_back({tractogram, "Save visible fibers to file(s)...", saved});
  refused.push_back({tractsCategory, "Save all visible fibers to file...", saved});
  refused.push_back({group, "Save visible fibers to file...", saved});
  refused.push_back({plainPeaks, "Toggle peaks image", boolean("TogglePeaks")});
  refused.push_back({tractogram, "Toggle 2D fibers mappers", nothing});
  for (const Case &r : refused)
  {
    SCOPED_TRACE(r.node->GetName() + ": " + r.label);
    // Cleared before each trigger, so the comparison demands exactly one message, the needed one.
    dialogs.texts.clear();
    trigger(r.node, r.label);
    EXPECT_EQ(dialogs.texts, QStringList{needed});
    // Checked right after the trigger, on the node it ran on.
    EXPECT_FALSE(r.written(r.node));
  }

  {
    Zelto::Callback callback;
    Zelto::DataManager dataManager(storage);
    Zelto::Fiber::GroupNodes groups(callback, dataManager);
    const Zelto::Fiber::FibersManager standIn(dataManager, callback, groups, {});
    // Cleared once, so a dialog raised by any of these cases shows in the final check.
    dialogs.texts.clear();
    for (const Case &c : cases)
    {
      // The cases run in order on the same nodes, each checked as soon as it is triggered.
      trigger(c.node, c.label);
      EXPECT_TRUE(c.written(c.node)) << c.label;
    }
  }
  EXPECT_TRUE(storage->Exists(group)); // it keeps its active region
  EXPECT_TRUE(dialogs.texts.isEmpty()) << dialogs.texts.join(QLatin1Char('|')).toStdString();
}
