#pragma once
// The form of the "Fiber Analysis" view: the reference-anatomy chooser, the display group (thinning,
// 2D settings, length window), the statistics with their export button, and the selection-object
// panel.

class QComboBox;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSpacerItem;
class QSpinBox;
class QVBoxLayout;
class QWidget;
class QmitkDataStorageComboBox;

namespace Zelto
{
  namespace Fiber
  {
    class Mappers2DSettingsWidget;
  }
  namespace Widgets
  {
    class RegionOfInterestWidget;
  }
} // namespace Zelto

class Ui_NuroAnalysisViewControls
{
public:
  QVBoxLayout *verticalLayout = nullptr;
  QGridLayout *gridLayout = nullptr;
  QmitkDataStorageComboBox *cboAnatImage = nullptr;
  QLabel *label_3 = nullptr;
  QGroupBox *groupBox_2 = nullptr;
  QVBoxLayout *verticalLayout_3 = nullptr;
  QCheckBox *chkShowAll = nullptr;
  QHBoxLayout *horizontalLayout_3 = nullptr;
  QComboBox *cboSkipPercentage = nullptr;
  QLabel *lblBeforePart = nullptr;
  QSpinBox *spnSkipUpTo = nullptr;
  QSpacerItem *horizontalSpacer = nullptr;
  QWidget *widget_2 = nullptr;
  Zelto::Fiber::Mappers2DSettingsWidget *mappers2DSettings = nullptr;
  QGridLayout *gridLayout_2 = nullptr;
  QSlider *sldMinFiberLength = nullptr;
  QSpinBox *spnMinFiberLength = nullptr;
  QLabel *label_2 = nullptr;
  QLabel *label_4 = nullptr;
  QSlider *sldMaxFiberLength = nullptr;
  QSpinBox *spnMaxFiberLength = nullptr;
  QGroupBox *groupBox_3 = nullptr;
  QVBoxLayout *verticalLayout_5 = nullptr;
  QPlainTextEdit *txtFibersStats = nullptr;
  QPushButton *exportFibersStatsToCSV = nullptr;
  QGroupBox *groupBox = nullptr;
  QVBoxLayout *verticalLayout_2 = nullptr;
  Zelto::Widgets::RegionOfInterestWidget *regionOfInterestWidget = nullptr;

  // Builds every widget as a child of the form, gives them their texts and chooses "100" %.
  void setupUi(QWidget *form);
  void retranslateUi(QWidget *form);
};

namespace Ui
{
  class NuroAnalysisViewControls : public Ui_NuroAnalysisViewControls
  {
  };
} // namespace Ui
