/*
 * Builds the phantom from each bundle's quadratic Bezier centre curve. Generate samples every
 * centre curve once into a frame of points and two unit normals. Each streamline gets one random
 * offset within its bundle's radius, kept along that frame, plus small jitter per point, and is
 * written straight into the VTK arrays. Voxels inside the ellipsoid get mask 1 and anatomy 100.
 * Voxels near a bundle's sampled curve also get anatomy 200 and up to two tangents in the peak
 * volumes. The only randomness is a std::mt19937 seeded with options.seed.
 */
#include "Phantom.h"

#include <mitkITKImageImport.h>

#include <itkImage.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace Zelto
{
  namespace Phantom
  {
    namespace
    {
      using Vec = std::array<double, 3>;

      Vec Cross(const Vec &a, const Vec &b)
      {
        return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
      }

      double Norm(const Vec &a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

      Vec Normalized(const Vec &a)
      {
        const double n = Norm(a);
        // A zero vector stays zero instead of dividing by zero, e.g. a tangent where from, bend
        // and to coincide.
        return n > 0 ? Vec{a[0] / n, a[1] / n, a[2] / n} : Vec{0, 0, 0};
      }

      // The brain: an ellipsoid with these semi-axes, centred on the origin.
      constexpr double BrainRadii[3] = {72.0, 88.0, 66.0};

      bool InBrain(const Vec &p)
      {
        double s = 0;
        for (int i = 0; i < 3; ++i)
          s += (p[i] / BrainRadii[i]) * (p[i] / BrainRadii[i]);
        // Points on the ellipsoid's surface count as inside.
        return s <= 1.0;
      }

      template <typename TPixel, unsigned int VDim>
      typename itk::Image<TPixel, VDim>::Pointer MakeImage(unsigned int volumes = 1)
      {
        using ImageType = itk::Image<TPixel, VDim>;
        typename ImageType::SizeType size;
        typename ImageType::SpacingType spacing;
        typename ImageType::PointType origin;
        for (unsigned int i = 0; i < VDim; ++i)
        {
          // The first three axes are the phantom grid; a fourth axis, used only by the peak image,
          // has `volumes` entries, spacing 1 and origin 0.
          size[i] = i < 3 ? ImageSize[i] : volumes;
          spacing[i] = i < 3 ? VoxelSize : 1.0;
          // Centres the grid on the origin: the x axis has 80 voxels, so the first centre is -0.5
          // * 79 * 2 = -79 mm and the last +79 mm.
          origin[i] = i < 3 ? -0.5 * (ImageSize[i] - 1) * VoxelSize : 0.0;
        }
        auto image = ImageType::New();
        image->SetRegions(size);
        image->SetSpacing(spacing);
        image->SetOrigin(origin);
        // Zero-filled, so voxels that the loop in Generate skips stay 0 in anatomy, mask and
        // peaks.
        image->Allocate(true);
        return image;
      }

      Vec VoxelCentre(unsigned int x, unsigned int y, unsigned int z)
      {
        const unsigned int index[3] = {x, y, z};
        Vec p;
        for (int i = 0; i < 3; ++i)
          p[i] = (index[i] - 0.5 * (ImageSize[i] - 1)) * VoxelSize;
        return p;
      }

      // Distance from a point to a bundle's centre curve and the tangent there, from samples.
      struct Nearest
      {
        double distance;
        Vec tangent;
      };

      struct SampledCurve
      {
        std::vector<Vec> points, tangents;
        // The box starts inverted so that the first sample sets it.
        Vec low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
        SampledCurve(const BundleShape &bundle, double margin, int samples = 400)
        {
          for (int i = 0; i < samples; ++i)
          {
            Vec p, t;
            // Samples run from t = 0 to t = 1 inclusive; `samples` must be at least 2 for the
            // divisor.
            CentreAt(bundle, i / double(samples - 1), p.data(), t.data());
            points.push_back(p);
            tangents.push_back(t);
            for (int k = 0; k < 3; ++k)
            {
              // The box is widened by `margin`, so Near rejects a point only when it is farther
              // than `margin` from every sample along some axis.
              low[k] = std::min(low[k], p[k] - margin);
              high[k] = std::max(high[k], p[k] + margin);
            }
          }
        }
        // A cheap box test that saves the linear scan in To for voxels far from the curve.
        bool Near(const Vec &q) const
        {
          for (int k = 0; k < 3; ++k)
            if (q[k] < low[k] || q[k] > high[k])
              return false;
          return true;
        }
        // Returns the nearest sample, not the exact nearest curve point; the error is at most
        // about half the spacing between samples.
        Nearest To(const Vec &q) const
        {
          Nearest best{1e300, {0, 0, 0}};
          for (size_t i = 0; i < points.size(); ++i)
          {
            const Vec d{q[0] - points[i][0], q[1] - points[i][1], q[2] - points[i][2]};
            const double dist = Norm(d);
            // The strict comparison keeps the earliest sample on a tie.
            if (dist < best.distance)
              best = {dist, tangents[i]};
          }
          return best;
        }
      };
    } // namespace

    const std::vector<BundleShape> &Bundles()
    {
      static const std::vector<BundleShape> bundles{
        {"arc", {-50, 0, 5}, {0, 0, 60}, {50, 0, 5}, 7.0},       // left-right arch over the top
        {"straight", {22, -12, -45}, {22, -12, 5}, {22, -12, 50}, 6.0}, // bottom to top
        {"hook", {-30, 45, -10}, {-30, 0, 45}, {-30, -45, -10}, 6.0},   // front to back, bent up
        {"bend", {5, -55, -30}, {-45, 0, -30}, {5, 55, -30}, 6.0},      // back to front, bent left
      };
      return bundles;
    }

    void CentreAt(const BundleShape &b, double t, double point[3], double tangent[3])
    {
      const double u = 1.0 - t;
      Vec d;
      for (int i = 0; i < 3; ++i)
      {
        // Quadratic Bezier: t = 0 gives `from`, t = 1 gives `to`. For "arc" at t = 0.5, z = 0.25 *
        // 5 + 0.5 * 60 + 0.25 * 5 = 32.5.
        point[i] = u * u * b.from[i] + 2 * u * t * b.bend[i] + t * t * b.to[i];
        // The curve's derivative, made a unit vector below.
        d[i] = 2 * u * (b.bend[i] - b.from[i]) + 2 * t * (b.to[i] - b.bend[i]);
      }
      const Vec n = Normalized(d);
      for (int i = 0; i < 3; ++i)
        tangent[i] = n[i];
    }

    Data Generate(const Options &options)
    {
      Data data;
      const auto &bundles = Bundles();
      // At least two points, so that nPoints - 1 never divides by zero.
      const unsigned int nPoints = std::max(2u, options.pointsPerStreamline);
      const vtkIdType nStreamlines = options.streamlines;
      const vtkIdType total = nStreamlines * nPoints;

      auto coordinates = vtkSmartPointer<vtkFloatArray>::New();
      coordinates->SetNumberOfComponents(3);
      coordinates->SetNumberOfTuples(total);
      // Filled through the raw pointer in the order streamline, point, coordinate, exactly total *
      // 3 floats.
      float *out = coordinates->GetPointer(0);
      auto offsets = vtkSmartPointer<vtkIdTypeArray>::New();
      // nStreamlines + 1 offsets: streamline s holds the points [s * nPoints, (s + 1) * nPoints).
      offsets->SetNumberOfValues(nStreamlines + 1);
      auto connectivity = vtkSmartPointer<vtkIdTypeArray>::New();
      connectivity->SetNumberOfValues(total);
      auto bundleIndex = vtkSmartPointer<vtkFloatArray>::New();
      bundleIndex->SetName("bundle");
      bundleIndex->SetNumberOfValues(nStreamlines);

      std::mt19937 random(options.seed);
      std::uniform_real_distribution<double> unit(0.0, 1.0);
      std::normal_distribution<double> jitter(0.0, 0.15);

      // the centre curve sampled once per bundle, with a frame across it
      struct Frame
      {
        std::vector<Vec> centre, n1, n2;
      };
      std::vector<Frame> frames(bundles.size());
      for (size_t b = 0; b < bundles.size(); ++b)
      {
        Vec first{}, reference{};
        for (unsigned int j = 0; j < nPoints; ++j)
        {
          Vec p, t;
          CentreAt(bundles[b], j / double(nPoints - 1), p.data(), t.data());
          if (j == 0)
          {
            first = t;
            // The reference is chosen from the first tangent only and kept along the curve; it
            // switches to x when that tangent is nearly along z, so the cross product does not
            // vanish. n1 is perpendicular to t, so n2 is a unit vector too.
            reference = std::abs(first[2]) < 0.9 ? Vec{0, 0, 1} : Vec{1, 0, 0};
          }
          const Vec n1 = Normalized(Cross(reference, t));
          frames[b].centre.push_back(p);
          frames[b].n1.push_back(n1);
          frames[b].n2.push_back(Cross(t, n1));
        }
      }

      for (vtkIdType s = 0; s < nStreamlines; ++s)
      {
        // Round robin: 10000 streamlines give 2500 per bundle; 10 give 3, 3, 2, 2.
        const size_t b = static_cast<size_t>(s % static_cast<vtkIdType>(bundles.size()));
        // The square root spreads offsets evenly over the disc's area instead of bunching them at
        // its centre.
        const double r = bundles[b].radius * std::sqrt(unit(random));
        const double angle = 2.0 * M_PI * unit(random);
        // The offset is the same for every point of the streamline, so the streamline runs beside
        // the centre curve; only the jitter (sd 0.15 mm per coordinate) varies.
        const double u = r * std::cos(angle), v = r * std::sin(angle);
        offsets->SetValue(s, s * nPoints);
        bundleIndex->SetValue(s, static_cast<float>(b));
        for (unsigned int j = 0; j < nPoints; ++j)
        {
          const Frame &f = frames[b];
          for (int i = 0; i < 3; ++i)
            *out++ = static_cast<float>(f.centre[j][i] + u * f.n1[j][i] + v * f.n2[j][i] + jitter(random));
          // Identity connectivity, since the points are stored in streamline order.
          connectivity->SetValue(s * nPoints + j, s * nPoints + j);
        }
      }
      // The closing offset that ends the last streamline.
      offsets->SetValue(nStreamlines, total);

      auto points = vtkSmartPointer<vtkPoints>::New();
      points->SetData(coordinates);
      auto lines = vtkSmartPointer<vtkCellArray>::New();
      lines->SetData(offsets, connectivity);
      data.tracts = vtkSmartPointer<vtkPolyData>::New();
      data.tracts->SetPoints(points);
      data.tracts->SetLines(lines);
      data.tracts->GetCellData()->AddArray(bundleIndex);

      // images on one grid
      auto anatomy = MakeImage<short, 3>();
      auto mask = MakeImage<unsigned char, 3>();
      auto peaks = MakeImage<float, 4>(6);
      std::vector<SampledCurve> curves;
      for (const auto &bundle : bundles)
        curves.emplace_back(bundle, bundle.radius + VoxelSize);
      // The voxel counter advances with x fastest, matching ITK's buffer order.
      const size_t volume = static_cast<size_t>(ImageSize[0]) * ImageSize[1] * ImageSize[2];
      short *anatomyBuffer = anatomy->GetBufferPointer();
      unsigned char *maskBuffer = mask->GetBufferPointer();
      float *peakBuffer = peaks->GetBufferPointer();
      size_t voxel = 0;
      for (unsigned int z = 0; z < ImageSize[2]; ++z)
        for (unsigned int y = 0; y < ImageSize[1]; ++y)
          for (unsigned int x = 0; x < ImageSize[0]; ++x, ++voxel)
          {
            const Vec p = VoxelCentre(x, y, z);
            if (!InBrain(p))
              continue;
            maskBuffer[voxel] = 1;
            anatomyBuffer[voxel] = 100;
            std::vector<std::pair<double, Vec>> found;
            for (size_t b = 0; b < bundles.size(); ++b)
            {
              if (!curves[b].Near(p))
                continue;
              const Nearest n = curves[b].To(p);
              // Half a voxel of slack, so voxels whose centres lie just outside the radius still
              // count.
              if (n.distance <= bundles[b].radius + 0.5 * VoxelSize)
                found.emplace_back(n.distance, n.tangent);
            }
            if (found.empty())
              continue;
            anatomyBuffer[voxel] = 200;
            // Nearest bundle first; only the two nearest are kept, so a third crossing bundle is
            // dropped.
            std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
            for (size_t k = 0; k < std::min<size_t>(2, found.size()); ++k)
              for (int i = 0; i < 3; ++i)
                peakBuffer[(3 * k + i) * volume + voxel] = static_cast<float>(found[k].second[i]);
          }

      data.anatomy = mitk::ImportItkImage(anatomy);
      data.mask = mitk::ImportItkImage(mask);
      data.peaks = mitk::ImportItkImage(peaks);
      return data;
    }
  } // namespace Phantom
} // namespace Zelto
