#pragma once
// The form of the "RTT" view: the tracking-mask, tensor and peak-image choosers, the voxel-size
// warning, the tool box with the tracking settings and the statistics, and the table of regions to
// track from.

class QDoubleSpinBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTableView;
class QToolBox;
class QVBoxLayout;
class QWidget;
class QmitkDataStorageComboBox;

class Ui_NuroRTTViewControls
{
public:
  QVBoxLayout *verticalLayout = nullptr;
  QGridLayout *gridLayout = nullptr;
  QLabel *label = nullptr;
  QmitkDataStorageComboBox *cboTrackingMaskImage = nullptr;
  QLabel *lblTensors = nullptr;
  QmitkDataStorageComboBox *cboTensorsImage = nullptr;
  QLabel *lblMaxima = nullptr;
  QmitkDataStorageComboBox *cboMaximaImage = nullptr;
  QWidget *wdgPeaksWarning = nullptr;
  QHBoxLayout *horizontalLayout = nullptr;
  QLabel *label_3 = nullptr;
  QLabel *label_2 = nullptr;
  QToolBox *toolBox = nullptr;
  QWidget *pgSettings = nullptr;
  QVBoxLayout *verticalLayout_2 = nullptr;
  QGridLayout *gridLayout_3 = nullptr;
  QLabel *label_5 = nullptr;
  QSlider *sldMinFiberLength = nullptr;
  QSpinBox *spnMinFiberLength = nullptr;
  QLabel *label_6 = nullptr;
  QSlider *sldMaxFiberLength = nullptr;
  QSpinBox *spnMaxFiberLength = nullptr;
  QLabel *lblCurvatureThreshold = nullptr;
  QSlider *sldCurvatureThreshold = nullptr;
  QSpinBox *spnCurvatureThreshold = nullptr;
  QLabel *lblMinTrackingMask = nullptr;
  QSlider *sldMinTrackingMask = nullptr;
  QDoubleSpinBox *spnMinTrackingMask = nullptr;
  QLabel *lblStepLength = nullptr;
  QSlider *sldStepLength = nullptr;
  QDoubleSpinBox *spnStepLength = nullptr;
  QLabel *lblSeedsPerAxis = nullptr;
  QSlider *sldSeedsPerAxis = nullptr;
  QSpinBox *spnSeedsPerAxis = nullptr;
  QLabel *lblPuncture = nullptr;
  QSlider *sldPuncture = nullptr;
  QDoubleSpinBox *spnPuncture = nullptr;
  QWidget *pgStatistics = nullptr;
  QVBoxLayout *verticalLayout_3 = nullptr;
  QPlainTextEdit *txtFibersStats = nullptr;
  QPushButton *exportFibersStatsToCSV = nullptr;
  QFrame *line = nullptr;
  QTableView *tvBinaryMasks = nullptr;

  // Builds every widget as a child of the form, then gives them their texts.
  void setupUi(QWidget *form);
  void retranslateUi(QWidget *form);
};

namespace Ui
{
  class NuroRTTViewControls : public Ui_NuroRTTViewControls
  {
  };
} // namespace Ui
