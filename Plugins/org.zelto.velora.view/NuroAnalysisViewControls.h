#pragma once
// The form of the "Fiber Analysis" view.

class QWidget;

class Ui_NuroAnalysisViewControls
{
public:
  void setupUi(QWidget *form);
  void retranslateUi(QWidget *form);
};
