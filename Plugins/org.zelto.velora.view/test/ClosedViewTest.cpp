// The "Fiber Analysis" view closed through its dock while the session goes on, and opened again
// with Window > Show View, as the workbench does it: the data manager's entries that the view
// carries out, picked from the data manager's own context menu in between and afterwards.
#include "NuroAnalysisView.h"

#include "ActionTestFixture.h"
#include "QmitkDataManagerView.h"
#include "QmitkDataStorageComboBox.h"
#include "QmitkWorkbenchWindow.h"
#include "QtTestInput.h"

#include <CommandProperties.h>
#include <MaximaData.h>
#include <ZeltoViewRenderers.h>

#include <mitkFilteredFiberBundle.h>
#include <mitkStandaloneDataStorage.h>

#include <vtkPolyData.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

// A namespace of its own: the program's sources may be compiled together.
namespace ClosedView
{
  // Selects the node in the data manager and picks the entry of that label in its context menu
  // (in a sub-menu too); false when there is no such entry.
  bool Pick(QmitkDataManagerView *manager, const mitk::DataNode::Pointer &node, const QString &label)
  {
    manager->SetSelectedNodes({node});
    const std::unique_ptr<QMenu> menu(manager->CreateContextMenu());
    QAction *action = menu ? QtTestInput::FindAction(menu.get(), label) : nullptr;
    if (!action)
      return false;
    action->trigger();
    return true;
  }

  // "node: key" for every command of the storage's nodes holding a request.
  QStringList PendingCommands(const mitk::DataStorage *storage)
  {
    QStringList pending;
    const mitk::DataStorage::SetOfObjects::ConstPointer all = storage->GetAll();
    for (const mitk::DataNode *node : *all)
      for (const auto &[key, property] : *node->GetPropertyList()->GetMap())
        if (property && Zelto::Fiber::IsPendingCommand(*node, key, *property))
          pending << QString::fromStdString(node->GetName() + ": " + key);
    return pending;
  }

  // With "Fiber Analysis" closed through its dock, every entry of the data manager that the view
  // carries out tells the user to open it and leaves the nodes as they were, no command set. Once
  // Window > Show View opens it again, a request an older scene left pending is dropped rather
  // than carried out, and each entry works, every time it is picked. Removed through the data
  // manager then, the peak image leaves the peaks registry.
  TEST(ClosedView, EntriesPickedWhileTheViewIsClosedSaySoAndWorkOnceItIsOpenAgain)
  {
    ActionTest::EnsureApplication();
    ASSERT_TRUE(ActionTest::StartPlugins());
    ActionTest::InstalledDialogs dialogs;
    const Zelto::Phantom::Data &phantom = ActionTest::PhantomWith(60, 20);
    auto storage = mitk::StandaloneDataStorage::New();
    const mitk::DataNode::Pointer anatomy = ActionTest::AddNode(storage, "anatomy", phantom.anatomy->Clone());
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->DeepCopy(phantom.tracts);
    const mitk::DataNode::Pointer tractogram =
      ActionTest::AddNode(storage, "T", mitk::FilteredFiberBundle::New(polyData.GetPointer()));
    const mitk::DataNode::Pointer peaks = ActionTest::AddNode(storage, "peaks", phantom.peaks->Clone());
    auto *bundle = static_cast<mitk::FilteredFiberBundle *>(tractogram->GetData());

    const QString id = QString::fromStdString(NuroAnalysisView::VIEW_ID);
    // not shown: the offscreen platform draws no OpenGL widget
    QmitkWorkbenchWindow window(storage);
    QAction *showView = QtTestInput::FindAction(window.GetShowViewMenu(), QStringLiteral("Fiber Analysis"));
    ASSERT_NE(showView, nullptr);
    showView->trigger();
    QPointer<NuroAnalysisView> view = dynamic_cast<NuroAnalysisView *>(window.ShowView(id));
    ASSERT_FALSE(view.isNull());
    const mitk::DataNode::Pointer tracts = view->GetGroupNodes().TractsNode;
    const mitk::DataNode::Pointer rois = view->GetGroupNodes().ROIsNode;
    ASSERT_EQ(view->GetControls().cboAnatImage->GetSelectedNode(), anatomy);
    ASSERT_TRUE(QtTestInput::CloseDock(window.GetViewDock(id)));
    ASSERT_TRUE(view.isNull());

    QmitkDataManagerView *manager = window.GetDataManager();
    ASSERT_FALSE(Zelto::View::Get2DRenderers().empty());
    mitk::BaseRenderer *first2D = Zelto::View::Get2DRenderers().front();
    const auto visibleIn2D = [&] { return tractogram->IsOn("visible", first2D, true); };
    const auto plain = [&] { return peaks->IsOn("NotAPeaks", nullptr, false); };
    struct Entry
    {
      mitk::DataNode::Pointer node;
      QString label;
      bool againOnceOpen; // picked again once the view is open (the others open a dialog there)
    };
    const Entry entries[] = {
      {rois, "Create selection cuboid", true},
      {tractogram, "Shuffle streamlines", true},
      {tractogram, "Mirror fibers Left-Right", true},
      {tractogram, "Endpoint Coloring", true},
      {tracts, "Shuffle coloring", true},
      {peaks, "Toggle peaks image", true},
      {tractogram, "Toggle 2D fibers mappers", true},
      {tractogram, "Create new tract group...", false},
      {tractogram, "Save visible fibers to file(s)...", false},
      {tracts, "Save all visible fibers to file...", false},
      {tracts, "Local Coloring", false},
      {tracts, "Uniform Coloring...", false},
      {tractogram, "Uniform Coloring...", false},
    };

    const QString needed = QStringLiteral("This action needs the \"Fiber Analysis\" view. Open it with Window > "
                                          "Show View > \"Fiber Analysis\", then choose the action again.");
    const auto starts = ActionTest::StartsOf(tractogram);
    const std::size_t nodes = storage->GetAll()->size();
    const bool shownIn2D = visibleIn2D();
    for (const Entry &entry : entries)
    {
      SCOPED_TRACE(entry.node->GetName() + ": " + entry.label.toStdString());
      dialogs.boxes.clear();
      ASSERT_TRUE(Pick(manager, entry.node, entry.label));
      ASSERT_EQ(dialogs.Texts(), std::vector<QString>{needed});
      EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Information);
      EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("Velora"));
      EXPECT_TRUE(dialogs.boxes[0].onlyOk);
      EXPECT_TRUE(PendingCommands(storage).isEmpty()) << PendingCommands(storage).join(", ").toStdString();
      EXPECT_EQ(ActionTest::StartsOf(tractogram), starts);
      EXPECT_EQ(storage->GetAll()->size(), nodes);
      EXPECT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION);
      EXPECT_FALSE(plain());
      EXPECT_EQ(visibleIn2D(), shownIn2D);
    }

    // requests as a scene of an older version may bring them
    tractogram->SetBoolProperty("ShuffleFibers", true);
    rois->SetStringProperty("Create", "Cuboid");
    dialogs.boxes.clear();
    showView->trigger();
    view = dynamic_cast<NuroAnalysisView *>(window.ShowView(id));
    ASSERT_FALSE(view.isNull());
    EXPECT_TRUE(PendingCommands(storage).isEmpty()) << PendingCommands(storage).join(", ").toStdString();
    EXPECT_EQ(ActionTest::StartsOf(tractogram), starts);
    EXPECT_EQ(storage->GetAll()->size(), nodes);

    // each entry works, twice
    for (int time = 0; time < 2; ++time)
      for (const Entry &entry : entries)
      {
        if (!entry.againOnceOpen)
          continue;
        SCOPED_TRACE(entry.node->GetName() + ": " + entry.label.toStdString() + (time ? ", again" : ""));
        const auto startsBefore = ActionTest::StartsOf(tractogram);
        const std::size_t nodesBefore = storage->GetAll()->size();
        float rgb[3] = {0.f, 0.f, 0.f};
        tractogram->GetColor(rgb);
        const std::array<float, 3> colourBefore{rgb[0], rgb[1], rgb[2]};
        const bool plainBefore = plain();
        const bool in2DBefore = visibleIn2D();
        bundle->ApplyColorCoding(tractogram, anatomy, mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION);
        ASSERT_TRUE(Pick(manager, entry.node, entry.label));
        tractogram->GetColor(rgb);
        // a new colour, not the idle one a colouring code leaves
        const bool recoloured = rgb[0] >= 0.f && std::array<float, 3>{rgb[0], rgb[1], rgb[2]} != colourBefore;
        EXPECT_EQ(storage->GetAll()->size() > nodesBefore, entry.label == "Create selection cuboid");
        EXPECT_EQ(ActionTest::StartsOf(tractogram) != startsBefore,
                  entry.label == "Shuffle streamlines" || entry.label == "Mirror fibers Left-Right");
        EXPECT_EQ(bundle->GetColoring() == mitk::FilteredFiberBundle::COLOR_END_POINTS,
                  entry.label == "Endpoint Coloring");
        EXPECT_EQ(recoloured, entry.label == "Shuffle coloring");
        EXPECT_EQ(plain() != plainBefore, entry.label == "Toggle peaks image");
        EXPECT_EQ(visibleIn2D() != in2DBefore, entry.label == "Toggle 2D fibers mappers");
        EXPECT_TRUE(PendingCommands(storage).isEmpty()) << PendingCommands(storage).join(", ").toStdString();
      }
    EXPECT_TRUE(dialogs.boxes.empty());

    manager->SetSelectedNodes({peaks});
    manager->RemoveSelectedNodes();
    EXPECT_FALSE(storage->Exists(peaks));
    EXPECT_EQ(Zelto::Fiber::MaximaData::Instance().Find(peaks), nullptr);
    EXPECT_TRUE(PendingCommands(storage).isEmpty()) << PendingCommands(storage).join(", ").toStdString();
    EXPECT_TRUE(dialogs.boxes.empty());
  }
} // namespace ClosedView
