#pragma once
// The modal dialog in which the user chooses the regions of a tract group: one row per region,
// whether it takes part (active), how it selects streamlines (the selection mode) and whether it
// excludes them (NOT). Without a window, preset lines (LinesToAutoSetup) take the dialog's place.

#include "FilteringRecords.h"

#include <mitkBaseData.h>
#include <mitkDataNode.h>

#include <QDialog>
#include <QLabel>

#include <map>
#include <vector>

class QCheckBox;
class QComboBox;
class QMouseEvent;
class QScrollArea;

namespace Zelto
{
  namespace Fiber
  {
    // A label that emits clicked() when the mouse button is released over it.
    class ClickableLabel : public QLabel
    {
      Q_OBJECT

    public:
      explicit ClickableLabel(const QString &text, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
      ~ClickableLabel() override;

    Q_SIGNALS:
      void clicked();

    protected:
      void mouseReleaseEvent(QMouseEvent *event) override;
    };

    // Whether the node is a surface that is no selection object while no reference anatomy is
    // set: such a region is tested on the anatomy's grid and cannot be used without it.
    bool IsSurfaceAndWeCare(const mitk::DataNode *node, bool hasAnatomy);
    // The regions in row order: by lower-case name, those that need a reference anatomy last.
    std::vector<mitk::DataNode *> GetOrderedIndexes(const std::vector<mitk::DataNode *> &nodes, bool hasAnatomy);

    class ActiveROIsDialogBox : public QDialog
    {
      Q_OBJECT

    public:
      // The widgets of one row.
      struct UILine
      {
        QCheckBox *activeCheckBox = nullptr;
        ClickableLabel *nameLabel = nullptr;
        QLabel *colorSwatch = nullptr;
        QComboBox *modeComboBox = nullptr;
        QCheckBox *notCheckBox = nullptr;
      };

      // Preset lines by region node, used instead of the dialog when no window is active. Not
      // owned: the map must outlive its use while the pointer is set.
      static std::map<mitk::DataNode *, TractGroup::Line> *LinesToAutoSetup;

      explicit ActiveROIsDialogBox(QWidget *parent);
      ~ActiveROIsDialogBox() override;

      // Shows one row per region (the group's line of each region is created inactive when
      // missing) and runs the dialog modally. On "Confirm", writes the rows into the group's lines
      // and returns whether any line changed (also kept in the group's `changed`). Closing the
      // dialog returns false and writes nothing else. A row whose region lost or changed its data
      // while the dialog was open is not written; a row disabled for want of a reference anatomy
      // is read like any other, so it keeps the state it shows.
      bool GenerateDialogBox(TractGroup &group, const mitk::DataNode *groupNode,
                             const std::vector<mitk::DataNode *> &regions, bool hasAnatomy);
      // The widgets of one row, without parent, filled from the line (ticked as well when the
      // region is the only one).
      UILine GetUILine(const std::vector<mitk::DataNode *> &regions, const TractGroup::Line &line,
                       const mitk::DataNode *region) const;
      // The tract-group node of the last GenerateDialogBox (null before).
      const mitk::DataNode *GetTractGroup() const { return tractGroupNode; }

      // Applies LinesToAutoSetup to the group: each region's line becomes its preset line, or an
      // inactive line when it has none, and `changed` is set. Without presets (null or empty map)
      // the group is left as it was.
      static void AutoSetup(TractGroup &group, const std::vector<mitk::DataNode *> &regions, bool hasAnatomy);

    private:
      // One row and what it was built from: the node and its data are held so that neither goes
      // while the dialog runs its event loop.
      struct Row
      {
        itk::SmartPointer<mitk::DataNode> region;
        itk::SmartPointer<mitk::BaseData> data;
        UILine ui;
      };

      const mitk::DataNode *tractGroupNode = nullptr;
      QLabel *roiNameHeader = nullptr;
      QLabel *colorHeader = nullptr;
      QLabel *segmentSelectionHeader = nullptr;
      QLabel *notHeader = nullptr;
      QScrollArea *scrollArea = nullptr;
      QWidget *confirmPanel = nullptr;
    };
  } // namespace Fiber
} // namespace Zelto
