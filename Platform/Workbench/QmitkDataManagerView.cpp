/*
 * Mirrors a data storage as a tree of check-boxed, renamable items, one per node, with each
 * derived node under the item of its first source. Storage add and remove events, plus a per-node
 * observer, drive the tree from the storage side, while item edits write names and visibility back
 * to the nodes. m_Updating marks the view's own item changes so those edits are not written back.
 * Four maps (items, nodes, observers, layers) are filled and emptied together. Selection is
 * published to the workbench context, and the Delete key, context-menu plug-in actions and Reinit
 * act on it.
 */
#include "QmitkDataManagerView.h"
#include "WorkbenchLogModule.h"

#include "QmitkNodeDescriptorManager.h"
#include "QmitkShownName.h"
#include "berryExtensionType.h"
#include "berryPluginFramework.h"
#include "mitkDataNodeObserver.h"
#include "mitkDialogProvider.h"
#include "mitkIContextMenuAction.h"
#include "mitkImage.h"
#include "mitkLog.h"
#include "mitkRenderingManager.h"
#include "mitkWorkbenchContext.h"

#include <QAction>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <set>

namespace
{
  using Delegate = mitk::MessageDelegate1<QmitkDataManagerView, const mitk::DataNode *>;
  const char *const ContextMenuPoint = "org.mitk.gui.qt.datamanager.contextMenuActions";
} // namespace

QmitkDataManagerView::QmitkDataManagerView(QWidget *parent) : QWidget(parent), m_Tree(new QTreeWidget(this))
{
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_Tree);
  m_Tree->setColumnCount(1);
  m_Tree->setHeaderHidden(true);
  m_Tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_Tree->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  m_Tree->setContextMenuPolicy(Qt::CustomContextMenu);

  connect(m_Tree, &QTreeWidget::itemChanged, this, &QmitkDataManagerView::ItemChanged);
  connect(m_Tree, &QTreeWidget::itemSelectionChanged, this, &QmitkDataManagerView::SelectionChanged);
  connect(m_Tree, &QWidget::customContextMenuRequested, this, &QmitkDataManagerView::ShowContextMenu);

  auto *remove = new QAction(tr("Remove"), this);
  remove->setShortcut(QKeySequence::Delete);
  // With this context the Delete key reaches the action while focus is on the tree inside this
  // widget.
  remove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(remove, &QAction::triggered, this, &QmitkDataManagerView::RemoveSelectedNodes);
  addAction(remove);
}

QmitkDataManagerView::~QmitkDataManagerView()
{
  // Detaches the storage listeners, which still point at this object.
  SetDataStorage(nullptr);
}

void QmitkDataManagerView::Clear()
{
  if (m_DataStorage)
  {
    // Listeners go first, so no storage event can refill the maps while they are emptied.
    m_DataStorage->AddNodeEvent.RemoveListener(Delegate(this, &QmitkDataManagerView::StorageNodeAdded));
    m_DataStorage->RemoveNodeEvent.RemoveListener(Delegate(this, &QmitkDataManagerView::StorageNodeRemoved));
  }
  m_Observers.clear();
  m_Items.clear();
  m_Nodes.clear();
  m_LayerOf.clear();
  m_Layers.clear();
  // Without the blocker, clearing a selected tree would publish an empty selection from a
  // half-torn-down view.
  const QSignalBlocker blocker(m_Tree);
  m_Tree->clear();
}

void QmitkDataManagerView::SetDataStorage(mitk::DataStorage *storage)
{
  // Returning here keeps a second call with the same storage from adding its listeners twice.
  if (storage == m_DataStorage)
    return;
  Clear();
  m_DataStorage = storage;
  if (!m_DataStorage)
    return;
  m_DataStorage->AddNodeEvent.AddListener(Delegate(this, &QmitkDataManagerView::StorageNodeAdded));
  m_DataStorage->RemoveNodeEvent.AddListener(Delegate(this, &QmitkDataManagerView::StorageNodeRemoved));
  // Nodes already in the storage are replayed as if just added; a source only gets child items if
  // it is listed before its derivations.
  const auto nodes = m_DataStorage->GetAll();
  for (const auto &node : *nodes)
    StorageNodeAdded(node);
}

QTreeWidgetItem *QmitkDataManagerView::GetItem(const mitk::DataNode *node) const
{
  const auto found = m_Items.find(node);
  return found == m_Items.end() ? nullptr : found->second;
}

mitk::DataNode *QmitkDataManagerView::GetNode(const QTreeWidgetItem *item) const
{
  const auto found = m_Nodes.find(item);
  // The map holds const nodes; callers use the result to change properties.
  return found == m_Nodes.end() ? nullptr : const_cast<mitk::DataNode *>(found->second);
}

void QmitkDataManagerView::UpdateItem(QTreeWidgetItem *item, const mitk::DataNode *node)
{
  // Guards ItemChanged, so that setting text or check state here is not taken as a user edit.
  m_Updating = true;
  // The name cut to what a tree can draw; the node keeps its whole name.
  const QString name = QmitkShownName(node);
  if (item->text(0) != name)
    item->setText(0, name);
  // An item has a check box only once its check state is set: a new item reads as unchecked
  // without one, so a hidden node's item is given it all the same.
  const Qt::CheckState state = node->IsVisible(nullptr) ? Qt::Checked : Qt::Unchecked;
  // Without the validity check, a hidden node's new item would keep no check box, because its
  // unchecked state already matches.
  if (!item->data(0, Qt::CheckStateRole).isValid() || item->checkState(0) != state)
    item->setCheckState(0, state);
  // Helper objects (outputs and tools the views keep for themselves) are not listed.
  bool helper = false;
  node->GetBoolProperty("helper object", helper);
  if (item->isHidden() != helper)
    item->setHidden(helper);
  m_Updating = false;
}

void QmitkDataManagerView::PrepareNewNode(mitk::DataNode *node) const
{
  // Drawn over what is there: one layer above the highest of the other nodes, unless the node
  // keeps a layer of its own (one it came with, or a fixed one).
  bool fixed = false;
  node->GetBoolProperty("fixedLayer", fixed);
  if (!fixed && !node->GetProperty("layer"))
  {
    // The highest counted layer is clamped to at least 0, so layers {-2, 3} give 4, while {-5} or
    // none give 1. The node is not counted yet, so its own layer is not in m_Layers.
    const int highest = m_Layers.empty() ? 0 : std::max(0, *m_Layers.rbegin());
    node->SetIntProperty("layer", highest + 1);
  }
  // An image gets the properties its standard mappers give (level window, lookup table) now
  // rather than at its first render, so that the views find them as soon as it is there.
  if (dynamic_cast<mitk::Image *>(node->GetData()))
  {
    // The mappers are fetched only for their side effect; the returned mappers are discarded.
    node->GetMapper(mitk::Standard2D);
    node->GetMapper(mitk::Standard3D);
  }
}

void QmitkDataManagerView::NoteLayer(const mitk::DataNode *node)
{
  bool fixed = false;
  node->GetBoolProperty("fixedLayer", fixed);
  int layer = 0;
  // Only non-fixed nodes with an int "layer" take part in choosing the next layer.
  const bool counted = !fixed && node->GetIntProperty("layer", layer);
  const auto found = m_LayerOf.find(node);
  // Same layer as already noted: nothing to do. Otherwise the old entry goes and the new one, if
  // any, is added.
  if (found != m_LayerOf.end() && counted && found->second == layer)
    return;
  ForgetLayer(node);
  if (counted)
  {
    // m_LayerOf and m_Layers are updated together; ForgetLayer relies on each noted node having
    // its value in m_Layers.
    m_LayerOf.emplace(node, layer);
    m_Layers.insert(layer);
  }
}

void QmitkDataManagerView::ForgetLayer(const mitk::DataNode *node)
{
  const auto found = m_LayerOf.find(node);
  if (found == m_LayerOf.end())
    return;
  // Erasing by iterator removes a single entry for this node's layer.
  m_Layers.erase(m_Layers.find(found->second));
  m_LayerOf.erase(found);
}

void QmitkDataManagerView::StorageNodeAdded(const mitk::DataNode *node)
{
  // A node can arrive both by replay and by event; the second arrival is skipped.
  if (!node || m_Items.count(node))
    return;
  PrepareNewNode(const_cast<mitk::DataNode *>(node));
  NoteLayer(node);
  auto *item = new QTreeWidgetItem();
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
  UpdateItem(item, node);

  QTreeWidgetItem *parent = nullptr;
  const auto sources = m_DataStorage->GetSources(node);
  // Only the first source is used; a source with no item leaves the node at the top level.
  if (!sources->empty())
    parent = GetItem(sources->front());
  // Inserting the item can emit itemChanged; the maps do not hold it yet, but the flag keeps
  // ItemChanged out anyway.
  m_Updating = true;
  if (parent)
  {
    parent->addChild(item);
    parent->setExpanded(true);
  }
  else
    m_Tree->addTopLevelItem(item);
  m_Updating = false;
  UpdateItem(item, node); // an item hides only once in the tree
  m_Items[node] = item;
  m_Nodes[item] = node;
  // The observer calls NodeChanged on this node's changes; erasing it in StorageNodeRemoved ends
  // those calls.
  m_Observers.emplace(node, std::make_unique<mitk::DataNodeObserver>(
                              const_cast<mitk::DataNode *>(node), [this](const mitk::DataNode *n) { NodeChanged(n); }));
}

void QmitkDataManagerView::StorageNodeRemoved(const mitk::DataNode *node)
{
  QTreeWidgetItem *item = GetItem(node);
  if (!item)
    return;
  // The observer goes before the maps, so no callback can find a half-removed entry.
  m_Observers.erase(node);
  m_Items.erase(node);
  m_Nodes.erase(item);
  ForgetLayer(node);
  // Its derivations stay in the storage without this source.
  m_Updating = true;
  const QList<QTreeWidgetItem *> children = item->takeChildren();
  // Orphaned children move to the top level instead of being deleted with the item.
  m_Tree->addTopLevelItems(children);
  m_Updating = false;
  delete item; // leaves the selection, which is published again
}

void QmitkDataManagerView::NodeChanged(const mitk::DataNode *node)
{
  if (QTreeWidgetItem *item = GetItem(node))
  {
    UpdateItem(item, node);
    NoteLayer(node);
  }
}

void QmitkDataManagerView::ItemChanged(QTreeWidgetItem *item, int)
{
  if (m_Updating)
    return;
  mitk::DataNode *node = GetNode(item);
  if (!node)
    return;
  // An item shows its node's name cut (QmitkShownName): only other text is a rename.
  const QString text = item->text(0);
  // Example: if the shown name is cut from a long one, the unchanged item text matches
  // QmitkShownName and the node keeps its full name.
  if (text != QmitkShownName(node))
  {
    const std::string name = text.toStdString();
    if (name.empty())
      UpdateItem(item, node); // a node keeps a name
    else
      node->SetName(name);
  }
  const bool visible = item->checkState(0) == Qt::Checked;
  // Comparing first avoids a render request when only the text changed.
  if (visible != node->IsVisible(nullptr))
  {
    node->SetVisibility(visible);
    mitk::RenderingManager::GetInstance()->RequestUpdateAll();
  }
}

QList<mitk::DataNode::Pointer> QmitkDataManagerView::GetSelectedNodes() const
{
  QList<mitk::DataNode::Pointer> nodes;
  // The iterator walks the whole tree depth-first, so the list follows tree order, not the order
  // of clicks.
  for (QTreeWidgetItemIterator it(m_Tree); *it; ++it)
    if ((*it)->isSelected())
      if (mitk::DataNode *node = GetNode(*it))
        nodes << node;
  return nodes;
}

void QmitkDataManagerView::SetSelectedNodes(const QList<mitk::DataNode::Pointer> &nodes)
{
  {
    // Signals are blocked while items are selected one by one, so the selection is published only
    // once, below. Nodes without an item are skipped.
    const QSignalBlocker blocker(m_Tree);
    m_Tree->clearSelection();
    for (const auto &node : nodes)
      if (QTreeWidgetItem *item = GetItem(node))
        item->setSelected(true);
  }
  SelectionChanged();
}

void QmitkDataManagerView::SelectionChanged()
{
  mitk::WorkbenchContext::GetInstance()->SetDataManagerSelection(GetSelectedNodes());
}

bool QmitkDataManagerView::HasChildren(const mitk::DataNode *node) const
{
  return m_DataStorage && !m_DataStorage->GetDerivations(node)->empty();
}

void QmitkDataManagerView::RemoveSelectedNodes()
{
  if (!m_DataStorage)
    return;
  // A node marked "undeletable" stays, and so do the nodes under it that were not selected
  // themselves; the user is told which stayed.
  const auto deletable = [](const mitk::DataNode *node) { return !node->IsOn("undeletable", nullptr, false); };
  std::set<const mitk::DataNode *> doomed;
  QStringList kept;
  for (const auto &node : GetSelectedNodes())
  {
    if (!deletable(node))
    {
      kept << QStringLiteral("\"%1\"").arg(QmitkShownName(node));
      continue;
    }
    doomed.insert(node);
    // Undeletable derivations are skipped here, but are still removed if they were selected
    // themselves.
    const auto derived = m_DataStorage->GetDerivations(node, nullptr, false);
    for (const auto &child : *derived)
      if (deletable(child))
        doomed.insert(child);
  }
  if (!kept.isEmpty())
  {
    QMessageBox box(QMessageBox::Information, tr("Remove"),
                    tr("These nodes cannot be removed and stay: %1").arg(kept.join(QStringLiteral(", "))),
                    QMessageBox::Ok, this);
    // Shown before removal, so the user sees the list even when nothing else is removed.
    mitk::DialogProvider::Instance().Exec(box);
  }
  if (doomed.empty())
    return;
  // Derived nodes join the storage after their sources: remove the latest first.
  const auto all = m_DataStorage->GetAll();
  // Example: source A added before its derivation B gives order [A, B], removed as B then A. The
  // set stops a node both selected and derived from being removed twice.
  std::vector<mitk::DataNode::Pointer> order;
  for (const auto &node : *all)
    if (doomed.count(node))
      order.push_back(node);
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    m_DataStorage->Remove(*it);
  mitk::RenderingManager::GetInstance()->RequestUpdateAll();
}

QMenu *QmitkDataManagerView::CreateContextMenu(QWidget *parent)
{
  const QList<mitk::DataNode::Pointer> nodes = GetSelectedNodes();
  // A null menu means nothing is shown; otherwise the caller owns the menu.
  if (nodes.isEmpty())
    return nullptr;
  auto *menu = new QMenu(parent);
  QmitkNodeDescriptorManager *descriptors = QmitkNodeDescriptorManager::GetInstance();

  QMap<QString, QMenu *> subMenus;
  const QList<berry::ConfigurationElement> elements =
    berry::PluginFramework::GetConfigurationElementsFor(QString::fromLatin1(ContextMenuPoint));
  for (const berry::ConfigurationElement &element : elements)
  {
    const QString label = element.GetAttribute(QStringLiteral("label"));
    const QString iconPath = element.GetAttribute(QStringLiteral("icon"));
    // An icon path is looked up as a resource under the contributing plug-in's name, as in
    // ":/contributor/icon".
    const QIcon icon = iconPath.isEmpty() ? QIcon() : QIcon(QStringLiteral(":/%1/%2").arg(element.contributor, iconPath));
    if (element.name == QLatin1String("subMenu"))
    {
      // Only the first sub-menu with a given label is made; later duplicates and unlabelled ones
      // are ignored.
      if (!label.isEmpty() && !subMenus.contains(label))
      {
        QMenu *subMenu = menu->addMenu(icon, label);
        subMenus.insert(label, subMenu);
      }
      continue;
    }
    if (element.name != QLatin1String("contextMenuAction"))
      continue;

    const QString descriptor = element.GetAttribute(QStringLiteral("nodeDescriptorName"));
    const bool needsChildren = element.GetAttribute(QStringLiteral("condition")) == QLatin1String("HasChildren");
    // An action is offered only if every selected node carries its descriptor and, under the
    // HasChildren condition, has derivations.
    const bool applies = std::all_of(nodes.begin(), nodes.end(), [&](const mitk::DataNode::Pointer &node) {
      return descriptors->GetDescriptorNames(node).contains(descriptor) && (!needsChildren || HasChildren(node));
    });
    if (!applies)
      continue;
    // A sub-menu is found only if its element came earlier in the list; otherwise the entry goes
    // on the top menu.
    QMenu *target = subMenus.value(element.GetAttribute(QStringLiteral("subMenu")), menu);
    QAction *action = target->addAction(icon, label);
    const QString className = element.GetAttribute(QStringLiteral("class"));
    // The lambda captures the selection as it was when the menu opened, not when the entry is
    // triggered.
    connect(action, &QAction::triggered, this, [this, className, nodes] { RunAction(className, nodes); });
  }
  // Sub-menus without an entry for these nodes are left out.
  for (QMenu *subMenu : subMenus)
    if (subMenu->isEmpty())
      menu->removeAction(subMenu->menuAction());

  if (!menu->isEmpty())
    menu->addSeparator();
  // Reinit is only signalled; whoever connects to ReinitRequested does the work.
  connect(menu->addAction(tr("Reinit")), &QAction::triggered, this, [this, nodes] { emit ReinitRequested(nodes); });
  // Remove reads the selection at trigger time rather than the captured list.
  connect(menu->addAction(tr("Remove")), &QAction::triggered, this, &QmitkDataManagerView::RemoveSelectedNodes);
  return menu;
}

bool QmitkDataManagerView::RunAction(const QString &className, const QList<mitk::DataNode::Pointer> &nodes)
{
  const int type = berry::ExtensionType::type(className);
  // Construction fails with a null object when no plug-in has registered this class name.
  QObject *object = berry::ExtensionType::construct(type);
  if (!object)
  {
    MITK_ERROR(WorkbenchLogModule) << "No plug-in provides the context-menu action " << className.toStdString();
    return false;
  }
  auto *action = qobject_cast<mitk::IContextMenuAction *>(object);
  bool ok = action != nullptr;
  if (!action)
    MITK_ERROR(WorkbenchLogModule) << className.toStdString() << " is no context-menu action";
  else
  {
    // Every setting is given before Run; an exception is logged and turns the result false.
    try
    {
      action->SetDataStorage(m_DataStorage);
      action->SetSmoothed(false);
      action->SetDecimated(false);
      action->SetFunctionality(nullptr);
      action->Run(nodes);
    }
    catch (const std::exception &e)
    {
      MITK_ERROR(WorkbenchLogModule) << "The context-menu action " << className.toStdString()
                                     << " failed: " << e.what();
      ok = false;
    }
  }
  // Every constructed object is destroyed, whether the cast or the run failed; the menu lambda
  // ignores the returned flag.
  berry::ExtensionType::destroy(type, object);
  return ok;
}

void QmitkDataManagerView::ShowContextMenu(const QPoint &position)
{
  std::unique_ptr<QMenu> menu(CreateContextMenu(this));
  if (menu)
    menu->exec(m_Tree->viewport()->mapToGlobal(position));
}
