#pragma once
// What the context-menu action tests share: a data storage whose nodes a fibers manager files as
// the analysis view does (so the fiber library's command handlers answer the actions' property
// writes), small tractograms and regions, tract groups with preset lines, a dialog provider that
// records the message boxes and answers the colour and file dialogs from the test, and the
// phantom scenes, node helpers and action runner the other action tests use on their own storages.

#include "berryPluginFramework.h"

#include <ActiveROIsDialogBox.h>
#include <Callback.h>
#include <DataManager.h>
#include <FiberPredicates.h>
#include <FibersManager.h>
#include <GroupNodes.h>
#include <Phantom.h>
#include <ZeltoViewRenderers.h>

#include <mitkCuboid.h>
#include <mitkDataNode.h>
#include <mitkDialogProvider.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkIContextMenuAction.h>
#include <mitkImage.h>
#include <mitkLog.h>
#include <mitkColorProperty.h>
#include <mitkProperties.h>
#include <mitkStandaloneDataStorage.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QFileInfo>
#include <QList>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <itkImage.h>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ActionTest
{
  inline void EnsureApplication()
  {
    static int argc = 1;
    static char name[] = "VeloraViewTests";
    static char *argv[] = {name, nullptr};
    if (!QApplication::instance())
      new QApplication(argc, argv);
  }

  // The settings (the workbench's layout among them) in a folder of their own, the same one for
  // the whole program.
  inline void IsolateSettings()
  {
    static QTemporaryDir settings;
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  }

#ifdef ZELTO_PLUGIN_FILE
  // The plug-ins of the analysis plug-in's folder started, with the settings isolated, so that the
  // workbench lists the views (Window > Show View); false when the analysis plug-in did not start
  // (its error is a failure of the test). Plug-ins started before stay started.
  inline bool StartPlugins()
  {
    IsolateSettings();
    const QString file = QFileInfo(QStringLiteral(ZELTO_PLUGIN_FILE)).absoluteFilePath();
    for (const berry::PluginInfo &plugin : berry::PluginFramework::LoadFolder(QFileInfo(file).absolutePath()))
      if (plugin.file == file)
      {
        EXPECT_TRUE(plugin.started) << plugin.error.toStdString();
      }
    for (const berry::PluginInfo &plugin : berry::PluginFramework::GetPlugins())
      if (plugin.file == file)
        return plugin.started;
    return false;
  }
#endif

  // The phantom of that many streamlines of that many points, generated once per shape.
  inline const Zelto::Phantom::Data &PhantomWith(unsigned int streamlines, unsigned int pointsPerStreamline)
  {
    static std::map<std::pair<unsigned int, unsigned int>, Zelto::Phantom::Data> generated;
    const std::pair<unsigned int, unsigned int> shape{streamlines, pointsPerStreamline};
    auto found = generated.find(shape);
    if (found == generated.end())
    {
      Zelto::Phantom::Options options;
      options.streamlines = streamlines;
      options.pointsPerStreamline = pointsPerStreamline;
      found = generated.emplace(shape, Zelto::Phantom::Generate(options)).first;
    }
    return found->second;
  }

  // A named node of the data added to the storage (under the parent).
  inline mitk::DataNode::Pointer AddNode(mitk::DataStorage *storage, const std::string &name, mitk::BaseData *data,
                                         mitk::DataNode *parent = nullptr, bool visible = true)
  {
    auto node = mitk::DataNode::New();
    node->SetName(name);
    node->SetData(data);
    node->SetVisibility(visible);
    storage->Add(node, parent);
    return node;
  }

  // The lines that a tract group made while it lives takes, without the active-region dialog (set
  // them in `lines`); none once it is gone, however the test ends.
  struct PresetLines
  {
    PresetLines() { Zelto::Fiber::ActiveROIsDialogBox::LinesToAutoSetup = &lines; }
    ~PresetLines() { Zelto::Fiber::ActiveROIsDialogBox::LinesToAutoSetup = nullptr; }
    PresetLines(const PresetLines &) = delete;
    PresetLines &operator=(const PresetLines &) = delete;
    std::map<mitk::DataNode *, Zelto::Fiber::TractGroup::Line> lines;
  };

  // The storage's nodes of that name, in the order added.
  inline std::vector<mitk::DataNode *> NodesNamed(const mitk::DataStorage *storage, const std::string &name)
  {
    std::vector<mitk::DataNode *> found;
    const auto all = storage->GetAll();
    for (const auto &node : *all)
      if (node->GetName() == name)
        found.push_back(node);
    return found;
  }

  // Runs an action as the data manager does: made by name, given the storage, run, deleted.
  template <class Action>
  void RunAction(mitk::DataStorage *storage, const QList<mitk::DataNode::Pointer> &nodes)
  {
    Action action;
    mitk::IContextMenuAction &asAction = action;
    asAction.SetDataStorage(storage);
    asAction.SetSmoothed(false);
    asAction.SetDecimated(false);
    asAction.SetFunctionality(nullptr);
    asAction.Run(nodes);
  }

  // Streamlines along x from -10 to 10 mm (21 points, 1 mm apart) at z = 0.5, one per row y.
  inline mitk::FilteredFiberBundle::Pointer Rows(const std::vector<double> &ys = {0.0, 1.0, 10.0, 11.0})
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    for (double y : ys)
    {
      lines->InsertNextCell(21);
      for (int x = -10; x <= 10; ++x)
        lines->InsertCellPoint(points->InsertNextPoint(x, y, 0.5));
    }
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    return mitk::FilteredFiberBundle::New(polyData.GetPointer());
  }

  inline mitk::Cuboid::Pointer MakeCuboid(const std::array<double, 3> &centre, const std::array<double, 3> &radii)
  {
    auto cuboid = mitk::Cuboid::New();
    mitk::Point3D origin;
    mitk::FillVector3D(origin, centre[0], centre[1], centre[2]);
    mitk::Vector3D spacing;
    mitk::FillVector3D(spacing, radii[0], radii[1], radii[2]);
    cuboid->GetGeometry(0)->SetOrigin(origin);
    cuboid->GetGeometry(0)->SetSpacing(spacing);
    return cuboid;
  }

  // A 3D image over x -10..10, y -10..12, z -1..1 (1 mm voxels) holding the value everywhere.
  template <typename T>
  mitk::Image::Pointer MakeImage(T value)
  {
    using ImageType = itk::Image<T, 3>;
    auto image = ImageType::New();
    typename ImageType::SizeType size{{21, 23, 3}};
    typename ImageType::PointType origin;
    origin[0] = -10;
    origin[1] = -10;
    origin[2] = -1;
    image->SetRegions(size);
    image->SetOrigin(origin);
    image->Allocate();
    image->FillBuffer(value);
    auto result = mitk::Image::New();
    result->InitializeByItkImage(image);
    return result;
  }

  inline mitk::FilteredFiberBundle *BundleOf(const mitk::DataNode *node)
  {
    return node ? dynamic_cast<mitk::FilteredFiberBundle *>(node->GetData()) : nullptr;
  }

  // The first point of every streamline of the node's tractogram, in streamline order.
  inline std::vector<std::array<double, 3>> StartsOf(const mitk::DataNode *node)
  {
    std::vector<std::array<double, 3>> starts;
    vtkPolyData *polyData = BundleOf(node)->GetFiberPolyData();
    for (vtkIdType i = 0; i < polyData->GetNumberOfCells(); ++i)
    {
      vtkIdType count = 0;
      const vtkIdType *ids = nullptr;
      polyData->GetCellPoints(i, count, ids);
      std::array<double, 3> p{};
      polyData->GetPoint(ids[0], p.data());
      starts.push_back(p);
    }
    return starts;
  }

  inline std::string String(const mitk::DataNode *node, const char *key)
  {
    std::string value;
    node->GetStringProperty(key, value);
    return value;
  }

  inline int Int(const mitk::DataNode *node, const char *key)
  {
    int value = -12345;
    EXPECT_TRUE(node->GetIntProperty(key, value)) << key;
    return value;
  }

  // The node's "color" as 0..255 channels; (-1, -1, -1) stays recognisable as the idle colour.
  inline std::array<float, 3> ColorOf(const mitk::DataNode *node, const char *key = "color")
  {
    auto *property = dynamic_cast<mitk::ColorProperty *>(node->GetProperty(key));
    if (!property)
      return {-100.f, -100.f, -100.f};
    const mitk::Color c = property->GetValue();
    return {c[0], c[1], c[2]};
  }

  inline std::array<float, 3> Rgb(const QColor &color)
  {
    return {float(color.redF()), float(color.greenF()), float(color.blueF())};
  }

  inline void SetColor(mitk::DataNode *node, const QColor &color, const char *key = "color")
  {
    node->SetProperty(key, mitk::ColorProperty::New(float(color.redF()), float(color.greenF()), float(color.blueF())));
  }

  // Records the message boxes and answers the colour and file dialogs from the test.
  class ScriptedDialogs : public mitk::DialogProvider
  {
  public:
    struct Box
    {
      QMessageBox::Icon icon;
      QString title;
      QString text;
      bool onlyOk; // one Ok button
      QMessageBox::StandardButtons buttons;
      QWidget *parent;
    };
    std::vector<Box> boxes;

    std::vector<QColor> colorsOffered;
    QColor colorAnswer; // invalid: the user cancels

    struct FileRequest
    {
      QString caption, dir, filter;
    };
    std::vector<FileRequest> openRequests;
    std::vector<FileRequest> saveRequests;
    QString openAnswer;            // empty: the user cancels
    std::deque<QString> saveAnswers; // none left: the user cancels

    QAbstractButton *Exec(QMessageBox &box) override
    {
      const auto buttons = box.buttons();
      boxes.push_back({box.icon(), box.windowTitle(), box.text(),
                       buttons.size() == 1 && box.button(QMessageBox::Ok) != nullptr, box.standardButtons(),
                       box.parentWidget()});
      return box.button(QMessageBox::Ok);
    }

    QColor GetColor(const QColor &initial, QWidget *, const QString &, QColorDialog::ColorDialogOptions) override
    {
      colorsOffered.push_back(initial);
      return colorAnswer;
    }

    QString GetOpenFileName(QWidget *, const QString &caption, const QString &dir, const QString &filter, QString *,
                            QFileDialog::Options) override
    {
      openRequests.push_back({caption, dir, filter});
      return openAnswer;
    }

    QString GetSaveFileName(QWidget *, const QString &caption, const QString &dir, const QString &filter,
                            QString *selectedFilter, QFileDialog::Options) override
    {
      saveRequests.push_back({caption, dir, filter});
      if (saveAnswers.empty())
        return {};
      const QString answer = saveAnswers.front();
      saveAnswers.pop_front();
      if (selectedFilter && selectedFilter->isEmpty())
        *selectedFilter = filter.split(";;").first();
      return answer;
    }

    std::vector<QString> Texts() const
    {
      std::vector<QString> texts;
      for (const Box &box : boxes)
        texts.push_back(box.text);
      return texts;
    }
  };

  // A storage whose nodes a fibers manager files: the manager is handed every node the storage
  // adds or removes, as the analysis view hands them on; what the manager adds or removes while it
  // handles a node is not handed on again. Tests start the manager in their set-up and stop it in
  // their tear-down.
  class ManagedStorage
  {
  protected:
    ManagedStorage() = default;
    ~ManagedStorage() = default;
    ManagedStorage(const ManagedStorage &) = delete;
    ManagedStorage &operator=(const ManagedStorage &) = delete;

    // The function stands in for the view's create-region command.
    void StartManager(std::function<void(mitk::DataNode *)> createRegion)
    {
      groups = std::make_unique<Zelto::Fiber::GroupNodes>(callback, dataManager);
      manager = std::make_unique<Zelto::Fiber::FibersManager>(dataManager, callback, *groups, std::move(createRegion));
      added = storage->AddNodeEvent.AddListener([this](const mitk::DataNode *node) { Added(node); });
      removed = storage->RemoveNodeEvent.AddListener([this](const mitk::DataNode *node) { Removed(node); });
    }

    void StopManager()
    {
      storage->AddNodeEvent.RemoveListener(added);
      storage->RemoveNodeEvent.RemoveListener(removed);
      manager.reset();
      groups.reset();
    }

    mitk::StandaloneDataStorage::Pointer storage = mitk::StandaloneDataStorage::New();
    Zelto::DataManager dataManager{storage};
    Zelto::Callback callback;
    std::unique_ptr<Zelto::Fiber::GroupNodes> groups;
    std::unique_ptr<Zelto::Fiber::FibersManager> manager;

  private:
    void Added(const mitk::DataNode *constNode)
    {
      if (handling)
        return;
      handling = true;
      auto *node = const_cast<mitk::DataNode *>(constNode);
      if (manager->UpdateGroupIfRequired(node))
        manager->GroupAdded(node);
      else if (node->GetData())
        manager->NodeAdded(node);
      handling = false;
    }

    void Removed(const mitk::DataNode *node)
    {
      if (handling)
        return;
      handling = true;
      manager->NodeRemoved(const_cast<mitk::DataNode *>(node));
      handling = false;
    }

    mitk::MessageFunctionDelegate1<const mitk::DataNode *> added{[](const mitk::DataNode *) {}};
    mitk::MessageFunctionDelegate1<const mitk::DataNode *> removed{[](const mitk::DataNode *) {}};
    bool handling = false;
  };

  // Scripted dialogs that stand in for the user from construction to destruction (for fixtures of their own).
  class InstalledDialogs : public ScriptedDialogs
  {
  public:
    InstalledDialogs() { mitk::DialogProvider::SetInstance(this); }
    ~InstalledDialogs() override { mitk::DialogProvider::SetInstance(nullptr); }
    InstalledDialogs(const InstalledDialogs &) = delete;
    InstalledDialogs &operator=(const InstalledDialogs &) = delete;
  };

  // A storage filed by a fibers manager, the dialogs scripted, the log's warnings recorded and the
  // settings in a folder of the suite's own.
  class ManagedStorageTest : public ::testing::Test, protected ManagedStorage
  {
  protected:
    ScriptedDialogs dialogs;
    std::map<mitk::DataNode *, Zelto::Fiber::TractGroup::Line> presets;
    std::vector<std::string> warnings;
    mitk::LogSink previousSink;
    QTemporaryDir folder;

    static void SetUpTestSuite()
    {
      EnsureApplication();
      // The suite's own settings, in a folder of its own.
      static QTemporaryDir settingsFolder;
      QCoreApplication::setOrganizationName("ZeltoTest");
      QCoreApplication::setApplicationName("VeloraViewActionTests");
      for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, settingsFolder.filePath("user"));
    }

    void SetUp() override
    {
      ASSERT_TRUE(folder.isValid());
      QSettings().clear();
      mitk::DialogProvider::SetInstance(&dialogs);
      Zelto::Fiber::ActiveROIsDialogBox::LinesToAutoSetup = &presets;
      Zelto::View::Set2DRenderersProvider([] { return Zelto::View::RendererList{}; });
      previousSink = mitk::SetLogSink(
        [this](const mitk::LogMessage &message)
        {
          if (message.level >= mitk::LogLevel::Warn)
            warnings.push_back(message.text);
        });
      StartManager([](mitk::DataNode *) {});
    }

    void TearDown() override
    {
      StopManager();
      mitk::SetLogSink(previousSink);
      Zelto::View::Set2DRenderersProvider({});
      Zelto::Fiber::ActiveROIsDialogBox::LinesToAutoSetup = nullptr;
      mitk::DialogProvider::SetInstance(nullptr);
    }

    mitk::DataNode::Pointer Add(const std::string &name, mitk::BaseData *data, mitk::DataNode *parent = nullptr)
    {
      return AddNode(storage, name, data, parent);
    }
    mitk::DataNode::Pointer Tractogram(const std::string &name,
                                       const std::vector<double> &rows = {0.0, 1.0, 10.0, 11.0})
    {
      return Add(name, Rows(rows));
    }
    mitk::DataNode::Pointer Mask(const std::string &name)
    {
      auto node = mitk::DataNode::New();
      node->SetName(name);
      node->SetData(MakeImage<unsigned char>(1));
      node->SetBoolProperty("binary", true);
      node->SetVisibility(true);
      storage->Add(node);
      return node;
    }

    // A tract group of the tractogram selecting what touches the region.
    mitk::DataNode *CreateGroup(mitk::DataNode *tractogram, mitk::DataNode *region)
    {
      Zelto::Fiber::TractGroup::Line line;
      line.active = true;
      line.mode = Zelto::Fiber::AnyPart;
      line.isNot = false;
      presets = {{region, line}};
      tractogram->SetBoolProperty("CreateNewTractGroup", true);
      const auto found = dataManager.GetAll(Zelto::Fiber::GetTractGroupPredicate(), tractogram);
      return found.empty() ? nullptr : found.back();
    }

    std::vector<mitk::DataNode *> Named(const std::string &name) const { return NodesNamed(storage, name); }

    mitk::DataNode *TractsNode() const { return groups->TractsNode; }
    mitk::DataNode *ROIsNode() const { return groups->ROIsNode; }
  };
} // namespace ActionTest
