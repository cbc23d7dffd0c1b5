/*
 * Builds the view's form in code, as one vertical column: the reference-anatomy row, the display
 * group, the statistics group and the selection-object group. The helpers in the anonymous
 * namespace give each widget its object name and the settings it shares with others. setupUi
 * creates every widget, then calls retranslateUi for the texts, then selects "100" % and connects
 * slots by name. retranslateUi only fills widgets that already exist, so setupUi must run first.
 * The Percentages table sets both the number of combo items and their texts, so one edit to it
 * changes both.
 */
#include "NuroAnalysisViewControls.h"

#include "QmitkDataStorageComboBox.h"
#include "RegionOfInterestWidget.h"

#include <Mappers2DSettingsWidget.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSizePolicy>
#include <QSlider>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

#include <iterator>

namespace
{
  // Entries of the thinning percentage combo, in display order. Index 7, the last entry, is "100",
  // which setupUi selects by index.
  const char *const Percentages[] = {"1", "2", "5", "10", "20", "25", "50", "100"};

  // Every text is looked up under the context "NuroAnalysisViewControls", so translations must be
  // filed under that name.
  QString Tr(const char *text)
  {
    return QCoreApplication::translate("NuroAnalysisViewControls", text);
  }

  // Sets the name and returns the same object, so a widget can be created and named in one
  // expression. These names are what QMetaObject::connectSlotsByName matches against.
  template <typename T>
  T *Named(T *object, const char *name)
  {
    object->setObjectName(QString::fromLatin1(name));
    return object;
  }

  // Horizontal slider with Qt's default minimum of 0. For example, the minimum-length slider gets
  // maximum 400, arrow step 4 and page step 40.
  QSlider *MakeSlider(QWidget *parent, const char *name, int maximum, int step, int page)
  {
    auto *slider = Named(new QSlider(parent), name);
    slider->setOrientation(Qt::Horizontal);
    slider->setMaximum(maximum);
    slider->setSingleStep(step);
    slider->setPageStep(page);
    return slider;
  }

  // Spin box with Qt's default minimum of 0. Its maximum and step are meant to match the slider it
  // sits beside, for example 400 and 4.
  QSpinBox *MakeSpinBox(QWidget *parent, const char *name, int maximum, int step)
  {
    auto *spin = Named(new QSpinBox(parent), name);
    spin->setMaximum(maximum);
    spin->setSingleStep(step);
    // A typed value re-filters once, when the user commits it (Enter or leaving the field).
    spin->setKeyboardTracking(false);
    return spin;
  }

  // A vertical box layout with the form's spacing and margins.
  QVBoxLayout *MakeColumn(QWidget *owner, const char *name)
  {
    auto *layout = Named(new QVBoxLayout(owner), name);
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);
    return layout;
  }
} // namespace

void Ui_NuroAnalysisViewControls::setupUi(QWidget *form)
{
  // A name the form already has is kept.
  if (form->objectName().isEmpty())
    form->setObjectName(QStringLiteral("NuroAnalysisViewControls"));
  form->resize(326, 516);
  form->setMinimumSize(QSize(0, 0));
  verticalLayout = MakeColumn(form, "verticalLayout");

  // Reference anatomy.
  gridLayout = Named(new QGridLayout(), "gridLayout");
  gridLayout->setSpacing(6);
  gridLayout->setContentsMargins(-1, 6, -1, 9); // -1: the style's margin
  cboAnatImage = Named(new QmitkDataStorageComboBox(form, false), "cboAnatImage");
  QSizePolicy comboPolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
  // Copies the combo's own height-for-width flag, so only the stretch changes: it widens freely
  // but keeps a fixed height.
  comboPolicy.setHeightForWidth(cboAnatImage->sizePolicy().hasHeightForWidth());
  cboAnatImage->setSizePolicy(comboPolicy);
  gridLayout->addWidget(cboAnatImage, 0, 1);
  label_3 = Named(new QLabel(form), "label_3");
  gridLayout->addWidget(label_3, 0, 0);
  verticalLayout->addLayout(gridLayout);

  // Display: thinning, 2D settings and length window.
  groupBox_2 = Named(new QGroupBox(form), "groupBox_2");
  verticalLayout_3 = MakeColumn(groupBox_2, "verticalLayout_3");
  chkShowAll = Named(new QCheckBox(groupBox_2), "chkShowAll");
  chkShowAll->setChecked(false);
  verticalLayout_3->addWidget(chkShowAll);

  horizontalLayout_3 = Named(new QHBoxLayout(), "horizontalLayout_3");
  horizontalLayout_3->setSpacing(6);
  cboSkipPercentage = Named(new QComboBox(groupBox_2), "cboSkipPercentage");
  // Empty items, one for each entry of Percentages. Their texts are filled in by retranslateUi,
  // which sets them by index.
  for (std::size_t i = 0; i < std::size(Percentages); ++i)
    cboSkipPercentage->addItem(QString());
  cboSkipPercentage->setMinimumSize(QSize(50, 0));
  horizontalLayout_3->addWidget(cboSkipPercentage);
  lblBeforePart = Named(new QLabel(groupBox_2), "lblBeforePart");
  horizontalLayout_3->addWidget(lblBeforePart);
  // Range 1 to 5000 with a start value of 10. The "k" suffix from retranslateUi shows the value as
  // thousands of tracts.
  spnSkipUpTo = Named(new QSpinBox(groupBox_2), "spnSkipUpTo");
  spnSkipUpTo->setMinimum(1);
  spnSkipUpTo->setMaximum(5000);
  spnSkipUpTo->setValue(10);
  spnSkipUpTo->setKeyboardTracking(false);
  horizontalLayout_3->addWidget(spnSkipUpTo);
  horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
  horizontalLayout_3->addItem(horizontalSpacer);
  verticalLayout_3->addLayout(horizontalLayout_3);

  // A 2-pixel grey bar that separates the thinning row from the 2D settings. 16777215 is Qt's
  // largest widget size, so the bar may stretch to any width.
  widget_2 = Named(new QWidget(groupBox_2), "widget_2");
  widget_2->setMinimumSize(QSize(0, 2));
  widget_2->setMaximumSize(QSize(16777215, 2));
  widget_2->setStyleSheet(QStringLiteral("background-color: #c0c0c0;"));
  verticalLayout_3->addWidget(widget_2);

  mappers2DSettings = Named(new Zelto::Fiber::Mappers2DSettingsWidget(groupBox_2), "mappers2DSettings");
  verticalLayout_3->addWidget(mappers2DSettings);

  gridLayout_2 = Named(new QGridLayout(), "gridLayout_2");
  gridLayout_2->setSpacing(6);
  sldMinFiberLength = MakeSlider(groupBox_2, "sldMinFiberLength", 400, 4, 40);
  gridLayout_2->addWidget(sldMinFiberLength, 0, 2);
  spnMinFiberLength = MakeSpinBox(groupBox_2, "spnMinFiberLength", 400, 4);
  gridLayout_2->addWidget(spnMinFiberLength, 0, 3);
  label_2 = Named(new QLabel(groupBox_2), "label_2");
  gridLayout_2->addWidget(label_2, 0, 0);
  label_4 = Named(new QLabel(groupBox_2), "label_4");
  gridLayout_2->addWidget(label_4, 1, 0);
  // Starts with range 0 to 1 and value 1. The real maximum arrives later through the view's
  // SetMaxFibersLength.
  sldMaxFiberLength = MakeSlider(groupBox_2, "sldMaxFiberLength", 1, 1, 1);
  sldMaxFiberLength->setValue(1);
  gridLayout_2->addWidget(sldMaxFiberLength, 1, 2);
  spnMaxFiberLength = MakeSpinBox(groupBox_2, "spnMaxFiberLength", 1, 1);
  spnMaxFiberLength->setValue(1);
  gridLayout_2->addWidget(spnMaxFiberLength, 1, 3);
  verticalLayout_3->addLayout(gridLayout_2);
  verticalLayout->addWidget(groupBox_2);

  // Statistics.
  groupBox_3 = Named(new QGroupBox(form), "groupBox_3");
  verticalLayout_5 = MakeColumn(groupBox_3, "verticalLayout_5");
  txtFibersStats = Named(new QPlainTextEdit(groupBox_3), "txtFibersStats");
  QFont font;
  // Courier New is monospaced, so every character of the statistics text takes the same width.
  font.setFamilies({QStringLiteral("Courier New")});
  font.setPointSize(10);
  txtFibersStats->setFont(font);
  txtFibersStats->setReadOnly(true);
  verticalLayout_5->addWidget(txtFibersStats);
  exportFibersStatsToCSV = Named(new QPushButton(groupBox_3), "exportFibersStatsToCSV");
  QSizePolicy buttonPolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  buttonPolicy.setHeightForWidth(exportFibersStatsToCSV->sizePolicy().hasHeightForWidth());
  exportFibersStatsToCSV->setSizePolicy(buttonPolicy);
  verticalLayout_5->addWidget(exportFibersStatsToCSV);
  verticalLayout->addWidget(groupBox_3);

  // Selection objects.
  groupBox = Named(new QGroupBox(form), "groupBox");
  verticalLayout_2 = MakeColumn(groupBox, "verticalLayout_2");
  // The top margin drops to 0, and the others take the style's margin in place of MakeColumn's 11.
  verticalLayout_2->setContentsMargins(-1, 0, -1, -1);
  regionOfInterestWidget =
    Named(new Zelto::Widgets::RegionOfInterestWidget(groupBox), "regionOfInterestWidget");
  verticalLayout_2->addWidget(regionOfInterestWidget);
  verticalLayout->addWidget(groupBox);

  // Runs only after all widgets exist, because it writes a text into each one.
  retranslateUi(form);

  // Index 7 is the "100" entry of Percentages, so all tracts show at first.
  cboSkipPercentage->setCurrentIndex(7);
  // Connects any slot of the form named on_<objectName>_<signal> to the matching child's signal.
  // This relies on the names set above.
  QMetaObject::connectSlotsByName(form);
}

void Ui_NuroAnalysisViewControls::retranslateUi(QWidget *form)
{
  form->setWindowTitle(Tr("QmitkTemplate"));
  label_3->setText(Tr("Reference anatomy"));
  groupBox_2->setTitle(Tr("Display"));
  chkShowAll->setText(Tr("Show all streamlines"));
  // Item texts are set by index, so the combo must already hold one item per Percentages entry, as
  // setupUi adds them.
  for (int i = 0; i < static_cast<int>(std::size(Percentages)); ++i)
    cboSkipPercentage->setItemText(i, Tr(Percentages[i]));
  // Finds the item by its translated text. Because Tr gives the item the same text, this picks the
  // same entry as index 7.
  cboSkipPercentage->setCurrentText(Tr("100"));
  lblBeforePart->setText(Tr("% of tracts up to"));
  spnSkipUpTo->setSuffix(Tr("k"));
  spnMinFiberLength->setSuffix(Tr("mm"));
  label_2->setText(Tr("Min. length"));
  label_4->setText(Tr("Max. length"));
  spnMaxFiberLength->setSuffix(Tr("mm"));
  groupBox_3->setTitle(Tr("Statistics"));
  exportFibersStatsToCSV->setText(Tr("Export"));
  groupBox->setTitle(Tr("Selection objects"));
}
