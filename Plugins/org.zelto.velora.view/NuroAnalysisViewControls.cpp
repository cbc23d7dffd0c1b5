/*
 * setupUi only forwards the same form widget to retranslateUi.
 */
#include "NuroAnalysisViewControls.h"

void Ui_NuroAnalysisViewControls::setupUi(QWidget *form) { retranslateUi(form); }

void Ui_NuroAnalysisViewControls::retranslateUi(QWidget *) {}
