#pragma once
// Small pieces the workbench benchmarks share: a clock, standard output silenced for a scope, a
// shown node added to a storage, a box holding a given share of a tractogram's points, a tract
// group made with regions active, and a drag step timed to the window's repainted frame.

#include <ActiveROIsDialogBox.h>
#include <QmitkRenderWindow.h>

#include <mitkDataStorage.h>

#include <QApplication>
#include <QMouseEvent>

#include <vtkPoints.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace Zelto
{
  namespace Bench
  {
    // Seconds on the steady clock.
    inline double Now()
    {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // Sends standard output nowhere for the life of the scope: the view reports each node it files
    // there, and the results go there too.
    class QuietOutput
    {
    public:
      QuietOutput() : m_Previous(std::cout.rdbuf(nullptr)) {}
      ~QuietOutput() { std::cout.rdbuf(m_Previous); }
      QuietOutput(const QuietOutput &) = delete;
      QuietOutput &operator=(const QuietOutput &) = delete;

    private:
      std::streambuf *m_Previous;
    };

    // A named, shown node of the data added to the storage.
    inline mitk::DataNode::Pointer AddNode(mitk::DataStorage *storage, const std::string &name, mitk::BaseData *data)
    {
      auto node = mitk::DataNode::New();
      node->SetName(name);
      node->SetData(data);
      node->SetVisibility(true);
      storage->Add(node);
      return node;
    }

    // A box centred in the points' bounds, proportional to them, holding about `fraction` of the
    // points (bisection on an evenly spread sample of them).
    inline void BoxHolding(vtkPoints *all, double fraction, double centre[3], double radii[3])
    {
      const vtkIdType n = all->GetNumberOfPoints();
      // a stride sharing no factor with the 50 points of a streamline, so the sample meets every part
      vtkIdType step = std::max<vtkIdType>(1, n / 200000);
      while (step > 1 && (step % 2 == 0 || step % 5 == 0))
        ++step;
      std::vector<std::array<double, 3>> sample;
      for (vtkIdType i = 0; i < n; i += step)
      {
        std::array<double, 3> p;
        all->GetPoint(i, p.data());
        sample.push_back(p);
      }
      double bounds[6];
      all->GetBounds(bounds);
      for (int a = 0; a < 3; ++a)
        centre[a] = (bounds[2 * a] + bounds[2 * a + 1]) / 2.0;
      double low = 0.0;
      double high = 1.0;
      for (int k = 0; k < 30; ++k)
      {
        const double scale = (low + high) / 2.0;
        for (int a = 0; a < 3; ++a)
          radii[a] = scale * (bounds[2 * a + 1] - bounds[2 * a]) / 2.0;
        std::size_t inside = 0;
        for (const auto &p : sample)
          inside += std::abs(p[0] - centre[0]) <= radii[0] && std::abs(p[1] - centre[1]) <= radii[1] &&
                    std::abs(p[2] - centre[2]) <= radii[2];
        (static_cast<double>(inside) < fraction * static_cast<double>(sample.size()) ? low : high) = scale;
      }
    }

    // A tract group of the tractogram made as the user makes it, with the regions ticked active in
    // the active-region dialog (the dialog's preset): it selects what touches every one of them.
    inline void MakeTractGroupWithActiveRegions(mitk::DataNode *tractogram,
                                                const std::vector<mitk::DataNode *> &regions)
    {
      std::map<mitk::DataNode *, Zelto::Fiber::TractGroup::Line> presets;
      Zelto::Fiber::TractGroup::Line line;
      line.active = true;
      line.mode = Zelto::Fiber::AnyPart;
      line.isNot = false;
      for (mitk::DataNode *region : regions)
        presets[region] = line;
      Zelto::Fiber::ActiveROIsDialogBox::LinesToAutoSetup = &presets;
      tractogram->SetBoolProperty("CreateNewTractGroup", true);
      Zelto::Fiber::ActiveROIsDialogBox::LinesToAutoSetup = nullptr;
    }

    // A mouse move with the left button held to `to` in the window, timed to the window's
    // repainted frame as the event loop paints it (at most `limitSeconds`); the seconds it took.
    // `painted` tells whether the window painted in time.
    inline double MoveToFrame(QmitkRenderWindow *window, const QPointF &to, double limitSeconds, bool &painted)
    {
      QMouseEvent move(QEvent::MouseMove, to, window->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      const unsigned long count = window->GetRenderCount();
      const double begin = Now();
      QApplication::sendEvent(window, &move);
      while (window->GetRenderCount() == count && Now() - begin < limitSeconds)
        QApplication::processEvents(QEventLoop::AllEvents);
      const double seconds = Now() - begin;
      painted = window->GetRenderCount() != count;
      return seconds;
    }
  } // namespace Bench
} // namespace Zelto
