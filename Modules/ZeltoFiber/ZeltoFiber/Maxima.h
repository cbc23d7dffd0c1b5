#pragma once
// The peak grid of one peak image: up to five peak directions per voxel, queried by the tracker
// once per step and drawn as short segments by the 2D peak mapper.

#include "Glyph.h"

#include <mitkFiberBundle.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Zelto
{
  namespace Fiber
  {
    class Maxima : public Glyph<float, 4, VectorLoader<float, 4>, mitk::Vector3D>
    {
    public:
      Maxima() = default;
      Maxima(const Maxima &) = default;
      Maxima(Maxima &&) = default;
      Maxima &operator=(const Maxima &) = default;
      Maxima &operator=(Maxima &&) = default;
      ~Maxima() override;

      // Binds a peak image (geometry of time step 0, vectorsPerVoxel = fourth size / 3, the three
      // sizes) and reads its peaks; drops the segment bundle first. A null image only drops the
      // bundle. A failing read throws and leaves the new image and sizes with the old values.
      virtual void SetImage(const mitk::Image *image);

      // Whether slot 0 at `offset` exists and holds a peak.
      bool ValidOffset(unsigned long offset) const
      {
        return offset < values.size() && IsPeak(values[offset]);
      }

      // A random candidate of the voxel (see CandidateCount), chosen with probability
      // proportional to its length, as stored. Uses rand(). The caller has checked
      // ValidOffset(offset); without a candidate the zero vector is returned.
      mitk::Vector3D PickDirection(unsigned long offset) const;

      // The next tracking direction: the candidate closest in angle to `previous` (a unit
      // vector), turned towards it, blended as
      //   mask * best + (1 - mask) * (punctureWeight * best + (1 - punctureWeight) * previous)
      // and normalised.
      mitk::Vector3D AdvecIntegrate(const mitk::Vector3D &previous, unsigned long offset, double mask,
                                    const double &punctureWeight) const;

      // One segment per peak through each voxel centre, along the peak, 0.99 voxel long on each
      // axis; voxels stop at their first empty slot. Built once and kept in `peaksBundle` until
      // SetImage. Throws mitk::Exception when no image is bound.
      mitk::FiberBundle::Pointer ToFiberBundle();

      mitk::FiberBundle::Pointer peaksBundle;

      // The peaks the tracker considers at `offset`: the stored peaks in slot order, at most three
      // and at most vectorsPerVoxel, up to the first empty slot.
      unsigned int CandidateCount(unsigned long offset) const
      {
        const unsigned long limit = std::min<unsigned long>(3, vectorsPerVoxel);
        unsigned int n = 0;
        while (n < limit && offset + n < values.size() && IsPeak(values[offset + n]))
          ++n;
        return n;
      }

      // The unit vector along v; vectors shorter than the double epsilon stay as they are.
      static mitk::Vector3D Normalized(mitk::Vector3D v)
      {
        const double norm = v.GetNorm();
        if (!(norm < 2.220446049250313e-16))
          v /= norm;
        return v;
      }
    };

    inline mitk::Vector3D Maxima::PickDirection(unsigned long offset) const
    {
      const unsigned int n = CandidateCount(offset);
      if (n == 0)
        return mitk::Vector3D(0.0);
      double weights[3];
      double total = 0.0;
      for (unsigned int k = 0; k < n; ++k)
      {
        weights[k] = values[offset + k].GetNorm();
        total += weights[k];
      }
      const double r = std::rand() / 2147483647.0 * total;
      double sum = 0.0;
      for (unsigned int k = 0; k < n; ++k)
      {
        sum += weights[k];
        if (sum > r)
          return values[offset + k];
      }
      return values[offset + n - 1];
    }

    inline mitk::Vector3D Maxima::AdvecIntegrate(const mitk::Vector3D &previous, unsigned long offset, double mask,
                                                 const double &punctureWeight) const
    {
      const unsigned int n = CandidateCount(offset);
      float bestAngle = 360.0f;
      mitk::Vector3D best(0.0);
      for (unsigned int k = 0; k < n; ++k)
      {
        mitk::Vector3D peak = Normalized(values[offset + k]);
        double cosine = peak * previous;
        if (cosine < 0.0)
        {
          peak = -peak;
          cosine = -cosine;
        }
        if (n == 1)
        {
          best = peak; // a single candidate is the closest whatever its angle
          break;
        }
        // rounding can push the cosine of parallel vectors past 1
        cosine = std::clamp(cosine, -1.0, 1.0);
        const double angle = std::acos(cosine) * 180.0 / 3.14159265358979323846;
        if (angle < bestAngle)
        {
          bestAngle = static_cast<float>(angle);
          best = peak;
        }
      }
      const double g = punctureWeight;
      mitk::Vector3D next = best * mask + (best * g + previous * (1.0 - g)) * (1.0 - mask);
      if (next[0] != 0.0 || next[1] != 0.0 || next[2] != 0.0)
        next = Normalized(next);
      return next;
    }
  } // namespace Fiber
} // namespace Zelto
