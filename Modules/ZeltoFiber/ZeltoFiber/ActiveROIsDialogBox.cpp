/*
 * Builds and runs the modal dialog that edits a tract group's per-region lines, and applies preset
 * lines when no dialog is shown. GetOrderedIndexes fixes the row order, and both GenerateDialogBox
 * and AutoSetup walk regions in that order. GenerateDialogBox asks GetUILine for each row's
 * widgets and lays them into a grid inside the scroll area. It then runs exec() and, on Confirm,
 * copies each row's widget state back into the line keyed by the region's data. The header labels,
 * scroll area and confirm panel are made once in the constructor and reused on every call;
 * AutoSetup is static and reads only the shared LinesToAutoSetup map.
 */
#include "ActiveROIsDialogBox.h"

#include "QmitkShownName.h"

#include <Predicate.h>

#include <mitkSurface.h>

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QSizePolicy>
#include <QString>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Zelto
{
  namespace Fiber
  {
    namespace
    {
      // A colour channel in [0, 1] as 0-255, truncated; out-of-range and non-finite values are
      // kept to the range.
      int Channel(float value)
      {
        // Written as a negated comparison so that NaN, which fails every comparison, also gives 0;
        // for example 0.5 gives 127.5, truncated to 127.
        if (!(value > 0.0f))
          return 0;
        if (value >= 1.0f)
          return 255;
        return static_cast<int>(255.0f * value);
      }

      // cut to what a label can draw
      QString DisplayNameOf(const mitk::DataNode *node) { return QmitkShownName(node); }
    } // namespace

    // --- ClickableLabel

    ClickableLabel::ClickableLabel(const QString &text, QWidget *parent, Qt::WindowFlags flags)
      : QLabel(text, parent, flags)
    {
    }

    ClickableLabel::~ClickableLabel() = default;

    void ClickableLabel::mouseReleaseEvent(QMouseEvent *) { emit clicked(); }

    // --- Row order

    bool IsSurfaceAndWeCare(const mitk::DataNode *node, bool hasAnatomy)
    {
      // With an anatomy every node is usable, so none needs one; a null node is reported as usable
      // too.
      if (hasAnatomy || !node)
        return false;
      // Only nodes whose data is a mitk::Surface can qualify; images, masks and nodes without data
      // return false here.
      if (!dynamic_cast<const mitk::Surface *>(node->GetData()))
        return false;
      // A surface matched by the bounding-object predicate stays usable without an anatomy.
      return !Zelto::Predicate::IsBoundingObjectPredicate()->CheckNode(node);
    }

    std::vector<mitk::DataNode *> GetOrderedIndexes(const std::vector<mitk::DataNode *> &nodes, bool hasAnatomy)
    {
      // The sort works on a copy, so the caller's vector keeps its order.
      std::vector<mitk::DataNode *> ordered = nodes;
      std::sort(ordered.begin(), ordered.end(),
                [hasAnatomy](const mitk::DataNode *a, const mitk::DataNode *b)
                {
                  const bool sa = IsSurfaceAndWeCare(a, hasAnatomy);
                  const bool sb = IsSurfaceAndWeCare(b, hasAnatomy);
                  // Rows needing an anatomy sort after the others: with no anatomy, a surface
                  // "Arcuate" and a mask "zeta" give zeta first, because the comparator answers
                  // true only when a is the usable one.
                  if (sa != sb)
                    return !sa;
                  // Names are lower-cased first, so "a" sorts before "B"; std::sort is not stable,
                  // so rows whose names tie may come in either order.
                  return QString::compare(DisplayNameOf(a).toLower(), DisplayNameOf(b).toLower(),
                                          Qt::CaseSensitive) < 0;
                });
      return ordered;
    }

    // --- The dialog

    std::map<mitk::DataNode *, TractGroup::Line> *ActiveROIsDialogBox::LinesToAutoSetup = nullptr;

    ActiveROIsDialogBox::ActiveROIsDialogBox(QWidget *parent) : QDialog(parent)
    {
      // the headers belong to the dialog until GenerateDialogBox lays them out
      roiNameHeader = new QLabel(QStringLiteral("ROI name"), this);
      colorHeader = new QLabel(QStringLiteral("Color"), this);
      segmentSelectionHeader = new QLabel(QStringLiteral("Segment selection"), this);
      notHeader = new QLabel(QStringLiteral("NOT?"), this);
      for (QLabel *header : {roiNameHeader, colorHeader, segmentSelectionHeader, notHeader})
        header->setAlignment(Qt::AlignHCenter);

      // The scroll area and confirm panel get no parent here; the layout set on the dialog at the
      // end reparents them.
      scrollArea = new QScrollArea;
      scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      scrollArea->setMinimumWidth(400);
      scrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

      auto *confirm = new QPushButton(QStringLiteral("Confirm"));
      confirm->setFixedSize(200, 25);
      auto *confirmLayout = new QGridLayout;
      confirmLayout->addWidget(confirm, 0, 0, Qt::AlignHCenter);
      confirmPanel = new QWidget;
      confirmPanel->setLayout(confirmLayout);
      // Releasing Confirm accepts the dialog, which is what lets exec() in GenerateDialogBox
      // return QDialog::Accepted.
      connect(confirm, &QPushButton::released, this, &QDialog::accept);

      auto *layout = new QVBoxLayout;
      layout->addWidget(scrollArea);
      layout->addWidget(confirmPanel);
      setLayout(layout);
    }

    ActiveROIsDialogBox::~ActiveROIsDialogBox() = default;

    ActiveROIsDialogBox::UILine ActiveROIsDialogBox::GetUILine(const std::vector<mitk::DataNode *> &regions,
                                                               const TractGroup::Line &line,
                                                               const mitk::DataNode *region) const
    {
      UILine ui;
      ui.activeCheckBox = new QCheckBox;
      // A lone region starts ticked even when its line is inactive, so confirming without edits
      // activates it.
      ui.activeCheckBox->setChecked(line.active || regions.size() == 1);

      QPalette white;
      white.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::white, Qt::SolidPattern));

      ui.nameLabel = new ClickableLabel(DisplayNameOf(region));
      ui.nameLabel->setMinimumSize(200, 25);
      ui.nameLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
      ui.nameLabel->setAlignment(Qt::AlignLeft);
      ui.nameLabel->setAlignment(Qt::AlignVCenter);
      ui.nameLabel->setAutoFillBackground(true);
      ui.nameLabel->setPalette(white);
      ui.nameLabel->setStyleSheet(QStringLiteral("border: 1px solid black"));
      QCheckBox *active = ui.activeCheckBox;
      // The checkbox is the connection's context object, so the toggle ends when the checkbox is
      // destroyed; clicking the name works like clicking the box.
      connect(ui.nameLabel, &ClickableLabel::clicked, active, [active] { active->setChecked(!active->isChecked()); });

      ui.colorSwatch = new QLabel(QString());
      ui.colorSwatch->setAutoFillBackground(true);
      ui.colorSwatch->setFixedSize(25, 25);
      // a region without colour shows white
      float rgb[3] = {1.0f, 1.0f, 1.0f};
      // Reads the node's "color" property with no renderer; the floats are mapped to 0-255 by
      // Channel below.
      region->GetColor(rgb, nullptr, "color");
      QPalette swatch;
      swatch.setColor(QPalette::All, QPalette::Window,
                      QColor::fromRgb(Channel(rgb[0]), Channel(rgb[1]), Channel(rgb[2]), 255));
      ui.colorSwatch->setPalette(swatch);

      ui.modeComboBox = new QComboBox;
      // setCurrentIndex below and the cast in GenerateDialogBox both treat an item's index as the
      // mode's value, which ties them to the order the items are added here.
      for (SelectionMode mode : {AnyPart, EitherEnd, BothEnds, NoEnd})
        ui.modeComboBox->addItem(QString::fromLatin1(SelectionModeLabel(mode)));
      ui.modeComboBox->setCurrentIndex(line.mode);

      ui.notCheckBox = new QCheckBox;
      ui.notCheckBox->setChecked(line.isNot);
      return ui;
    }

    bool ActiveROIsDialogBox::GenerateDialogBox(TractGroup &group, const mitk::DataNode *groupNode,
                                                const std::vector<mitk::DataNode *> &regions, bool hasAnatomy)
    {
      // Stored only for GetTractGroup.
      tractGroupNode = groupNode;
      // a second call replaces the rows: keep the headers out of the widget that goes
      for (QLabel *header : {roiNameHeader, colorHeader, segmentSelectionHeader, notHeader})
        header->setParent(this);

      auto *rows = new QGridLayout;
      rows->addWidget(roiNameHeader, 0, 1);
      rows->addWidget(colorHeader, 0, 2);
      rows->addWidget(segmentSelectionHeader, 0, 3);
      rows->addWidget(notHeader, 0, 4);

      // Column widths are measured with the header label's font.
      const QFontMetrics metrics(roiNameHeader->font());
      auto *measuring = new QWidget;
      auto *measuringLayout = new QGridLayout;
      measuring->setLayout(measuringLayout);
      // setWidget destroys the widget the scroll area held before, together with the rows of an
      // earlier call; the fresh grid gives the default margins the row grid will also have.
      scrollArea->setWidget(measuring);
      int left = 0, top = 0, right = 0, bottom = 0;
      measuringLayout->getContentsMargins(&left, &top, &right, &bottom);

      // The name column's 200 px minimum plus the header texts; the NOT header's width is counted
      // twice.
      const int base = left + right + 200 + metrics.horizontalAdvance(roiNameHeader->text()) +
                       metrics.horizontalAdvance(segmentSelectionHeader->text()) +
                       2 * metrics.horizontalAdvance(notHeader->text());
      int minWidth = base;

      std::map<mitk::DataNode *, Row> shown;
      int r = 1;
      for (mitk::DataNode *region : GetOrderedIndexes(regions, hasAnatomy))
      {
        Row row;
        row.region = region;
        row.data = region->GetData();
        // Indexing by the region's data adds a line when the group has none; the row is built from
        // a copy, so nothing is written into the group before Confirm.
        TractGroup::Line &line = group.lines[row.data.GetPointer()];
        row.ui = GetUILine(regions, TractGroup::Line(line), region);
        // A name wider than the label's 200 px minimum widens the area: a name 260 px wide gives
        // base + 60.
        minWidth = std::max(minWidth, base - 200 + metrics.horizontalAdvance(DisplayNameOf(region)));

        rows->addWidget(row.ui.activeCheckBox, r, 0);
        rows->addWidget(row.ui.nameLabel, r, 1);
        if (IsSurfaceAndWeCare(region, hasAnatomy))
        {
          row.ui.activeCheckBox->setEnabled(false);
          row.ui.nameLabel->setEnabled(false);
          // The message spans columns 2 to 4, where colour, mode and NOT would stand.
          rows->addWidget(new QLabel(QStringLiteral(" Need a reference anatomy.")), r, 2, 1, 3);
          // not laid out: the dialog keeps them, hidden, so that they go with it
          for (QWidget *unused : {static_cast<QWidget *>(row.ui.colorSwatch), static_cast<QWidget *>(row.ui.modeComboBox),
                                  static_cast<QWidget *>(row.ui.notCheckBox)})
          {
            unused->setParent(this);
            unused->hide();
          }
        }
        else
        {
          rows->addWidget(row.ui.colorSwatch, r, 2, Qt::AlignHCenter);
          rows->addWidget(row.ui.modeComboBox, r, 3);
          rows->addWidget(row.ui.notCheckBox, r, 4, Qt::AlignHCenter);
        }
        // Keyed by node, so a region listed twice keeps only its last row here.
        shown[region] = row;
        ++r;
      }

      auto *content = new QWidget;
      content->setLayout(rows);
      // Replaces and destroys the measuring widget; the grid with headers and rows becomes the
      // scroll area's content.
      scrollArea->setWidget(content);
      scrollArea->setMinimumWidth(minWidth);

      // exec() runs a nested event loop until Confirm or closing; any result but Accepted leaves
      // the group untouched.
      if (exec() != QDialog::Accepted)
        return false;

      // Reset first so that `changed` ends true only when this confirmation altered a line.
      group.changed = false;
      bool result = false;
      for (const auto &entry : shown)
      {
        const Row &row = entry.second;
        // the region was given other data (or none) while the dialog was open: its row no longer
        // describes a region of the group
        if (row.region->GetData() != row.data.GetPointer())
          continue;
        TractGroup::Line &line = group.lines[row.data.GetPointer()];
        // a disabled row is read like the others: the user cannot change it, so it keeps its state
        const bool active = row.ui.activeCheckBox->isChecked();
        const int modeIndex = row.ui.modeComboBox->currentIndex();
        // The combo index is read back as the mode, as set from line.mode in GetUILine.
        const SelectionMode mode = static_cast<SelectionMode>(modeIndex);
        const bool isNot = row.ui.notCheckBox->isChecked();
        // Any one of the three fields differing marks both the group and the result; the fields
        // are written either way.
        if (active != line.active || mode != line.mode || isNot != line.isNot)
        {
          group.changed = true;
          result = true;
        }
        line.active = active;
        line.mode = mode;
        line.isNot = isNot;
      }
      return result;
    }

    void ActiveROIsDialogBox::AutoSetup(TractGroup &group, const std::vector<mitk::DataNode *> &regions,
                                        bool hasAnatomy)
    {
      if (!LinesToAutoSetup || LinesToAutoSetup->empty())
        return;
      for (mitk::DataNode *region : GetOrderedIndexes(regions, hasAnatomy))
      {
        // The line is keyed by the region's data, while the preset is looked up by the region node
        // itself.
        TractGroup::Line &line = group.lines[region->GetData()];
        const auto preset = LinesToAutoSetup->find(region);
        // A region without a preset is reset to a default-constructed line, so its earlier
        // settings are dropped.
        line = preset != LinesToAutoSetup->end() ? preset->second : TractGroup::Line();
      }
      // Set even when every line already equalled its preset.
      group.changed = true;
    }
  } // namespace Fiber
} // namespace Zelto
