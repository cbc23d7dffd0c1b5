// Where the workbench's windows show the patient's sides, read from their pixels, and what a click
// on a side reports. Skipped without a display.
#include "WorkbenchGLTest.h"

#include "MarkedPhantom.h"

#include "QmitkRenderWindow.h"
#include "QmitkRenderWindowPart.h"
#include "QmitkWorkbenchWindow.h"

#include <mitkStandaloneDataStorage.h>
#include <mitkSurface.h>

#include <vtkCubeSource.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

#include <gtest/gtest.h>

namespace
{
  using MarkedPhantom::Mark;
  using MarkedPhantom::Spot;

  enum class Side
  {
    Left,
    Right,
    Up
  };

  // The radiological convention: axial seen from the feet and coronal from the front (the
  // patient's left on the screen's right), sagittal from the patient's left (anterior on the
  // screen's left), superior up in coronal and sagittal, anterior up in axial; the 3D window first
  // looks from the front.
  struct Expectation
  {
    const char *window;
    const char *mark;
    Side side;
  };
  const Expectation Expected[] = {
    {"axial", "left", Side::Right},        {"axial", "anterior", Side::Up},
    {"coronal", "left", Side::Right},      {"coronal", "superior", Side::Up},
    {"sagittal", "anterior", Side::Left},  {"sagittal", "superior", Side::Up},
    {"3d", "left", Side::Right},           {"3d", "superior", Side::Up},
  };

  void SettleAll(QmitkRenderWindowPart *part)
  {
    for (QmitkRenderWindow *view : part->GetWindows())
      ASSERT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return view->GetRenderCount() > 0; }));
    for (QmitkRenderWindow *view : part->GetWindows())
      QmitkGLTest::Settle(*view);
  }

  void Click(QWidget *widget, QPointF position)
  {
    Press(widget, QEvent::MouseButtonPress, position, Qt::LeftButton, Qt::LeftButton);
    Press(widget, QEvent::MouseButtonRelease, position, Qt::LeftButton, Qt::NoButton);
  }

  const Mark &Find(const std::vector<Mark> &marks, const std::string &name)
  {
    for (const Mark &mark : marks)
      if (mark.name == name)
        return mark;
    throw std::runtime_error("no mark " + name);
  }

  // The workbench is showing the marked image, initialised to it: each mark shows on the side the
  // convention says in the pixels of each window, each slice is shown whole and fitted to its
  // window, and a click on a mark in a 2D window puts the status bar's position inside the mark, with its
  // grey value.
  void ExpectTheConvention(QmitkWorkbenchWindow &window, const std::vector<Mark> &marks)
  {
    QmitkRenderWindowPart *part = window.GetRenderWindowPart();
    SettleAll(part);
    std::map<std::string, QImage> pictures;
    for (QmitkRenderWindow *view : part->GetWindows())
    {
      QImage &picture = pictures[view->objectName().toStdString()];
      picture = view->grabFramebuffer();
      picture.save(QStringLiteral("orientation-%1.png").arg(view->objectName()));
    }

    for (const char *name : {"axial", "sagittal", "coronal"})
      EXPECT_TRUE(MarkedPhantom::ShownWholeAndFitted(pictures[name])) << name;

    std::map<const Expectation *, QPointF> markOnScreen;
    for (const Expectation &expected : Expected)
    {
      SCOPED_TRACE(std::string(expected.window) + ": " + expected.mark);
      const QImage &picture = pictures[expected.window];
      const Spot slice = MarkedPhantom::FindSlice(picture);
      const Spot mark = MarkedPhantom::FindGrey(picture, Find(marks, expected.mark).grey);
      ASSERT_GT(mark.count, 20);
      markOnScreen[&expected] = mark.centre;
      const double dx = (mark.centre.x() - slice.centre.x()) / slice.box.width();
      const double dy = (mark.centre.y() - slice.centre.y()) / slice.box.height();
      switch (expected.side)
      {
        case Side::Right: EXPECT_GT(dx, 0.2); EXPECT_LT(std::abs(dy), 0.1); break;
        case Side::Left: EXPECT_LT(dx, -0.2); EXPECT_LT(std::abs(dy), 0.1); break;
        case Side::Up: EXPECT_LT(dy, -0.2); EXPECT_LT(std::abs(dx), 0.1); break;
      }
    }

    const QRegularExpression reported(
      QStringLiteral(R"(Position: (-?[0-9.]+), (-?[0-9.]+), (-?[0-9.]+) mm; value ([0-9]+))"));
    for (const Expectation &expected : Expected)
    {
      QmitkRenderWindow *view = part->GetQmitkRenderWindow(QString::fromLatin1(expected.window));
      if (!view->Is2D())
        continue;
      SCOPED_TRACE(std::string(expected.window) + ": click on " + expected.mark);
      window.Reinit();
      SettleAll(part);
      Click(view, markOnScreen[&expected]);
      const QString text = window.GetPositionText();
      const QRegularExpressionMatch match = reported.match(text);
      ASSERT_TRUE(match.hasMatch()) << text.toStdString();
      const Mark &mark = Find(marks, expected.mark);
      EXPECT_EQ(match.captured(4).toInt(), mark.grey) << text.toStdString();
      for (int i = 0; i < 3; ++i)
      {
        const double position = match.captured(i + 1).toDouble();
        EXPECT_GE(position, mark.lower[i] - 0.01) << i << ": " << text.toStdString();
        EXPECT_LE(position, mark.upper[i] + 0.01) << i << ": " << text.toStdString();
      }
    }
  }

  // The 3D window looks from the front: a green block on the anterior mark lies in front of the
  // opaque coronal slice and shows; seen from behind, the slice would hide it.
  void ExpectThe3DWindowLooksFromTheFront(QmitkWorkbenchWindow &window, mitk::DataStorage *storage,
                                          const Mark &anterior)
  {
    auto cube = vtkSmartPointer<vtkCubeSource>::New();
    cube->SetCenter(0.5 * (anterior.lower[0] + anterior.upper[0]), 0.5 * (anterior.lower[1] + anterior.upper[1]),
                    0.5 * (anterior.lower[2] + anterior.upper[2]));
    cube->SetXLength(8.0);
    cube->SetYLength(6.0);
    cube->SetZLength(8.0);
    cube->Update();
    auto surface = mitk::Surface::New();
    surface->SetVtkPolyData(cube->GetOutput());
    auto node = mitk::DataNode::New();
    node->SetName("nose");
    node->SetData(surface);
    node->SetColor(0.0f, 1.0f, 0.0f);
    storage->Add(node);
    window.Reinit();
    QmitkRenderWindowPart *part = window.GetRenderWindowPart();
    SettleAll(part);
    QmitkRenderWindow *view3D = part->GetQmitkRenderWindow(QStringLiteral("3d"));
    const QImage picture = view3D->grabFramebuffer();
    picture.save(QStringLiteral("orientation-3d-nose.png"));
    const Spot green = MarkedPhantom::FindPixels(
      picture, [](QRgb p) { return qGreen(p) > 120 && qRed(p) < 60 && qBlue(p) < 60; });
    EXPECT_GT(green.count, 50);
    // In the middle of the slice, below the superior mark.
    const Spot slice = MarkedPhantom::FindSlice(picture);
    EXPECT_LT(std::abs(green.centre.x() - slice.centre.x()) / slice.box.width(), 0.1);
  }

  // The OpenGL tests of a sanitizer build preload its run-time, which python must not inherit.
  const char *Python = "env -u LD_PRELOAD /usr/bin/python3";

  bool NibabelAvailable()
  {
    return std::system((std::string(Python) + " -c \"import nibabel\" > /dev/null 2>&1").c_str()) == 0;
  }
} // namespace

TEST_F(WorkbenchGLTest, EveryWindowShowsThePatientsSidesWhereTheConventionSays)
{
  const std::array<double, 3> origin{{-40.0, -70.0, -20.0}};
  auto node = mitk::DataNode::New();
  node->SetName("marks");
  node->SetData(MarkedPhantom::Make(origin));
  storage->Add(node);
  QmitkWorkbenchWindow window(storage);
  window.resize(1200, 900);
  window.show();
  window.Reinit();
  const std::vector<Mark> marks = MarkedPhantom::MarksOf(origin);
  ExpectTheConvention(window, marks);
  ExpectThe3DWindowLooksFromTheFront(window, storage, Find(marks, "anterior"));
}

// The same marks in a file stored RAS (written by nibabel): the patient's left is on the screen's
// right all the same, and the positions a click reports are nibabel's with x and y turned to LPS.
TEST_F(WorkbenchGLTest, AnImageStoredRASShowsThePatientsLeftOnTheRight)
{
  if (!NibabelAvailable())
    GTEST_SKIP() << "nibabel is not available to " << Python;
  QTemporaryDir dir;
  const std::string script = dir.filePath(QStringLiteral("write.py")).toStdString();
  const std::string file = dir.filePath(QStringLiteral("ras.nii.gz")).toStdString();
  const std::string truth = dir.filePath(QStringLiteral("truth.txt")).toStdString();
  // The marks of MarkedPhantom in the file's voxels: its i runs toward the patient's right and
  // its j toward anterior, so the left mark sits at low i and the anterior one at high j.
  std::ofstream(script) << R"PY(
import sys, numpy as np, nibabel as nib
out, truth = sys.argv[1], sys.argv[2]
data = np.full((40, 64, 48), 60, np.uint8)
data[[0, -1], :, :] = 0
data[:, [0, -1], :] = 0
data[:, :, [0, -1]] = 0
marks = [("left", 255, (2, 28, 20), (7, 36, 28)),
         ("anterior", 180, (16, 56, 20), (24, 62, 28)),
         ("superior", 120, (16, 28, 41), (24, 36, 46))]
for name, grey, lo, hi in marks:
    data[lo[0]:hi[0], lo[1]:hi[1], lo[2]:hi[2]] = grey
affine = np.diag([2.0, 2.0, 2.0, 1.0])
affine[:3, 3] = [-30.0, -50.0, 10.0]
image = nib.Nifti1Image(data, affine)
image.set_qform(affine, code=1)
image.set_sform(affine, code=1)
nib.save(image, out)
with open(truth, "w") as f:
    f.write("".join(nib.aff2axcodes(affine)) + "\n")
    for name, grey, lo, hi in marks:
        corners = nib.affines.apply_affine(affine, [np.array(lo) - 0.5, np.array(hi) - 0.5])
        f.write(" ".join([name, str(grey)] + ["%r" % v for v in corners.min(0)] + ["%r" % v for v in corners.max(0)]) + "\n")
)PY";
  ASSERT_EQ(std::system((std::string(Python) + " " + script + " " + file + " " + truth).c_str()), 0);

  std::ifstream in(truth);
  std::string axes;
  in >> axes;
  ASSERT_EQ(axes, "RAS");
  std::vector<Mark> marks;
  Mark mark;
  std::array<double, 3> ras0, ras1;
  while (in >> mark.name >> mark.grey >> ras0[0] >> ras0[1] >> ras0[2] >> ras1[0] >> ras1[1] >> ras1[2])
  {
    // RAS to LPS: x and y change sign.
    for (int i = 0; i < 3; ++i)
    {
      const double sign = i < 2 ? -1.0 : 1.0;
      mark.lower[i] = std::min(sign * ras0[i], sign * ras1[i]);
      mark.upper[i] = std::max(sign * ras0[i], sign * ras1[i]);
    }
    marks.push_back(mark);
  }
  ASSERT_EQ(marks.size(), 3u);

  QmitkWorkbenchWindow window(storage);
  window.resize(1200, 900);
  window.show();
  ASSERT_EQ(window.OpenFiles({QString::fromStdString(file)}), 1);
  ExpectTheConvention(window, marks);
}
