/*
 * Defines the analysis view's identifier and the building of its widgets.
 */
#include "NuroAnalysisView.h"

const std::string NuroAnalysisView::VIEW_ID = "org.zelto.views.nuroanalysisview";

NuroAnalysisView::NuroAnalysisView() = default;

NuroAnalysisView::~NuroAnalysisView() = default;

void NuroAnalysisView::CreateQtPartControl(QWidget *parent)
{
  m_Parent = parent;
  // The parent is stored first, and the generated form is then laid into that same widget.
  m_Controls.setupUi(parent);
}
