/*
 * Builds the clamping dialog's widgets in code. setupUi creates every widget as a child of the
 * dialog and lays them out top to bottom. It sets their texts through retranslateUi and wires Ok
 * and Cancel to accept and reject, which end the dialog's exec. The three radio buttons share the
 * dialog as parent, so checking one unchecks the others. Ui::Dialog is the name the dialog class
 * inherits, so its code reaches these widgets as its own members.
 */
#pragma once
// The form of the text colour loader's clamping dialog: the number of values loaded, the three
// clamping modes, the lower and upper bounds with their counts of clamped values, Ok and Cancel.

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QRadioButton>
#include <QSizePolicy>
#include <QVBoxLayout>

class Ui_Dialog
{
public:
  QVBoxLayout *verticalLayout = nullptr;
  QLabel *lblNbLoaded = nullptr;
  QFrame *line = nullptr;
  QRadioButton *rbManual = nullptr;
  QRadioButton *rbIQR = nullptr;
  QRadioButton *rbRaw = nullptr;
  QFrame *line_2 = nullptr;
  QHBoxLayout *horizontalLayout = nullptr;
  QLabel *label_2 = nullptr;
  QDoubleSpinBox *dsbMin = nullptr;
  QLabel *lblLowClamp = nullptr;
  QHBoxLayout *horizontalLayout_2 = nullptr;
  QLabel *label_4 = nullptr;
  QDoubleSpinBox *dsbMax = nullptr;
  QLabel *lblHighClamp = nullptr;
  QDialogButtonBox *buttonBox = nullptr;

  void setupUi(QDialog *Dialog)
  {
    // A name the dialog already has is kept.
    if (Dialog->objectName().isEmpty())
      Dialog->setObjectName("Dialog");
    Dialog->resize(341, 252);
    verticalLayout = new QVBoxLayout(Dialog);
    verticalLayout->setObjectName("verticalLayout");

    lblNbLoaded = new QLabel(Dialog);
    lblNbLoaded->setObjectName("lblNbLoaded");
    verticalLayout->addWidget(lblNbLoaded);

    line = NewLine(Dialog, "line");
    verticalLayout->addWidget(line);

    rbManual = new QRadioButton(Dialog);
    rbManual->setObjectName("rbManual");
    // None of the three modes starts checked; the dialog picks one after setupUi.
    rbManual->setChecked(false);
    verticalLayout->addWidget(rbManual);
    rbIQR = new QRadioButton(Dialog);
    rbIQR->setObjectName("rbIQR");
    verticalLayout->addWidget(rbIQR);
    rbRaw = new QRadioButton(Dialog);
    rbRaw->setObjectName("rbRaw");
    verticalLayout->addWidget(rbRaw);

    line_2 = NewLine(Dialog, "line_2");
    verticalLayout->addWidget(line_2);

    // Created without a parent; addLayout below makes it a child of the vertical layout.
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName("horizontalLayout");
    label_2 = NewBoundLabel(Dialog, "label_2");
    horizontalLayout->addWidget(label_2);
    // The lower bound starts at 0 and the upper at 1; both stay disabled until the manual mode
    // enables them.
    dsbMin = NewBoundSpinBox(Dialog, "dsbMin", 0.0);
    horizontalLayout->addWidget(dsbMin);
    lblLowClamp = new QLabel(Dialog);
    lblLowClamp->setObjectName("lblLowClamp");
    horizontalLayout->addWidget(lblLowClamp);
    verticalLayout->addLayout(horizontalLayout);

    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName("horizontalLayout_2");
    label_4 = NewBoundLabel(Dialog, "label_4");
    horizontalLayout_2->addWidget(label_4);
    dsbMax = NewBoundSpinBox(Dialog, "dsbMax", 1.0);
    horizontalLayout_2->addWidget(dsbMax);
    lblHighClamp = new QLabel(Dialog);
    lblHighClamp->setObjectName("lblHighClamp");
    horizontalLayout_2->addWidget(lblHighClamp);
    verticalLayout->addLayout(horizontalLayout_2);

    buttonBox = new QDialogButtonBox(Dialog);
    buttonBox->setObjectName("buttonBox");
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
    verticalLayout->addWidget(buttonBox);

    // Must follow the creation of every widget, since it sets the text of each labelled one.
    retranslateUi(Dialog);
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, Dialog, &QDialog::accept);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, Dialog, &QDialog::reject);
    // Connects any dialog slot named on_ followed by an object name, an underscore and a signal
    // name to that widget's signal.
    QMetaObject::connectSlotsByName(Dialog);
  }

  void retranslateUi(QDialog *Dialog)
  {
    Dialog->setWindowTitle(QCoreApplication::translate("Dialog", "Zelto"));
    // Only a placeholder: the dialog's constructor overwrites it with the real count.
    lblNbLoaded->setText(QCoreApplication::translate("Dialog", "500 000 values loaded"));
    rbManual->setText(QCoreApplication::translate("Dialog", "Manual"));
    rbIQR->setText(QCoreApplication::translate("Dialog", "Interquartile range"));
    rbRaw->setText(QCoreApplication::translate("Dialog", "Txt file min-max"));
    label_2->setText(QCoreApplication::translate("Dialog", "Min"));
    lblLowClamp->setText(QCoreApplication::translate("Dialog", "# values clamped"));
    label_4->setText(QCoreApplication::translate("Dialog", "Max"));
    lblHighClamp->setText(QCoreApplication::translate("Dialog", "# values clamped"));
  }

private:
  // A sunken horizontal separator owned by the dialog.
  static QFrame *NewLine(QDialog *dialog, const char *name)
  {
    auto *frame = new QFrame(dialog);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
  }

  // The fixed-width caption, at least 25 pixels wide, in front of a bound's spin box.
  static QLabel *NewBoundLabel(QDialog *dialog, const char *name)
  {
    auto *label = new QLabel(dialog);
    label->setObjectName(name);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    label->setMinimumSize(25, 0);
    return label;
  }

  // Disabled, fixed in size, from 0 (two decimals) to 1 in steps of 0.01.
  static QDoubleSpinBox *NewBoundSpinBox(QDialog *dialog, const char *name, double value)
  {
    auto *spinBox = new QDoubleSpinBox(dialog);
    spinBox->setObjectName(name);
    spinBox->setEnabled(false);
    spinBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Only the maximum is set here; the dialog later widens the range to the loaded values.
    spinBox->setMaximum(1.0);
    spinBox->setSingleStep(0.01);
    spinBox->setValue(value);
    return spinBox;
  }
};

namespace Ui
{
  class Dialog : public Ui_Dialog
  {
  };
} // namespace Ui
