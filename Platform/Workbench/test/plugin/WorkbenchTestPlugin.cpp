// A plug-in for the workbench's tests: a view that counts the nodes it hears of, and a
// context-menu action that marks the nodes it runs on ("marked" counts the runs).

#include "QmitkAbstractView.h"
#include "berryExtensionType.h"
#include "ctkPluginActivator.h"
#include "mitkIContextMenuAction.h"

#include <QLabel>
#include <QVBoxLayout>

// The count label carries the object name "MarkViewCount" so tests can find it, and each NodeAdded
// call adds one to the number it shows.
class MarkView : public QmitkAbstractView
{
  Q_OBJECT

public:
  void CreateQtPartControl(QWidget *parent) override
  {
    auto *layout = new QVBoxLayout(parent);
    m_Label = new QLabel(QStringLiteral("0"), parent);
    m_Label->setObjectName(QStringLiteral("MarkViewCount"));
    layout->addWidget(m_Label);
  }
  void SetFocus() override {}

protected:
  void NodeAdded(const mitk::DataNode *) override
  {
    // Before CreateQtPartControl has run there is no label, so nodes heard of then are not
    // counted.
    if (m_Label)
      m_Label->setText(QString::number(m_Label->text().toInt() + 1));
  }

private:
  QLabel *m_Label = nullptr;
};

class MarkAction : public QObject, public mitk::IContextMenuAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  // Each node's "marked" count goes up by one, from 0 when the node has no such property yet.
  void Run(const QList<mitk::DataNode::Pointer> &nodes) override
  {
    for (const auto &node : nodes)
    {
      int marked = 0;
      node->GetIntProperty("marked", marked);
      node->SetIntProperty("marked", marked + 1);
      // This records whether SetDataStorage gave a non-null storage before this run, so tests can
      // check the action was handed one.
      node->SetBoolProperty("had storage", m_Storage != nullptr);
    }
  }
  void SetDataStorage(mitk::DataStorage *storage) override { m_Storage = storage; }
  void SetSmoothed(bool) override {}
  void SetDecimated(bool) override {}
  void SetFunctionality(berry::QtViewPart *) override {}

private:
  mitk::DataStorage *m_Storage = nullptr;
};

class Q_DECL_HIDDEN PluginActivator : public QObject, public ctkPluginActivator
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org_zelto_test_workbench")
  Q_INTERFACES(ctkPluginActivator)

public:
  // Both classes are registered as extension classes when the plug-in starts; stop does nothing.
  void start(ctkPluginContext *context) override
  {
    BERRY_REGISTER_EXTENSION_CLASS(MarkView, context);
    BERRY_REGISTER_EXTENSION_CLASS(MarkAction, context);
  }
  void stop(ctkPluginContext *) override {}
};

#include "WorkbenchTestPlugin.moc"
