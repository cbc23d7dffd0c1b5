#pragma once
// Level and window of a node's image ("levelwindow"), edited in two fields, with a reset to the
// image's default. Follows the node: a change of its level window from elsewhere shows at once.
// Disabled without a node holding an image and a level window. Each change made here (a field
// edited, the reset) ends with the node's "LevelWindowChangeEnded" set true, then false again.

#include "mitkDataNode.h"

#include <QWidget>

#include <memory>

class QDoubleSpinBox;
class QPushButton;

namespace mitk
{
  class DataNodeObserver;
}

class QmitkLevelWindowWidget : public QWidget
{
  Q_OBJECT

public:
  explicit QmitkLevelWindowWidget(QWidget *parent = nullptr);
  ~QmitkLevelWindowWidget() override;

  void SetDataNode(mitk::DataNode *node);
  mitk::DataNode *GetDataNode() const { return m_Node; }

  QDoubleSpinBox *GetLevelField() const { return m_Level; }
  QDoubleSpinBox *GetWindowField() const { return m_Window; }
  QPushButton *GetResetButton() const { return m_Reset; }

private:
  void Show();
  void Edited();
  void Reset();
  // Marks the end of a change on the node ("LevelWindowChangeEnded") and asks for a repaint.
  void EditEnded();

  mitk::DataNode::Pointer m_Node;
  std::unique_ptr<mitk::DataNodeObserver> m_Observer;
  QDoubleSpinBox *m_Level;
  QDoubleSpinBox *m_Window;
  QPushButton *m_Reset;
  bool m_Showing = false;
};
