/*
 * Writes length statistics of tractograms to a CSV file the user picks. A save dialog gives the
 * path. A header row and one row per node holding a filtered tractogram then go into a
 * comma-separated writer, which saves to that path at the end. A failed save shows a warning over
 * the active window.
 */
#include "FibersStatsExport.h"

#include "Saver.h"

#include <CSVWriter.h>
#include <SaveDialog.h>

#include <mitkDataNode.h>
#include <mitkDialogProvider.h>
#include <mitkFilteredFiberBundle.h>

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <string>

namespace Zelto
{
  namespace Fiber
  {
    namespace
    {
      // Fixed notation with one decimal: 12.345 mm gives "12.3".
      QString Length(float millimetres) { return QString::number(static_cast<double>(millimetres), 'f', 1); }

      void WriteLine(Zelto::Report::CSVWriter &writer, const QStringList &cells)
      {
        QStringList written;
        // Each cell passes through the writer's Cell conversion as UTF-8 before the cells are
        // joined with the writer's separator.
        for (const QString &cell : cells)
          written << QString::fromStdString(writer.Cell(cell.toUtf8().toStdString()));
        writer.stream << written.join(QChar(writer.separator)).toUtf8().toStdString() << '\n';
        writer.stream.flush();
      }
    } // namespace

    void ExportFibersStatsToCSV(const std::vector<const mitk::DataNode *> &nodes, bool totalOnly)
    {
      Zelto::FileSystem::SaveDialog dialog(nullptr);
      const QString path = dialog.Run(Saver::DEFAULT_DIR, QString::fromUtf8(Zelto::Report::CSVWriter::FILTER), QString());
      // An empty path is a cancelled dialog: no file is written.
      if (path.isEmpty())
        return;

      Zelto::Report::CSVWriter writer(',');
      WriteLine(writer, {"File Name", "Number of Fibers", "Min. Length (mm)", "Max. Length (mm)", "Mean Length (mm)",
                         "Median Length (mm)", "Standard Deviation (mm)"});
      for (const mitk::DataNode *node : nodes)
      {
        // Null nodes and nodes whose data is not a filtered tractogram give no row.
        const auto *bundle = node ? dynamic_cast<const mitk::FilteredFiberBundle *>(node->GetData()) : nullptr;
        if (!bundle)
          continue;
        std::string name;
        // A node without a name property leaves the first cell empty.
        node->GetStringProperty("name", name);
        const int total = bundle->GetNumFibers();
        // Without totalOnly the cell reads shown/total: 120 visible of 500 gives "120/500".
        const QString count = totalOnly ? QString::number(total)
                                        : QString("%1/%2").arg(bundle->GetVisibleFibers().size()).arg(total);
        // every row has the header's seven cells: one streamline has no deviation to show
        WriteLine(writer, {QString::fromStdString(name), count, Length(bundle->GetMinFiberLength()),
                           Length(bundle->GetMaxFiberLength()), Length(bundle->GetMeanFiberLength()),
                           Length(bundle->GetMedianFiberLength()),
                           total > 1 ? Length(bundle->GetLengthStDev()) : QString()});
      }

      // The rows sit in the writer's stream until this call saves them to the chosen path.
      if (!writer.Save(path.toUtf8().toStdString()))
      {
        QMessageBox box(QMessageBox::Warning, "Nuro Analysis",
                        QString("Could not save the statistics to %1.").arg(path), QMessageBox::Ok,
                        QApplication::activeWindow());
        mitk::DialogProvider::Instance().Exec(box);
      }
    }
  } // namespace Fiber
} // namespace Zelto
