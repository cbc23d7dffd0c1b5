/*
 * Keeps two spin boxes and a node's level window in step. Show copies the node's values into the
 * fields, while Edited and Reset write back to the node and then call EditEnded. SetDataNode swaps
 * the observer so that any change of the new node calls Show.
 */
#include "QmitkLevelWindowWidget.h"

#include "mitkDataNodeObserver.h"
#include "mitkImage.h"
#include "mitkRenderingManager.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>

#include <limits>

QmitkLevelWindowWidget::QmitkLevelWindowWidget(QWidget *parent)
  : QWidget(parent), m_Level(new QDoubleSpinBox(this)), m_Window(new QDoubleSpinBox(this)), m_Reset(new QPushButton(tr("Reset"), this))
{
  auto *layout = new QFormLayout(this);
  for (QDoubleSpinBox *field : {m_Level, m_Window})
  {
    field->setDecimals(2);
    field->setRange(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
    // Without keyboard tracking, valueChanged comes once when typing ends (Enter or leaving the
    // field), not per keystroke: typing 250 writes one level window and one end mark, not three.
    field->setKeyboardTracking(false);
    connect(field, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &QmitkLevelWindowWidget::Edited);
  }
  // Set after the shared range, so a window below zero cannot be entered while the level may still
  // be negative.
  m_Window->setMinimum(0.0);
  layout->addRow(tr("Level"), m_Level);
  layout->addRow(tr("Window"), m_Window);
  layout->addRow(m_Reset);
  connect(m_Reset, &QPushButton::clicked, this, &QmitkLevelWindowWidget::Reset);
  Show();
}

QmitkLevelWindowWidget::~QmitkLevelWindowWidget() = default;

void QmitkLevelWindowWidget::SetDataNode(mitk::DataNode *node)
{
  // The same node again keeps its observer and is not shown anew.
  if (node == m_Node)
    return;
  m_Observer.reset();
  m_Node = node;
  if (m_Node)
    m_Observer = std::make_unique<mitk::DataNodeObserver>(m_Node, [this](const mitk::DataNode *) { Show(); });
  Show();
}

void QmitkLevelWindowWidget::Show()
{
  mitk::LevelWindow levelWindow;
  const bool usable = m_Node && dynamic_cast<mitk::Image *>(m_Node->GetData()) && m_Node->GetLevelWindow(levelWindow);
  setEnabled(usable);
  if (!usable)
    return;
  // Each setValue emits valueChanged and so calls Edited; the flag makes Edited return, else
  // setting the level would write it back with the window field's old value.
  m_Showing = true;
  m_Level->setValue(levelWindow.GetLevel());
  m_Window->setValue(levelWindow.GetWindow());
  m_Showing = false;
}

void QmitkLevelWindowWidget::Edited()
{
  mitk::LevelWindow levelWindow;
  // The node's level window is read first so only level and window are replaced, the rest as it
  // was.
  if (m_Showing || !m_Node || !m_Node->GetLevelWindow(levelWindow))
    return;
  levelWindow.SetLevelWindow(m_Level->value(), m_Window->value());
  m_Node->SetLevelWindow(levelWindow);
  EditEnded();
}

void QmitkLevelWindowWidget::EditEnded()
{
  // Work too slow to follow every step of a change waits for this mark: true once at the end of
  // each change, false again at rest.
  m_Node->SetBoolProperty("LevelWindowChangeEnded", true);
  m_Node->SetBoolProperty("LevelWindowChangeEnded", false);
  mitk::RenderingManager::GetInstance()->RequestUpdateAll();
}

void QmitkLevelWindowWidget::Reset()
{
  mitk::LevelWindow levelWindow;
  if (!m_Node || !m_Node->GetLevelWindow(levelWindow))
    return;
  levelWindow.ResetDefaultLevelWindow();
  m_Node->SetLevelWindow(levelWindow);
  EditEnded();
}
