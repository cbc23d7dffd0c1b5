/*
 * The workbench's main window: render windows in the centre, the data manager and level window
 * docked on the left, and a status bar that shows the selected position and the grey value under
 * it. Files and scenes are loaded into the shared data storage through OpenFiles, which fits the
 * views when the storage held nothing drawable or a scene came in. Single nodes and scenes are
 * saved through the writer registry and SceneIO. Plug-in views are made on demand by ShowView,
 * each in a dock whose close ends the view through CloseView. Storage events and visibility check
 * boxes schedule one deferred level-window update per event-loop turn.
 */
#include "QmitkWorkbenchWindow.h"
#include "WorkbenchLogModule.h"

#include "QmitkDataManagerView.h"
#include "SamplePhantom.h"
#include "QmitkLevelWindowWidget.h"
#include "QmitkProgressBar.h"
#include "QmitkRenderWindow.h"
#include "QmitkRenderWindowPart.h"
#include "ZeltoViewRenderers.h"
#include "berryExtensionType.h"
#include "berryPluginFramework.h"
#include "berryQtViewPart.h"
#include "mitkCustomMimeType.h"
#include "mitkDialogProvider.h"
#include "mitkFileReaderRegistry.h"
#include "mitkFileWriterRegistry.h"
#include "mitkIFileReader.h"
#include "mitkIFileWriter.h"
#include "mitkIOMimeTypes.h"
#include "mitkIOUtil.h"
#include "mitkImage.h"
#include "mitkLog.h"
#include "mitkProgressBar.h"
#include "mitkRenderingManager.h"
#include "mitkSceneIO.h"
#include "mitkStandaloneDataStorage.h"
#include "mitkWorkbenchContext.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace
{
  using StorageDelegate = mitk::MessageDelegate1<QmitkWorkbenchWindow, const mitk::DataNode *>;
  // Share of the screen's free area the window takes on the first start.
  const double FirstStartShare = 0.85;
  // The extension point read both when building the Show View menu and when ShowView makes a view,
  // so the menu offers exactly the elements ShowView can find.
  const char *const ViewsPoint = "org.blueberry.ui.views";

  // The dock of a view: closing it (its close button, or a close event however sent) ends the
  // view, as the host does, so that a view never lives on hidden.
  class ViewDock : public QDockWidget
  {
  public:
    // The callback gets the dock itself, which is the key CloseView uses to find the view's entry
    // in m_Views.
    ViewDock(const QString &title, QWidget *parent, std::function<void(QDockWidget *)> closed)
      : QDockWidget(title, parent), m_Closed(std::move(closed))
    {
    }

  protected:
    void closeEvent(QCloseEvent *event) override
    {
      // The base class runs first; only a close that is still accepted afterwards ends the view,
      // so an ignored close event leaves it alive.
      QDockWidget::closeEvent(event);
      if (event->isAccepted() && m_Closed)
        m_Closed(this);
    }

  private:
    std::function<void(QDockWidget *)> m_Closed;
  };

  // Reads the element at index offset, not at a byte offset. For example, offset 5 with T = short
  // copies bytes 10 and 11. memcpy avoids any alignment requirement on the buffer.
  template <typename T>
  double ReadAs(const void *buffer, std::size_t offset)
  {
    T value;
    std::memcpy(&value, static_cast<const char *>(buffer) + offset * sizeof(T), sizeof(T));
    return static_cast<double>(value);
  }

  // The first component of the voxel at a world position (first time step); false outside the
  // image or for a pixel type without a plain number.
  bool GreyValueAt(const mitk::Image *image, const mitk::Point3D &world, double &value)
  {
    // An uninitialised image, or one without a data buffer, gives no value rather than a read.
    if (!image || !image->IsInitialized() || !image->GetData())
      return false;
    // The world point becomes a continuous index, which is rounded to the nearest voxel per axis
    // below.
    mitk::Point3D index;
    image->GetGeometry()->WorldToIndex(world, index);
    std::size_t offset = 0;
    std::size_t stride = 1;
    for (int i = 0; i < 3; ++i)
    {
      // floor(x + 0.5) rounds halves up: 2.5 gives 3 and -0.4 gives 0. The negated test also
      // rejects NaN, which would pass a plain "rounded < 0" check.
      const double rounded = std::floor(index[i] + 0.5);
      const unsigned int size = image->GetDimension(i);
      if (!(rounded >= 0.0) || rounded >= static_cast<double>(size))
        return false;
      // The offset is built as x + y*sizeX + z*sizeX*sizeY. With sizes 10, 20, 5 and index (3, 4,
      // 2) it is 3 + 40 + 400 = 443.
      offset += static_cast<std::size_t>(rounded) * stride;
      stride *= size;
    }
    const mitk::PixelType type = image->GetPixelType();
    // The voxel offset is scaled to components, so it points at the voxel's first component. With
    // three components, voxel 443 starts at element 1329.
    offset *= type.GetNumberOfComponents();
    const void *data = image->GetData();
    // Each numeric component type is read as its own C type and then widened to double; any other
    // component type gives false.
    switch (type.GetComponentType())
    {
      case itk::IOComponentEnum::UCHAR: value = ReadAs<unsigned char>(data, offset); return true;
      case itk::IOComponentEnum::CHAR: value = ReadAs<signed char>(data, offset); return true;
      case itk::IOComponentEnum::USHORT: value = ReadAs<unsigned short>(data, offset); return true;
      case itk::IOComponentEnum::SHORT: value = ReadAs<short>(data, offset); return true;
      case itk::IOComponentEnum::UINT: value = ReadAs<unsigned int>(data, offset); return true;
      case itk::IOComponentEnum::INT: value = ReadAs<int>(data, offset); return true;
      case itk::IOComponentEnum::ULONG: value = ReadAs<unsigned long>(data, offset); return true;
      case itk::IOComponentEnum::LONG: value = ReadAs<long>(data, offset); return true;
      case itk::IOComponentEnum::ULONGLONG: value = ReadAs<unsigned long long>(data, offset); return true;
      case itk::IOComponentEnum::LONGLONG: value = ReadAs<long long>(data, offset); return true;
      case itk::IOComponentEnum::FLOAT: value = ReadAs<float>(data, offset); return true;
      case itk::IOComponentEnum::DOUBLE: value = ReadAs<double>(data, offset); return true;
      default: return false;
    }
  }
} // namespace

// The widgets made here are given parents when they are set as the central widget, into docks or
// into the status bar.
QmitkWorkbenchWindow::QmitkWorkbenchWindow(mitk::DataStorage *storage, QWidget *parent)
  : QMainWindow(parent),
    m_DataStorage(storage),
    m_RenderWindows(new QmitkRenderWindowPart(this)),
    m_DataManager(new QmitkDataManagerView()),
    m_LevelWindow(new QmitkLevelWindowWidget()),
    m_PositionLabel(new QLabel())
{
  setWindowTitle(tr("Zelto Workbench"));
  setObjectName(QStringLiteral("ZeltoWorkbenchWindow"));
  setDockNestingEnabled(true);
  setCentralWidget(m_RenderWindows);
  // Both the render windows and the data manager get the storage before any menu or signal can use
  // them.
  m_RenderWindows->SetDataStorage(m_DataStorage);
  m_DataManager->SetDataStorage(m_DataStorage);

  // The docks' object names are what saveState and restoreState use to match docks between runs.
  auto *dataDock = new QDockWidget(tr("Data Manager"), this);
  dataDock->setObjectName(QStringLiteral("org.mitk.views.datamanager"));
  dataDock->setWidget(m_DataManager);
  addDockWidget(Qt::LeftDockWidgetArea, dataDock);
  auto *levelDock = new QDockWidget(tr("Level Window"), this);
  levelDock->setObjectName(QStringLiteral("org.mitk.views.levelwindow"));
  levelDock->setWidget(m_LevelWindow);
  addDockWidget(Qt::LeftDockWidgetArea, levelDock);

  statusBar()->addWidget(m_PositionLabel, 1);
  statusBar()->addPermanentWidget(new QmitkProgressBar());

  // The context is a shared instance. The destructor gives back the render window part only if it
  // is still this window's.
  mitk::WorkbenchContext *context = mitk::WorkbenchContext::GetInstance();
  context->SetDataStorage(m_DataStorage);
  context->SetRenderWindowPart(m_RenderWindows);
  QmitkRenderWindowPart *part = m_RenderWindows;
  // The provider captures the part, not the window. The destructor replaces it with an empty one,
  // so it never runs on a deleted part.
  Zelto::View::Set2DRenderersProvider([part] {
    Zelto::View::RendererList renderers;
    for (QmitkRenderWindow *window : part->GetWindows())
      if (window->Is2D())
        renderers.push_back(window->GetRenderer());
    return renderers;
  });

  connect(m_RenderWindows, &QmitkRenderWindowPart::SelectedPositionChanged, this, &QmitkWorkbenchWindow::ShowPosition);
  // The level window shows the first selected image, else the topmost visible one.
  connect(context, &mitk::WorkbenchContext::DataManagerSelectionChanged, this,
          [this](const QList<mitk::DataNode::Pointer> &nodes) {
            // The first image in selection order wins. A selection without images leaves the
            // pointer null, so UpdateLevelWindowNode falls back to the topmost visible image.
            m_SelectedImage = nullptr;
            for (const auto &node : nodes)
              if (dynamic_cast<mitk::Image *>(node->GetData()))
              {
                m_SelectedImage = node;
                break;
              }
            UpdateLevelWindowNode();
          });
  if (m_DataStorage)
  {
    // Additions and removals both go to StorageChanged. The delegates are built the same way in
    // the destructor so RemoveListener finds them.
    m_DataStorage->AddNodeEvent.AddListener(StorageDelegate(this, &QmitkWorkbenchWindow::StorageChanged));
    m_DataStorage->RemoveNodeEvent.AddListener(StorageDelegate(this, &QmitkWorkbenchWindow::StorageChanged));
  }
  // A check box of the data manager shows or hides a node.
  connect(m_DataManager->GetTree(), &QTreeWidget::itemChanged, this, &QmitkWorkbenchWindow::ScheduleLevelWindowUpdate);
  // A temporary storage holding only the chosen nodes lets the rendering manager fit the views to
  // their bounds alone.
  connect(m_DataManager, &QmitkDataManagerView::ReinitRequested, this, [this](const QList<mitk::DataNode::Pointer> &nodes) {
    auto selected = mitk::StandaloneDataStorage::New();
    for (const auto &node : nodes)
      selected->Add(node);
    mitk::RenderingManager::GetInstance()->InitializeViewsByBoundingObjects(selected);
  });
  CreateMenus();
  // The status text and the level window are set once here, before any position change or storage
  // event arrives.
  ShowPosition(m_RenderWindows->GetSelectedPosition());
  UpdateLevelWindowNode();
}

QmitkWorkbenchWindow::~QmitkWorkbenchWindow()
{
  // The listeners go first, so no storage event reaches a window that is half destroyed.
  if (m_DataStorage)
  {
    m_DataStorage->AddNodeEvent.RemoveListener(StorageDelegate(this, &QmitkWorkbenchWindow::StorageChanged));
    m_DataStorage->RemoveNodeEvent.RemoveListener(StorageDelegate(this, &QmitkWorkbenchWindow::StorageChanged));
  }
  for (const OpenView &open : m_Views)
  {
    // Each view is destroyed through the extension registry before its dock is deleted, in the
    // same order CloseView uses.
    berry::ExtensionType::destroy(open.type, open.view);
    delete open.dock;
  }
  m_Views.clear();
  Zelto::View::Set2DRenderersProvider({});
  mitk::WorkbenchContext *context = mitk::WorkbenchContext::GetInstance();
  if (context->GetRenderWindowPart() == m_RenderWindows)
    context->SetRenderWindowPart(nullptr);
  // The published selection is emptied, so no selection from this window outlives it.
  context->SetDataManagerSelection({});
}

void QmitkWorkbenchWindow::CreateMenus()
{
  QMenu *file = menuBar()->addMenu(tr("&File"));
  QAction *open = file->addAction(tr("&Open..."), this, &QmitkWorkbenchWindow::FileOpen);
  open->setShortcut(QKeySequence::Open);
  QAction *save = file->addAction(tr("&Save..."), this, &QmitkWorkbenchWindow::FileSave);
  save->setShortcut(QKeySequence::Save);
  QAction *saveScene = file->addAction(tr("Save S&cene..."), this, &QmitkWorkbenchWindow::FileSaveScene);
  saveScene->setObjectName(QStringLiteral("SaveSceneAction"));
  file->addSeparator();
  file->addAction(tr("&Reinit"), this, &QmitkWorkbenchWindow::Reinit);
  file->addSeparator();
  QAction *quit = file->addAction(tr("E&xit"), this, &QWidget::close);
  quit->setShortcut(QKeySequence::Quit);

  QMenu *window = menuBar()->addMenu(tr("&Window"));
  m_ShowViewMenu = window->addMenu(tr("Show &View"));
  // Every "view" element gets one entry. Its icon is a resource under the contributor's name, and
  // its data is the view id.
  const QList<berry::ConfigurationElement> views =
    berry::PluginFramework::GetConfigurationElementsFor(QString::fromLatin1(ViewsPoint));
  for (const berry::ConfigurationElement &element : views)
  {
    if (element.name != QLatin1String("view"))
      continue;
    const QString id = element.GetAttribute(QStringLiteral("id"));
    const QString iconPath = element.GetAttribute(QStringLiteral("icon"));
    const QIcon icon = iconPath.isEmpty() ? QIcon() : QIcon(QStringLiteral(":/%1/%2").arg(element.contributor, iconPath));
    QAction *action = m_ShowViewMenu->addAction(icon, element.GetAttribute(QStringLiteral("name")));
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { ShowView(id); });
  }
  // The menu is disabled when no plug-in declares a view.
  m_ShowViewMenu->setEnabled(!m_ShowViewMenu->isEmpty());
}

void QmitkWorkbenchWindow::Report(const QString &title, const QString &text)
{
  // The box goes through the dialog provider rather than exec(), like every other dialog of this
  // window.
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
  mitk::DialogProvider::Instance().Exec(box);
}

// Returns how many files were opened; nodes are not counted. It returns 0 for an empty list or a
// missing storage.
int QmitkWorkbenchWindow::OpenFiles(const QStringList &files)
{
  if (files.isEmpty() || !m_DataStorage)
    return 0;
  // Nothing shown yet: the views are fitted to the first data, as they are after a scene. What
  // counts is data the windows draw and fit to (images, tractograms, peaks, surfaces, selection
  // objects); the group nodes that only order the data manager (the views' categories) and the
  // views' own helpers stay out of the windows' box and show nothing, and so does empty data.
  const auto before = m_DataStorage->GetAll();
  // This is computed before loading. A node counts only if it has non-empty data and its
  // "includeInBoundingBox" is on (a missing property counts as on). A storage holding only a
  // data-less group node therefore counts as empty.
  const bool wasEmpty = std::none_of(before->begin(), before->end(), [](const mitk::DataNode::Pointer &node) {
    const mitk::BaseData *data = node->GetData();
    return data && !data->IsEmpty() && node->IsOn("includeInBoundingBox", nullptr, true);
  });
  bool sceneOpened = false;
  mitk::ProgressBar *progress = mitk::ProgressBar::GetInstance();
  // There is one step per file. Each file consumes its step below whether it opened or failed, so
  // the bar always finishes.
  progress->AddStepsToDo(static_cast<unsigned int>(files.size()));
  int opened = 0;
  for (const QString &file : files)
  {
    statusBar()->showMessage(tr("Opening %1...").arg(file));
    // What went wrong, naming the file once (the reader registry's messages name it already).
    QString error;
    // A path that is no regular file is reported without asking any reader.
    if (!QFileInfo(file).isFile())
      error = tr("Cannot read %1: the file does not exist.").arg(file);
    else
    {
      try
      {
        // Scene files go through SceneIO and rename the window. Every other file goes to the
        // reader registry, which adds its nodes to the storage.
        if (mitk::SceneIO::IsSceneFile(file.toStdString()))
        {
          OpenScene(file);
          ShowSceneName(file);
          sceneOpened = true;
        }
        else
          mitk::IOUtil::Load(file.toStdString(), *m_DataStorage);
        ++opened;
      }
      catch (const std::exception &e)
      {
        // The file name is prefixed only when the exception text does not already contain it.
        error = QString::fromLocal8Bit(e.what());
        if (!error.contains(file))
          error = tr("Cannot read %1: %2").arg(file, error);
      }
    }
    progress->Progress();
    if (!error.isEmpty())
    {
      // The box stands for itself: nothing is being opened while it is shown.
      statusBar()->clearMessage();
      MITK_ERROR(WorkbenchLogModule) << error.toStdString();
      Report(tr("Open file"), error);
    }
  }
  statusBar()->clearMessage();
  // A scene is shown as a whole, whatever views its nodes asked for as they arrived.
  if (opened > 0 && (wasEmpty || sceneOpened))
    Reinit();
  else if (opened > 0)
    mitk::RenderingManager::GetInstance()->RequestUpdateAll();
  return opened;
}

// Returns false, after a message box, when there is no node or no data, or when the writer throws.
bool QmitkWorkbenchWindow::SaveNode(const mitk::DataNode *node, const QString &file)
{
  if (!node || !node->GetData())
  {
    Report(tr("Save file"), tr("There is no data to save."));
    return false;
  }
  try
  {
    mitk::IOUtil::Save(node->GetData(), file.toStdString());
    return true;
  }
  catch (const std::exception &e)
  {
    MITK_ERROR(WorkbenchLogModule) << "Could not save " << file.toStdString() << ": " << e.what();
    Report(tr("Save file"), tr("Could not save %1:\n%2").arg(file, QString::fromLocal8Bit(e.what())));
    return false;
  }
}

void QmitkWorkbenchWindow::ShowSceneName(const QString &file)
{
  const std::string path = file.toStdString();
  // The window title names the scene file without its extension.
  const QString name =
    QString::fromStdString(mitk::IOMimeTypes::SCENE_MIMETYPE().GetFilenameWithoutExtension(path));
  setWindowTitle(tr("%1 - Zelto Workbench").arg(name));
}

void QmitkWorkbenchWindow::OpenScene(const QString &file)
{
  auto scene = mitk::SceneIO::New();
  // The nodes are loaded straight into this window's storage.
  scene->LoadScene(file.toStdString(), m_DataStorage);
  // Nodes whose data could not be read keep their properties only; the user learns which, and
  // why, before saving the scene again would store them without their data.
  const mitk::DataStorage::SetOfObjects *left = scene->GetNodesWithoutData();
  // A scene whose nodes all have their data opens silently.
  if (!left || left->empty())
    return;
  QStringList lines;
  // Each line gives the node's name in quotes and the reason SceneIO recorded for it.
  for (const auto &node : *left)
    lines << QStringLiteral("\"%1\": %2").arg(QString::fromStdString(node->GetName()),
                                               QString::fromStdString(scene->GetDataError(node)));
  const QString text = tr("The scene %1 was opened, but the data of these nodes could not be read; they keep only "
                          "their properties:\n%2")
                         .arg(file, lines.join(QLatin1Char('\n')));
  MITK_WARN(WorkbenchLogModule) << text.toStdString();
  Report(tr("Open file"), text);
}

// Returns false when there is no storage or SceneIO reports a failure. A scene saved with some
// nodes' properties only still counts as saved.
bool QmitkWorkbenchWindow::SaveScene(const QString &file)
{
  if (!m_DataStorage)
    return false;
  // Helper objects are what a view keeps for itself while it is open (the tracking view's outputs,
  // for one): they belong to that view, not to the user's scene.
  auto nodes = mitk::DataStorage::SetOfObjects::New();
  const auto all = m_DataStorage->GetAll();
  for (const auto &node : *all)
  {
    bool helper = false;
    // A node without the property stays in the scene, because helper keeps its false default.
    node->GetBoolProperty("helper object", helper);
    if (!helper)
      nodes->push_back(node);
  }
  auto scene = mitk::SceneIO::New();
  if (!scene->SaveScene(nodes, m_DataStorage, file.toStdString()))
  {
    Report(tr("Save scene"),
           tr("Could not save the scene %1:\n%2").arg(file, QString::fromStdString(scene->GetLastError())));
    return false;
  }
  // The title changes only after a successful save.
  ShowSceneName(file);
  const mitk::DataStorage::SetOfObjects *left = scene->GetNodesWithoutData();
  if (left && !left->empty())
  {
    QStringList names;
    for (const auto &node : *left)
      names << QStringLiteral("\"%1\"").arg(QString::fromStdString(node->GetName()));
    Report(tr("Save scene"), tr("The scene %1 was saved, but no file format stores the data of these nodes; "
                                "they keep only their properties:\n%2")
                               .arg(file, names.join(QLatin1Char('\n'))));
  }
  return true;
}

// The last folder is shared with Open and Save, under one settings key.
void QmitkWorkbenchWindow::FileSaveScene()
{
  QSettings settings;
  const QString dir = settings.value(QStringLiteral("Workbench/LastFolder")).toString();
  QString file = mitk::DialogProvider::Instance().GetSaveFileName(this, tr("Save Scene"), dir,
                                                                   tr("Scenes (*.zscene)"), nullptr, {});
  if (file.isEmpty())
    return;
  // A name SceneIO does not recognise as a scene gets the extension appended: "study" becomes
  // "study.zscene".
  if (!mitk::SceneIO::IsSceneFile(file.toStdString()))
    file += QStringLiteral(".zscene");
  settings.setValue(QStringLiteral("Workbench/LastFolder"), QFileInfo(file).absolutePath());
  SaveScene(file);
}

void QmitkWorkbenchWindow::Reinit()
{
  if (m_DataStorage)
    mitk::RenderingManager::GetInstance()->InitializeViewsByBoundingObjects(m_DataStorage);
}

// MakeSamplePhantom's result says whether files are being written. In that case a status message
// and one progress step are added here and consumed in the callback.
void QmitkWorkbenchWindow::OpenSamplePhantom(const QString &folder, const QString &phantomProgram)
{
  // The files come from the event loop, after this has returned.
  const auto writing = std::make_shared<bool>(false);
  *writing = MakeSamplePhantom(folder, phantomProgram, this, [this, writing](const QStringList &files) {
    if (*writing)
    {
      statusBar()->clearMessage();
      mitk::ProgressBar::GetInstance()->Progress();
    }
    OpenFiles(files);
  });
  if (*writing)
  {
    statusBar()->showMessage(tr("Writing the sample phantom to %1 (this takes a few seconds)...").arg(folder));
    mitk::ProgressBar::GetInstance()->AddStepsToDo(1);
  }
}

// The filters follow the Qt dialog form. "All readable files" comes first, then one filter per
// category in sorted order, then "All files".
QStringList QmitkWorkbenchWindow::GetOpenFilters()
{
  // The registered readers' kinds of file, and scenes, which open through SceneIO.
  std::vector<mitk::CustomMimeType> mimeTypes;
  for (mitk::IFileReader *reader : mitk::FileReaderRegistry::GetAllReaders())
    if (const mitk::CustomMimeType *mimeType = reader->GetMimeType())
      mimeTypes.push_back(*mimeType);
  // Scenes get a filter of their own and join "All readable files".
  mimeTypes.push_back(mitk::IOMimeTypes::SCENE_MIMETYPE());

  // The map keeps categories sorted by name and merges readers that share a category.
  std::map<QString, QStringList> byCategory;
  QStringList readable;
  for (const mitk::CustomMimeType &mimeType : mimeTypes)
  {
    QString category = QString::fromStdString(mimeType.GetCategory());
    if (category.isEmpty())
      category = tr("Other files");
    QStringList &patterns = byCategory[category];
    for (const std::string &extension : mimeType.GetExtensions())
    {
      const QString pattern = QStringLiteral("*.") + QString::fromStdString(extension);
      // Both lists skip duplicates. Two readers of ".nii" in one category still give a single
      // "*.nii".
      if (!patterns.contains(pattern))
        patterns << pattern;
      if (!readable.contains(pattern))
        readable << pattern;
    }
  }
  QStringList filters;
  if (!readable.isEmpty())
    filters << tr("All readable files (%1)").arg(readable.join(QLatin1Char(' ')));
  for (const auto &[category, patterns] : byCategory)
    if (!patterns.isEmpty())
      filters << QStringLiteral("%1 (%2)").arg(category, patterns.join(QLatin1Char(' ')));
  filters << tr("All files (*)");
  return filters;
}

void QmitkWorkbenchWindow::FileOpen()
{
  QSettings settings;
  const QString dir = settings.value(QStringLiteral("Workbench/LastFolder")).toString();
  const QStringList files = mitk::DialogProvider::Instance().GetOpenFileNames(
    this, tr("Open"), dir, GetOpenFilters().join(QStringLiteral(";;")), nullptr, {});
  if (files.isEmpty())
    return;
  // The folder remembered is the first chosen file's.
  settings.setValue(QStringLiteral("Workbench/LastFolder"), QFileInfo(files.front()).absolutePath());
  OpenFiles(files);
}

void QmitkWorkbenchWindow::FileSave()
{
  // Only the first selected node is saved.
  const QList<mitk::DataNode::Pointer> selected = m_DataManager->GetSelectedNodes();
  if (selected.isEmpty())
  {
    Report(tr("Save file"), tr("Select the node to save in the data manager first."));
    return;
  }
  const mitk::DataNode *node = selected.front();
  const QString name = QString::fromStdString(node->GetName());
  // The list is empty when the node has no data or no writer takes it.
  const QStringList filters = GetSaveFilters(node->GetData());
  if (filters.isEmpty())
  {
    Report(tr("Save file"), node->GetData() ? tr("No file format stores the data of \"%1\".").arg(name)
                                            : tr("There is no data to save."));
    return;
  }
  QSettings settings;
  const QString dir = settings.value(QStringLiteral("Workbench/LastFolder")).toString();
  // The name proposed is the node's, in the first format offered.
  const QString proposed = name + ExtensionsOfFilter(filters.front()).value(0);
  const QString start = dir.isEmpty() ? proposed : dir + QLatin1Char('/') + proposed;
  QString chosenFilter = filters.front();
  mitk::DialogProvider &dialogs = mitk::DialogProvider::Instance();
  QString file = dialogs.GetSaveFileName(this, tr("Save"), start, filters.join(QStringLiteral(";;")), &chosenFilter, {});
  if (file.isEmpty())
    return;
  // A name typed without the extension of a format offered ("sub.01" has none) is saved in the
  // format chosen. The dialog asked about overwriting only the name as typed, so the completed
  // one is asked about here.
  bool typed = false;
  // The match is case-insensitive against every extension of every offered filter, so "Brain.NII"
  // counts as typed.
  for (const QString &filter : filters)
    for (const QString &extension : ExtensionsOfFilter(filter))
      typed = typed || QFileInfo(file).fileName().endsWith(extension, Qt::CaseInsensitive);
  if (!typed)
  {
    // "sub.01" saved with a chosen NRRD filter becomes "sub.01.nrrd". If the returned filter is
    // not one of the offered ones, the first filter's extension is used.
    file += ExtensionsOfFilter(filters.contains(chosenFilter) ? chosenFilter : filters.front()).value(0);
    if (QFileInfo::exists(file))
    {
      QMessageBox box(QMessageBox::Question, tr("Save file"),
                      tr("%1 already exists. Do you want to replace it?").arg(file), QMessageBox::NoButton, this);
      QAbstractButton *replace = box.addButton(tr("Replace"), QMessageBox::AcceptRole);
      box.addButton(QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Cancel);
      // Anything but Replace, including closing the box, cancels the save.
      if (dialogs.Exec(box) != replace)
        return;
    }
  }
  settings.setValue(QStringLiteral("Workbench/LastFolder"), QFileInfo(file).absolutePath());
  SaveNode(node, file);
}

// The writers are taken in the order the registry returns them. A later writer for a kind already
// listed, or one whose kind has no extensions, adds no filter.
QStringList QmitkWorkbenchWindow::GetSaveFilters(const mitk::BaseData *data)
{
  // One filter per kind of file a writer taking the data makes, best writer first.
  QStringList filters;
  std::vector<std::string> kinds;
  for (mitk::IFileWriter *writer : mitk::FileWriterRegistry::GetWriters(data))
  {
    const mitk::CustomMimeType *mimeType = writer->GetMimeType();
    if (!mimeType || std::find(kinds.begin(), kinds.end(), mimeType->GetName()) != kinds.end())
      continue;
    QStringList patterns;
    for (const std::string &extension : mimeType->GetExtensions())
      patterns << QStringLiteral("*.") + QString::fromStdString(extension);
    if (patterns.isEmpty())
      continue;
    kinds.push_back(mimeType->GetName());
    // The label is the kind's comment, or else the writer's description.
    QString label = QString::fromStdString(mimeType->GetComment());
    if (label.isEmpty())
      label = QString::fromStdString(writer->GetDescription());
    filters << QStringLiteral("%1 (%2)").arg(label, patterns.join(QLatin1Char(' ')));
  }
  return filters;
}

QStringList QmitkWorkbenchWindow::ExtensionsOfFilter(const QString &filter)
{
  // The patterns "*.ext", compound extensions included: ".nii.gz".
  static const QRegularExpression pattern(QStringLiteral(R"(\*((?:\.[^\s.()]+)+))"));
  QStringList extensions;
  for (const QRegularExpressionMatch &match : pattern.globalMatch(filter))
    extensions << match.captured(1);
  return extensions;
}

// A view that is already open is shown, raised and focused as the same instance. Otherwise the
// element with this id is made into a new view. The result is null when no element has the id or
// its class is no view.
berry::QtViewPart *QmitkWorkbenchWindow::ShowView(const QString &id)
{
  for (const OpenView &open : m_Views)
    if (open.id == id)
    {
      open.dock->show();
      open.dock->raise();
      open.view->SetFocus();
      return open.view;
    }
  const QList<berry::ConfigurationElement> views =
    berry::PluginFramework::GetConfigurationElementsFor(QString::fromLatin1(ViewsPoint));
  for (const berry::ConfigurationElement &element : views)
  {
    if (element.name != QLatin1String("view") || element.GetAttribute(QStringLiteral("id")) != id)
      continue;
    const QString className = element.GetAttribute(QStringLiteral("class"));
    // The class is looked up by name. construct may give null when no plug-in provides the class.
    const int type = berry::ExtensionType::type(className);
    QObject *object = berry::ExtensionType::construct(type);
    auto *view = qobject_cast<berry::QtViewPart *>(object);
    if (!view)
    {
      MITK_ERROR(WorkbenchLogModule) << "The view " << id.toStdString() << " cannot be made: "
                            << (object ? "its class is no view" : "no plug-in provides its class ")
                            << className.toStdString();
      // The object is destroyed even when it is not a view, so nothing made here is left behind.
      berry::ExtensionType::destroy(type, object);
      statusBar()->showMessage(tr("The view %1 cannot be opened.").arg(element.GetAttribute(QStringLiteral("name"))));
      return nullptr;
    }
    auto *dock = new ViewDock(element.GetAttribute(QStringLiteral("name")), this,
                              [this](QDockWidget *closed) { CloseView(closed); });
    dock->setObjectName(id);
    // A form taller or wider than the room its dock gets scrolls, so that no view asks the window
    // for more than a small screen holds.
    auto *scroll = new QScrollArea(dock);
    scroll->setObjectName(id + QStringLiteral(".scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    scroll->setWidget(content);
    dock->setWidget(scroll);
    // The view builds its form inside the scrolled content widget, not in the dock directly.
    view->CreateQtPartControl(content);
    addDockWidget(Qt::RightDockWidgetArea, dock);
    // Another view already docked on the right shares its place as a tab, so that each keeps the
    // whole height a small screen has (one under the other, neither would show its form).
    for (const OpenView &open : m_Views)
      if (!open.dock->isHidden() && !open.dock->isFloating() && dockWidgetArea(open.dock) == Qt::RightDockWidgetArea)
      {
        tabifyDockWidget(open.dock, dock);
        break;
      }
    // The view is registered only after its dock is fully set up, so the loop above never tabs a
    // dock onto itself.
    m_Views.append({id, type, view, dock});
    dock->show();
    dock->raise();
    view->SetFocus();
    return view;
  }
  return nullptr;
}

void QmitkWorkbenchWindow::CloseView(QDockWidget *dock)
{
  for (int i = 0; i < m_Views.size(); ++i)
  {
    if (m_Views[i].dock != dock)
      continue;
    // The entry is taken out first, so the view is not destroyed twice when the window later
    // clears m_Views.
    const OpenView closed = m_Views.takeAt(i);
    // The view goes first, while its form is still there; the dock goes once its close is over.
    berry::ExtensionType::destroy(closed.type, closed.view);
    // deleteLater is used because this runs inside the dock's own closeEvent.
    dock->deleteLater();
    return;
  }
}

// Null when the view is not open.
QDockWidget *QmitkWorkbenchWindow::GetViewDock(const QString &id) const
{
  for (const OpenView &open : m_Views)
    if (open.id == id)
      return open.dock;
  return nullptr;
}

QString QmitkWorkbenchWindow::GetPositionText() const
{
  return m_PositionLabel->text();
}

void QmitkWorkbenchWindow::ShowPosition(const mitk::Point3D &position)
{
  // Each coordinate gets two decimals: (12.3456, -3, 0.5) reads "Position: 12.35, -3.00, 0.50 mm".
  QString text = tr("Position: %1, %2, %3 mm")
                   .arg(position[0], 0, 'f', 2)
                   .arg(position[1], 0, 'f', 2)
                   .arg(position[2], 0, 'f', 2);
  const mitk::DataNode *top = TopImage(&position);
  double value = 0.0;
  // TopImage returns only nodes whose data is an Image. The value is appended only when that image
  // covers the position.
  if (top && GreyValueAt(static_cast<const mitk::Image *>(top->GetData()), position, value))
    text += tr("; value %1 (%2)").arg(value).arg(QString::fromStdString(top->GetName()));
  m_PositionLabel->setText(text);
}

// Finds the visible image with the highest "layer"; a missing layer counts as 0, and ties go to
// the later node in storage order because of ">=". With a position, only images covering it
// compete. With layers 1 and 3 and the point outside the layer-3 image, the layer-1 node is
// returned.
const mitk::DataNode *QmitkWorkbenchWindow::TopImage(const mitk::Point3D *position) const
{
  const mitk::DataNode *top = nullptr;
  int topLayer = 0;
  if (!m_DataStorage)
    return nullptr;
  const auto nodes = m_DataStorage->GetAll();
  for (const auto &node : *nodes)
  {
    const auto *image = dynamic_cast<const mitk::Image *>(node->GetData());
    if (!image || !node->IsVisible(nullptr))
      continue;
    int layer = 0;
    node->GetIntProperty("layer", layer);
    double ignored = 0.0;
    if ((!top || layer >= topLayer) && (!position || GreyValueAt(image, *position, ignored)))
    {
      top = node;
      topLayer = layer;
    }
  }
  return top;
}

void QmitkWorkbenchWindow::UpdateLevelWindowNode()
{
  // The flag is cleared first, so any change from here on schedules a new update.
  m_LevelWindowUpdateScheduled = false;
  // A selected image that has left the storage is dropped, and the fallback applies.
  if (m_SelectedImage && (!m_DataStorage || !m_DataStorage->Exists(m_SelectedImage)))
    m_SelectedImage = nullptr;
  // The const_cast is needed because TopImage returns a const node while SetDataNode takes a
  // non-const one.
  mitk::DataNode *node =
    m_SelectedImage ? m_SelectedImage.GetPointer() : const_cast<mitk::DataNode *>(TopImage(nullptr));
  m_LevelWindow->SetDataNode(node);
}

void QmitkWorkbenchWindow::ScheduleLevelWindowUpdate()
{
  // After the change has been handled whole (the views file and hide nodes as they are added).
  if (m_LevelWindowUpdateScheduled)
    return;
  m_LevelWindowUpdateScheduled = true;
  QTimer::singleShot(0, this, &QmitkWorkbenchWindow::StorageSettled);
}

// The node is ignored, because every change leads to the same deferred update.
void QmitkWorkbenchWindow::StorageChanged(const mitk::DataNode *)
{
  ScheduleLevelWindowUpdate();
}

void QmitkWorkbenchWindow::StorageSettled()
{
  // The level window is updated first. The position text is then rebuilt, since the image under
  // the cursor may have come or gone.
  UpdateLevelWindowNode();
  // the status bar names only images the storage holds and shows
  ShowPosition(m_RenderWindows->GetSelectedPosition());
}

void QmitkWorkbenchWindow::RestoreLayout(const QStringList &defaultViews)
{
  QSettings settings;
  const QByteArray geometry = settings.value(QStringLiteral("Workbench/Geometry")).toByteArray();
  // A saved list, even an empty one, wins over the defaults. The defaults apply only when the key
  // was never written.
  const QStringList views = settings.contains(QStringLiteral("Workbench/OpenViews"))
                              ? settings.value(QStringLiteral("Workbench/OpenViews")).toStringList()
                              : defaultViews;
  // The views are made before restoreState, so their docks exist to be matched by object name.
  for (const QString &id : views)
    ShowView(id);
  if (geometry.isEmpty() || !restoreGeometry(geometry))
  {
    // The first start: most of the screen, in its middle.
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen)
    {
      const QRect available = screen->availableGeometry();
      // On a free area of 1920 × 1040 the window becomes 1632 × 884 and is centred there.
      const QSize size(static_cast<int>(available.width() * FirstStartShare),
                       static_cast<int>(available.height() * FirstStartShare));
      resize(size);
      move(available.center() - QPoint(size.width() / 2, size.height() / 2));
    }
  }
  restoreState(settings.value(QStringLiteral("Workbench/State")).toByteArray());
}

void QmitkWorkbenchWindow::SaveLayout() const
{
  QSettings settings;
  QStringList views;
  // Only docks that are not hidden count as open at the next start.
  for (const OpenView &open : m_Views)
    if (!open.dock->isHidden())
      views << open.id;
  settings.setValue(QStringLiteral("Workbench/OpenViews"), views);
  settings.setValue(QStringLiteral("Workbench/Geometry"), saveGeometry());
  settings.setValue(QStringLiteral("Workbench/State"), saveState());
}

void QmitkWorkbenchWindow::closeEvent(QCloseEvent *event)
{
  // The layout is saved before the base class handles the close, while every dock is still in
  // place.
  SaveLayout();
  QMainWindow::closeEvent(event);
}
