/*
 * Builds the tracking view's form in code, in the same shape as a Qt Designer form: a column
 * holding the three image choosers, a warning row, a tool box with a settings page and a
 * statistics page, a separator and the region table. The small factories in the anonymous
 * namespace give each slider and spin box its name, range, step and starting value. setupUi
 * creates every widget and layout and only then calls retranslateUi. retranslateUi fills in every
 * visible text, so it must never run before setupUi has set the member pointers.
 */
#include "NuroRTTViewControls.h"

#include "QmitkDataStorageComboBox.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <QToolBox>
#include <QVBoxLayout>
#include <QWidget>

namespace
{
  QSlider *MakeSlider(QWidget *parent, const char *name, int minimum, int maximum, int step, int page, int value)
  {
    auto *slider = new QSlider(parent);
    slider->setObjectName(QString::fromLatin1(name));
    slider->setOrientation(Qt::Horizontal);
    slider->setMinimum(minimum);
    slider->setMaximum(maximum);
    slider->setSingleStep(step);
    slider->setPageStep(page);
    // The range is set before the value because a value outside the current range is clamped. With
    // the default range 0..99, a start of 200 for the maximum length would become 99. The spin box
    // factories keep the same order.
    slider->setValue(value);
    return slider;
  }

  QSpinBox *MakeSpinBox(QWidget *parent, const char *name, int minimum, int maximum, int step, int value)
  {
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setMinimum(minimum);
    spin->setMaximum(maximum);
    spin->setSingleStep(step);
    spin->setValue(value);
    // A typed value re-tracks once, when the user commits it (Enter or leaving the field).
    spin->setKeyboardTracking(false);
    return spin;
  }

  QDoubleSpinBox *MakeDoubleSpinBox(QWidget *parent, const char *name, double minimum, double maximum, double step,
                                    double value)
  {
    auto *spin = new QDoubleSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    // QDoubleSpinBox rounds its minimum, maximum and value to its number of decimals, so the
    // precision is set first. With two decimals a minimum of 0.01 stays 0.01.
    spin->setDecimals(2);
    spin->setMinimum(minimum);
    spin->setMaximum(maximum);
    spin->setSingleStep(step);
    spin->setValue(value);
    spin->setKeyboardTracking(false);
    return spin;
  }

  QLabel *MakeLabel(QWidget *parent, const char *name)
  {
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
  }

  // Every text is translated under the one context "NuroRTTViewControls", so translation files
  // must list this form's strings under that name.
  QString Tr(const char *text)
  {
    return QCoreApplication::translate("NuroRTTViewControls", text);
  }
} // namespace

void Ui_NuroRTTViewControls::setupUi(QWidget *form)
{
  // A name the caller already gave the form is kept; only an unnamed form gets the default name.
  if (form->objectName().isEmpty())
    form->setObjectName(QStringLiteral("NuroRTTViewControls"));
  form->resize(319, 627);
  verticalLayout = new QVBoxLayout(form);
  verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

  // The chooser grid puts its labels in column 0 and the data-storage combo boxes in column 1, at
  // rows 0 to 2 for the tracking mask, tensors and maxima.
  gridLayout = new QGridLayout();
  gridLayout->setObjectName(QStringLiteral("gridLayout"));
  label = MakeLabel(form, "label");
  gridLayout->addWidget(label, 0, 0);
  cboTrackingMaskImage = new QmitkDataStorageComboBox(form, false);
  cboTrackingMaskImage->setObjectName(QStringLiteral("cboTrackingMaskImage"));
  gridLayout->addWidget(cboTrackingMaskImage, 0, 1);
  lblTensors = MakeLabel(form, "lblTensors");
  gridLayout->addWidget(lblTensors, 1, 0);
  cboTensorsImage = new QmitkDataStorageComboBox(form, false);
  cboTensorsImage->setObjectName(QStringLiteral("cboTensorsImage"));
  gridLayout->addWidget(cboTensorsImage, 1, 1);
  lblMaxima = MakeLabel(form, "lblMaxima");
  gridLayout->addWidget(lblMaxima, 2, 0);
  cboMaximaImage = new QmitkDataStorageComboBox(form, false);
  cboMaximaImage->setObjectName(QStringLiteral("cboMaximaImage"));
  cboMaximaImage->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
  gridLayout->addWidget(cboMaximaImage, 2, 1);
  verticalLayout->addLayout(gridLayout);

  wdgPeaksWarning = new QWidget(form);
  wdgPeaksWarning->setObjectName(QStringLiteral("wdgPeaksWarning"));
  // This style sheet doubles the font size of tool tips inside the warning row, which affects the
  // long voxel-size tool tip set in retranslateUi.
  wdgPeaksWarning->setStyleSheet(QStringLiteral("QToolTip { font-size: 200%; }"));
  horizontalLayout = new QHBoxLayout(wdgPeaksWarning);
  horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
  label_3 = MakeLabel(wdgPeaksWarning, "label_3");
  label_3->setPixmap(QPixmap(QStringLiteral(":/org.zelto.velora.rtt.view/Warning.png")));
  horizontalLayout->addWidget(label_3);
  label_2 = MakeLabel(wdgPeaksWarning, "label_2");
  label_2->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  QFont font;
  font.setPointSize(12);
  font.setWeight(QFont::Bold);
  label_2->setFont(font);
  horizontalLayout->addWidget(label_2);
  verticalLayout->addWidget(wdgPeaksWarning);

  toolBox = new QToolBox(form);
  toolBox->setObjectName(QStringLiteral("toolBox"));
  toolBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

  // The page is created without a parent; toolBox->addItem below reparents it into the tool box,
  // which then owns it.
  pgSettings = new QWidget();
  pgSettings->setObjectName(QStringLiteral("pgSettings"));
  pgSettings->setGeometry(0, 0, 300, 209);
  pgSettings->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  verticalLayout_2 = new QVBoxLayout(pgSettings);
  verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
  gridLayout_3 = new QGridLayout();
  gridLayout_3->setObjectName(QStringLiteral("gridLayout_3"));
  // Each setting occupies one grid row: its label in column 0, its slider in column 1 and its spin
  // box in column 2.
  auto row = [this](int r, QLabel *text, QSlider *slider, QWidget *spin) {
    gridLayout_3->addWidget(text, r, 0);
    gridLayout_3->addWidget(slider, r, 1);
    gridLayout_3->addWidget(spin, r, 2);
  };
  label_5 = MakeLabel(pgSettings, "label_5");
  // For the integer settings, the slider and its spin box share the same range, step and starting
  // value. For example, the maximum length uses 0..400 in steps of 4 and starts at 200 on both.
  sldMinFiberLength = MakeSlider(pgSettings, "sldMinFiberLength", 0, 400, 4, 40, 0);
  spnMinFiberLength = MakeSpinBox(pgSettings, "spnMinFiberLength", 0, 400, 4, 0);
  row(1, label_5, sldMinFiberLength, spnMinFiberLength);
  label_6 = MakeLabel(pgSettings, "label_6");
  sldMaxFiberLength = MakeSlider(pgSettings, "sldMaxFiberLength", 0, 400, 4, 40, 200);
  spnMaxFiberLength = MakeSpinBox(pgSettings, "spnMaxFiberLength", 0, 400, 4, 200);
  row(2, label_6, sldMaxFiberLength, spnMaxFiberLength);
  lblCurvatureThreshold = MakeLabel(pgSettings, "lblCurvatureThreshold");
  sldCurvatureThreshold = MakeSlider(pgSettings, "sldCurvatureThreshold", 1, 90, 1, 9, 50);
  spnCurvatureThreshold = MakeSpinBox(pgSettings, "spnCurvatureThreshold", 1, 90, 1, 50);
  row(3, lblCurvatureThreshold, sldCurvatureThreshold, spnCurvatureThreshold);
  lblMinTrackingMask = MakeLabel(pgSettings, "lblMinTrackingMask");
  // The minimum-mask slider counts in hundredths of the spin box's value: its range 1..50 and
  // start 10 correspond to the spin box's 0.01..0.5 and 0.1.
  sldMinTrackingMask = MakeSlider(pgSettings, "sldMinTrackingMask", 1, 50, 1, 4, 10);
  spnMinTrackingMask = MakeDoubleSpinBox(pgSettings, "spnMinTrackingMask", 0.01, 0.5, 0.01, 0.1);
  row(4, lblMinTrackingMask, sldMinTrackingMask, spnMinTrackingMask);
  lblStepLength = MakeLabel(pgSettings, "lblStepLength");
  sldStepLength = MakeSlider(pgSettings, "sldStepLength", 1, 40, 1, 10, 10);
  spnStepLength = MakeDoubleSpinBox(pgSettings, "spnStepLength", 0.01, 2.0, 0.05, 1.0);
  row(5, lblStepLength, sldStepLength, spnStepLength);
  lblSeedsPerAxis = MakeLabel(pgSettings, "lblSeedsPerAxis");
  sldSeedsPerAxis = MakeSlider(pgSettings, "sldSeedsPerAxis", 1, 20, 1, 1, 10);
  spnSeedsPerAxis = MakeSpinBox(pgSettings, "spnSeedsPerAxis", 1, 20, 1, 10);
  row(6, lblSeedsPerAxis, sldSeedsPerAxis, spnSeedsPerAxis);
  lblPuncture = MakeLabel(pgSettings, "lblPuncture");
  sldPuncture = MakeSlider(pgSettings, "sldPuncture", 1, 99, 1, 9, 20);
  spnPuncture = MakeDoubleSpinBox(pgSettings, "spnPuncture", 0.01, 0.99, 0.01, 0.2);
  row(7, lblPuncture, sldPuncture, spnPuncture);
  verticalLayout_2->addLayout(gridLayout_3);
  // The page is added with an empty title; retranslateUi sets the title later, looking the page up
  // by its widget.
  toolBox->addItem(pgSettings, QString());

  pgStatistics = new QWidget();
  pgStatistics->setObjectName(QStringLiteral("pgStatistics"));
  pgStatistics->setGeometry(0, 0, 300, 228);
  pgStatistics->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  verticalLayout_3 = new QVBoxLayout(pgStatistics);
  verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
  txtFibersStats = new QPlainTextEdit(pgStatistics);
  txtFibersStats->setObjectName(QStringLiteral("txtFibersStats"));
  txtFibersStats->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  verticalLayout_3->addWidget(txtFibersStats);
  exportFibersStatsToCSV = new QPushButton(pgStatistics);
  exportFibersStatsToCSV->setObjectName(QStringLiteral("exportFibersStatsToCSV"));
  exportFibersStatsToCSV->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  verticalLayout_3->addWidget(exportFibersStatsToCSV);
  toolBox->addItem(pgStatistics, QString());
  verticalLayout->addWidget(toolBox);

  line = new QFrame(form);
  line->setObjectName(QStringLiteral("line"));
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  verticalLayout->addWidget(line);

  tvBinaryMasks = new QTableView(form);
  tvBinaryMasks->setObjectName(QStringLiteral("tvBinaryMasks"));
  // Extended selection lets the user pick several regions at once with Ctrl or Shift clicks, and
  // the view tracks from every selected row.
  tvBinaryMasks->setSelectionMode(QAbstractItemView::ExtendedSelection);
  verticalLayout->addWidget(tvBinaryMasks);

  // Texts are applied only after every widget exists, because retranslateUi dereferences all of
  // them. The settings page is then made the open page of the tool box.
  retranslateUi(form);
  toolBox->setCurrentIndex(0);
}

// Sets every visible text and suffix through Tr. Because it only assigns texts, it can run again,
// for example after a language change.
void Ui_NuroRTTViewControls::retranslateUi(QWidget *form)
{
  form->setWindowTitle(Tr("QmitkTemplate"));
  label->setText(Tr("Tracking mask"));
  lblTensors->setText(Tr("Tensors"));
  lblMaxima->setText(Tr("Maxima"));
  wdgPeaksWarning->setToolTip(Tr("Maxima and tracking mask may or may not visually fit together, but their voxel "
                                 "size are different.<br /><b>If you remove all affine transformations in the scene, "
                                 "RTT will not work properly.</b>"));
  label_3->setText(QString());
  label_2->setText(Tr("Voxel size!"));
  label_5->setText(Tr("Min. length"));
  spnMinFiberLength->setSuffix(Tr("mm"));
  label_6->setText(Tr("Max. length"));
  spnMaxFiberLength->setSuffix(Tr(" mm"));
  lblCurvatureThreshold->setText(Tr("Max. angle"));
  // The degree sign is built from UTF-8 directly and is not passed through Tr, since it needs no
  // translation.
  spnCurvatureThreshold->setSuffix(QString::fromUtf8("\u00b0"));
  lblMinTrackingMask->setText(Tr("Min. mask"));
  lblStepLength->setText(Tr("Step"));
  spnStepLength->setSuffix(Tr(" mm"));
  lblSeedsPerAxis->setText(Tr("Seed/axis"));
  lblPuncture->setText(Tr("Puncture"));
  // Page titles are set by looking up each page's index with indexOf, so they stay correct even if
  // the order of the pages changes.
  toolBox->setItemText(toolBox->indexOf(pgSettings), Tr("Settings"));
  exportFibersStatsToCSV->setText(Tr("Export"));
  toolBox->setItemText(toolBox->indexOf(pgStatistics), Tr("Statistics"));
}
