/*
 * Colours one selected tractogram by per-streamline values read from a text file. Run checks the
 * selection and asks for a file, starting in the folder remembered in the application settings. It
 * reads the numbers and checks that there is exactly one per streamline. A LoadTextActionDialog
 * then lets the user choose the clamping bounds. Only if it is accepted is the clamped array
 * applied to the bundle and every view redrawn.
 */
#include "LoadTextAction.h"

#include "LoadTextActionDialog.h"

#include <mitkDialogProvider.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkRenderingManager.h>

#include <vtkFloatArray.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <fstream>
#include <vector>

const QString LoadTextAction::DEFAULT_DIR = QStringLiteral("Zelto.NuroAnalysisView.DefaultDir");

LoadTextAction::LoadTextAction() = default;

void LoadTextAction::Run(const QList<mitk::DataNode::Pointer> &selectedNodes)
{
  if (selectedNodes.isEmpty())
    return;
  if (selectedNodes.size() > 1)
  {
    ShowActionMessage(QMessageBox::Warning, QStringLiteral("You must select only one tracts node."));
    return;
  }
  mitk::DataNode *node = selectedNodes.front();
  // A node with no data, or with data other than a filtered fibre bundle, gets the same warning as
  // a selection of several nodes.
  auto *bundle = node ? dynamic_cast<mitk::FilteredFiberBundle *>(node->GetData()) : nullptr;
  if (!bundle)
  {
    ShowActionMessage(QMessageBox::Warning, QStringLiteral("You must select only one tracts node."));
    return;
  }

  QSettings settings;
  const QString folder = settings.value(DEFAULT_DIR, QDir::homePath()).toString();
  const QString path = mitk::DialogProvider::Instance().GetOpenFileName(
    QApplication::activeWindow(), QStringLiteral("Open"), folder, QStringLiteral("Text files (*.txt)"), nullptr, {});
  if (path.isEmpty())
    return;
  // The folder of the chosen file becomes the starting folder next time.
  settings.setValue(DEFAULT_DIR, QFileInfo(path).path());

  // One number per streamline, in streamline order, separated by any white space; reading stops
  // at the first thing that is no number.
  const auto count = static_cast<unsigned int>(bundle->GetNumFibers());
  std::vector<float> values;
  values.reserve(count);
  std::ifstream file(path.toUtf8().toStdString());
  float value = 0.0f;
  while (file >> value)
    values.push_back(value);

  // A file that stops early fails here too: with 3 streamlines, the text "1 2 x 3" reads only 1
  // and 2, so 2 values are reported against 3 streamlines.
  if (values.size() != count)
  {
    ShowActionMessage(QMessageBox::Warning,
                      QStringLiteral("Your txt file contains %1 values and is incompatible with the selected tracts "
                                     "(%2), which contains %3 streamlines.")
                        .arg(values.size())
                        .arg(QString::fromStdString(node->GetName()))
                        .arg(count));
    return;
  }
  if (values.empty())
  {
    ShowActionMessage(QMessageBox::Warning, QStringLiteral("The selected tracts (%1) contain no streamline to colour.")
                                              .arg(QString::fromStdString(node->GetName())));
    return;
  }

  LoadTextActionDialog dialog(QApplication::activeWindow(), values);
  if (dialog.exec() != QDialog::Accepted)
    return;
  bundle->ColorFibersByArray(dialog.GetArray());
  mitk::RenderingManager::GetInstance()->RequestUpdateAll();
}

void LoadTextAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }
