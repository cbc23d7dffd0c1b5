#pragma once
// The workbench's main window: the four render windows in the middle, the data manager and the
// level window of the selected image in docks, the views the plug-ins declare
// ("org.blueberry.ui.views") under Window > Show View, each in a dock of its own (scrolling a form
// taller or wider than its dock), and a status bar
// with the crosshair's position, the grey value of the top image there, and the progress bar. Files open through the reader registry and save through the writer
// registry; scenes open like any file and save as one .zscene file. The layout (window geometry,
// docks, open views) is kept in QSettings; the first start fills most of the screen and opens the
// default views. The level window shows the image selected in the data manager, and the topmost
// visible image while none is.

#include "mitkDataNode.h"
#include "mitkDataStorage.h"

#include <QMainWindow>
#include <QStringList>

class QDockWidget;
class QLabel;
class QMenu;
class QmitkDataManagerView;
class QmitkLevelWindowWidget;
class QmitkRenderWindowPart;

namespace berry
{
  class QtViewPart;
}

class QmitkWorkbenchWindow : public QMainWindow
{
  Q_OBJECT

public:
  // Publishes the storage and the render windows to the views (the workbench context) and the 2D
  // renderers to the fiber library.
  explicit QmitkWorkbenchWindow(mitk::DataStorage *storage, QWidget *parent = nullptr);
  ~QmitkWorkbenchWindow() override;

  // Opens the files in order; each file that fails (missing, taken by no reader, or failing to
  // read) gets a message box naming it and the error, and the others still open. The views are
  // fitted to what is shown when nothing was shown before (no node held data that the windows
  // draw and fit to: group nodes and helpers do not count) and whenever a scene was opened.
  // Returns the number of files opened.
  int OpenFiles(const QStringList &files);
  // Opens the sample phantom of the folder, written first by the program when it is not there;
  // the status bar says so meanwhile, and the window goes on answering.
  void OpenSamplePhantom(const QString &folder, const QString &phantomProgram);
  // Saves the data of the node through the writer registry; a failure gets a message box.
  bool SaveNode(const mitk::DataNode *node, const QString &file);
  // Points the render windows at the visible data of the storage.
  void Reinit();
  // Saves every node of the storage but the helper objects (what the views keep for themselves
  // while open) as one scene file (.zscene); a failure gets a message box
  // with its cause (the scene file there before stays as it was), and so does a save that left
  // the data of some nodes out (named). The window's title then shows the scene's name.
  bool SaveScene(const QString &file);
  // File > Open, File > Save and File > Save Scene: the files chosen in the dialogs (several to
  // open). A scene file opens like any file, and the title shows its name; nodes of the scene
  // whose data could not be read are named, with the causes, in one message box.
  void FileOpen();
  // The filters File > Open offers: one per category of the registered readers' mime types and of
  // scenes, with their extensions, after one for every readable file, and all files last.
  static QStringList GetOpenFilters();
  // File > Save asks for a file for the node selected in the data manager, offering the formats
  // whose writers take its data (GetSaveFilters) and proposing the node's name with the first
  // one's extension; a name typed without the extension of a format offered gets the chosen
  // format's.
  void FileSave();
  // One filter per kind of file that some writer of the data makes, the best writer's first.
  static QStringList GetSaveFilters(const mitk::BaseData *data);
  // The extensions of a filter's patterns, in order, with their dots ("NIfTI image (*.nii.gz
  // *.nii)" gives ".nii.gz" and ".nii").
  static QStringList ExtensionsOfFilter(const QString &filter);
  void FileSaveScene();

  // Opens a declared view by id (or brings it to the front) and returns it; null for an unknown id
  // or a class that is no view. A view opened while another is docked on the right becomes a tab
  // beside it. Closing a view's dock ends the view (it is destroyed, with its dock); opening it
  // again makes a new one.
  berry::QtViewPart *ShowView(const QString &id);
  QDockWidget *GetViewDock(const QString &id) const;

  QmitkDataManagerView *GetDataManager() const { return m_DataManager; }
  QmitkRenderWindowPart *GetRenderWindowPart() const { return m_RenderWindows; }
  QmitkLevelWindowWidget *GetLevelWindow() const { return m_LevelWindow; }
  QMenu *GetShowViewMenu() const { return m_ShowViewMenu; }
  // The text of the status bar's position field.
  QString GetPositionText() const;

  // Restores the layout kept by the last window that closed. Without one (the first start) the
  // window takes most of its screen and the default views open.
  void RestoreLayout(const QStringList &defaultViews = {});
  void SaveLayout() const;

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  struct OpenView
  {
    QString id;
    int type = 0;
    berry::QtViewPart *view = nullptr;
    QDockWidget *dock = nullptr;
  };

  void CreateMenus();
  // The view of a dock that was closed ends.
  void CloseView(QDockWidget *dock);
  // Adds the nodes of the scene file to the storage; throws as mitk::SceneIO::LoadScene does.
  void OpenScene(const QString &file);
  void ShowPosition(const mitk::Point3D &position);
  void Report(const QString &title, const QString &text);
  // The visible image drawn on top (highest layer, the latest added among equals); with a
  // position, the top one holding a grey value there. Null when there is none.
  const mitk::DataNode *TopImage(const mitk::Point3D *position) const;
  // Points the level window at the selected image, else at the topmost visible one.
  void UpdateLevelWindowNode();
  // After a node was added, removed, shown or hidden, once the change has been handled whole:
  // the level window and the status bar follow the storage.
  void ScheduleLevelWindowUpdate();
  void StorageSettled();
  void StorageChanged(const mitk::DataNode *node);
  void ShowSceneName(const QString &file);

  mitk::DataStorage::Pointer m_DataStorage;
  QmitkRenderWindowPart *m_RenderWindows;
  QmitkDataManagerView *m_DataManager;
  QmitkLevelWindowWidget *m_LevelWindow;
  QLabel *m_PositionLabel;
  QMenu *m_ShowViewMenu = nullptr;
  QList<OpenView> m_Views;
  // The image the user chose in the data manager, if any.
  mitk::DataNode::Pointer m_SelectedImage;
  bool m_LevelWindowUpdateScheduled = false;
};
