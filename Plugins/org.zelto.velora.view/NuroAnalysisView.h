/*
 * Declares a CommonView subclass whose widgets come from Ui_NuroAnalysisViewControls, built into
 * the parent in CreateQtPartControl and found through VIEW_ID.
 */
#pragma once
// The "Fiber Analysis" view.

#include "CommonView.h"
#include "NuroAnalysisViewControls.h"

#include <string>

class NuroAnalysisView : public CommonView
{
  Q_OBJECT

public:
  static const std::string VIEW_ID;

  NuroAnalysisView();
  ~NuroAnalysisView() override;

  void CreateQtPartControl(QWidget *parent) override;

private:
  Ui_NuroAnalysisViewControls m_Controls;
};
