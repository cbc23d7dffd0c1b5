/*
 * Keeps one geometry per time step without building them all up front. m_Runs lists, in rising
 * order of first step, the geometry each run of steps starts from, and m_Geometries holds one
 * pointer per step that stays null until GetGeometryForTimeStep clones the run's geometry into it.
 * Const methods fill m_Geometries, so it is mutable and guarded by m_Making; m_Runs changes only
 * in non-const methods. Initialize starts one run at step 0, and Expand adds a run at the old step
 * count. Bounds, modification time and ChangeEveryStep take both the run geometries and the steps
 * already made into account.
 */
#include "mitkTimeGeometry.h"

#include <algorithm>
#include <limits>

namespace mitk
{
  // Run geometries are cloned before taking the lock because const callers only ever fill
  // m_Geometries.
  TimeGeometry::Pointer TimeGeometry::Clone() const
  {
    Pointer copy = TimeGeometry::New();
    for (const Run &run : m_Runs)
      copy->m_Runs.push_back({run.first, run.geometry->Clone()});
    const std::lock_guard<std::mutex> lock(m_Making);
    copy->m_Geometries.reserve(m_Geometries.size());
    for (const auto &g : m_Geometries)
      copy->m_Geometries.push_back(g.IsNull() ? nullptr : g->Clone());
    return copy;
  }

  // Zero steps leaves no run and no step. Otherwise one run starts at step 0 from a clone of
  // `geometry` (a new geometry when it is null), and every step stays null until it is asked for.
  void TimeGeometry::Initialize(const BaseGeometry *geometry, TimeStepType steps)
  {
    m_Runs.clear();
    m_Geometries.clear();
    if (steps > 0)
    {
      m_Runs.push_back({0, geometry ? geometry->Clone() : BaseGeometry::New()});
      m_Geometries.resize(steps);
    }
    Modified();
  }

  // upper_bound finds the first run starting after `step`, and the run before it holds the step.
  // With runs starting at 0 and 5, step 7 gives the end, so the run at 5; step 3 gives the run at
  // 5, so the run at 0. A run at step 0 exists whenever there is any step, so the step must be in
  // range.
  const TimeGeometry::Run &TimeGeometry::RunOf(TimeStepType step) const
  {
    auto after = std::upper_bound(m_Runs.begin(), m_Runs.end(), step,
                                  [](TimeStepType s, const Run &run) { return s < run.first; });
    return *(after - 1);
  }

  BaseGeometry *TimeGeometry::GetGeometryForTimeStep(TimeStepType step) const
  {
    if (step >= m_Geometries.size())
      return nullptr;
    // The lock keeps two threads that ask for the same unmade step from both writing its slot. The
    // returned pointer is owned by m_Geometries.
    const std::lock_guard<std::mutex> lock(m_Making);
    BaseGeometry::Pointer &geometry = m_Geometries[step];
    if (geometry.IsNull())
      geometry = RunOf(step).geometry->Clone();
    return geometry.GetPointer();
  }

  void TimeGeometry::SetTimeStepGeometry(BaseGeometry *geometry, TimeStepType step)
  {
    // Steps added on the way take clones of the last geometry through Expand. A null `geometry`
    // makes the step unmade again, so its run geometry is cloned on the next request.
    if (step >= m_Geometries.size())
      Expand(step + 1);
    m_Geometries[step] = geometry;
    Modified();
  }

  // The new run starts at the old step count from a clone of the last step's geometry, which makes
  // that step if it was not made yet. With 3 steps, Expand(5) adds the run {3, clone of step 2},
  // and steps 3 and 4 stay null.
  void TimeGeometry::Expand(TimeStepType size)
  {
    if (size <= m_Geometries.size())
      return;
    const TimeStepType last = CountTimeSteps();
    BaseGeometry::Pointer start = last == 0 ? BaseGeometry::New() : GetGeometryForTimeStep(last - 1)->Clone();
    m_Runs.push_back({last, start});
    m_Geometries.resize(size);
    Modified();
  }

  void TimeGeometry::ChangeEveryStep(const std::function<void(BaseGeometry &)> &change)
  {
    // Run geometries are changed as well, so steps made later start from the changed geometry.
    for (Run &run : m_Runs)
      change(*run.geometry);
    for (auto &g : m_Geometries)
      if (g.IsNotNull())
        change(*g);
  }

  BoundsArrayType TimeGeometry::GetBoundsInWorld() const
  {
    // Each minimum starts at the largest value and each maximum at the lowest, so the first
    // geometry added sets both. With no steps the result keeps min above max.
    BoundsArrayType result;
    for (unsigned int i = 0; i < 3; ++i)
    {
      result[2 * i] = std::numeric_limits<ScalarType>::max();
      result[2 * i + 1] = std::numeric_limits<ScalarType>::lowest();
    }
    auto add = [&result](const BaseGeometry &g) {
      const BoundsArrayType b = g.GetBoundsInWorld();
      for (unsigned int i = 0; i < 3; ++i)
      {
        result[2 * i] = std::min(result[2 * i], b[2 * i]);
        result[2 * i + 1] = std::max(result[2 * i + 1], b[2 * i + 1]);
      }
    };
    const std::lock_guard<std::mutex> lock(m_Making);
    for (std::size_t r = 0; r < m_Runs.size(); ++r)
    {
      // A run counts with the geometry it started from while one of its steps is not made yet.
      const std::size_t end = r + 1 < m_Runs.size() ? m_Runs[r + 1].first : m_Geometries.size();
      for (std::size_t t = m_Runs[r].first; t < end; ++t)
        if (m_Geometries[t].IsNull())
        {
          add(*m_Runs[r].geometry);
          break;
        }
    }
    // Made steps count as they are now, since they may have been changed or replaced after
    // cloning.
    for (const auto &g : m_Geometries)
      if (g.IsNotNull())
        add(*g);
    return result;
  }

  // Run geometries and made steps both count, so a change made through ChangeEveryStep or through
  // a returned geometry raises the time.
  itk::ModifiedTimeType TimeGeometry::GetMTime() const
  {
    itk::ModifiedTimeType time = Superclass::GetMTime();
    for (const Run &run : m_Runs)
      time = std::max(time, run.geometry->GetMTime());
    const std::lock_guard<std::mutex> lock(m_Making);
    for (const auto &g : m_Geometries)
      if (g.IsNotNull())
        time = std::max(time, g->GetMTime());
    return time;
  }
} // namespace mitk
