#pragma once
// An image with a mark on three sides of the patient, and where a window's pixels show them.
//
// The image is 40 x 64 x 48 voxels of 2 mm (or of another size) with its index axes along the world's (LPS: x toward
// the patient's left, y toward posterior, z toward superior), so a voxel lies where the LPS meaning
// of its index puts it, with no help from the program. A body of grey 60 inside a rim of 0 (so the
// automatic level window is 0 ... 255) holds three blocks, each crossing the centre slices of the
// two views that show its side:
//   left      (grey 255) at the highest x,  centred in y and z;
//   anterior  (grey 180) at the lowest y,   centred in x and z;
//   superior  (grey 120) at the highest z,  centred in x and y.

#include <mitkImage.h>

#include <gtest/gtest.h>

#include <itkImage.h>

#include <QImage>
#include <QPointF>
#include <QRect>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace MarkedPhantom
{
  constexpr int Size[3] = {40, 64, 48};
  constexpr double Spacing = 2.0;
  constexpr int Body = 60;

  struct Mark
  {
    std::string name;
    int grey;
    // World box (mm, LPS) from the outer edges of its first voxels to those of its last.
    std::array<double, 3> lower, upper;
  };

  // The marks as index ranges [lo, hi) of the image.
  struct IndexMark
  {
    const char *name;
    int grey;
    int lo[3], hi[3];
  };
  constexpr IndexMark IndexMarks[] = {
    {"left", 255, {33, 28, 20}, {38, 36, 28}},
    {"anterior", 180, {16, 2, 20}, {24, 8, 28}},
    {"superior", 120, {16, 28, 41}, {24, 36, 46}},
  };

  inline int GreyAt(int x, int y, int z)
  {
    const int index[3] = {x, y, z};
    for (int i = 0; i < 3; ++i)
      if (index[i] == 0 || index[i] == Size[i] - 1)
        return 0;
    for (const IndexMark &mark : IndexMarks)
    {
      bool inside = true;
      for (int i = 0; i < 3; ++i)
        inside = inside && index[i] >= mark.lo[i] && index[i] < mark.hi[i];
      if (inside)
        return mark.grey;
    }
    return Body;
  }

  inline mitk::Image::Pointer Make(const std::array<double, 3> &origin, double voxel = Spacing)
  {
    using ItkImage = itk::Image<unsigned char, 3>;
    auto image = ItkImage::New();
    ItkImage::RegionType region;
    region.SetSize({{static_cast<itk::SizeValueType>(Size[0]), static_cast<itk::SizeValueType>(Size[1]),
                     static_cast<itk::SizeValueType>(Size[2])}});
    image->SetRegions(region);
    const double spacing[3] = {voxel, voxel, voxel};
    image->SetSpacing(spacing);
    image->SetOrigin(origin.data());
    image->Allocate();
    for (int z = 0; z < Size[2]; ++z)
      for (int y = 0; y < Size[1]; ++y)
        for (int x = 0; x < Size[0]; ++x)
          image->SetPixel({{x, y, z}}, static_cast<unsigned char>(GreyAt(x, y, z)));
    auto result = mitk::Image::New();
    result->InitializeByItkImage(image);
    return result;
  }

  // The marks of Make(origin, voxel) in world coordinates: voxel i's centre lies at
  // origin + voxel i.
  inline std::vector<Mark> MarksOf(const std::array<double, 3> &origin, double voxel = Spacing)
  {
    std::vector<Mark> marks;
    for (const IndexMark &mark : IndexMarks)
    {
      Mark world{mark.name, mark.grey, {}, {}};
      for (int i = 0; i < 3; ++i)
      {
        world.lower[i] = origin[i] + voxel * (mark.lo[i] - 0.5);
        world.upper[i] = origin[i] + voxel * (mark.hi[i] - 0.5);
      }
      marks.push_back(world);
    }
    return marks;
  }

  // Pixels of a grey within the tolerance (a grey: the three channels alike).
  struct Spot
  {
    long count = 0;
    QPointF centre;
    QRect box;
  };

  template <class Accept>
  Spot FindPixels(const QImage &picture, Accept accept)
  {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    Spot spot;
    double sx = 0.0, sy = 0.0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (accept(image.pixel(x, y)))
        {
          ++spot.count;
          sx += x;
          sy += y;
          spot.box = spot.box.united(QRect(x, y, 1, 1));
        }
    if (spot.count > 0)
      spot.centre = QPointF(sx / spot.count, sy / spot.count);
    return spot;
  }

  inline bool IsGrey(QRgb pixel)
  {
    return std::abs(qRed(pixel) - qGreen(pixel)) < 12 && std::abs(qGreen(pixel) - qBlue(pixel)) < 12;
  }

  inline Spot FindGrey(const QImage &picture, int grey, int tolerance = 20)
  {
    return FindPixels(picture, [=](QRgb p) { return IsGrey(p) && std::abs(qGreen(p) - grey) < tolerance; });
  }

  // The slice of the image: every grey pixel brighter than the background.
  inline Spot FindSlice(const QImage &picture)
  {
    return FindPixels(picture, [](QRgb p) { return IsGrey(p) && qGreen(p) > 30; });
  }

  // A 2D window's picture shows its slice whole, the background showing on every side of it, and
  // fitted, spanning most of the window's width or height. The slice: grey pixels brighter than
  // `darkest`.
  inline testing::AssertionResult ShownWholeAndFitted(const QImage &picture, int darkest = 30)
  {
    const Spot slice = FindPixels(picture, [=](QRgb p) { return IsGrey(p) && qGreen(p) > darkest; });
    if (slice.count == 0)
      return testing::AssertionFailure() << "no slice shown";
    const QRect &box = slice.box;
    if (box.left() < 1 || box.top() < 1 || box.right() > picture.width() - 2 || box.bottom() > picture.height() - 2)
      return testing::AssertionFailure() << "the slice is cut: it covers x " << box.left() << " ... " << box.right()
                                         << ", y " << box.top() << " ... " << box.bottom() << " of "
                                         << picture.width() << " x " << picture.height();
    const double share = std::max(static_cast<double>(box.width()) / picture.width(),
                                  static_cast<double>(box.height()) / picture.height());
    if (share < 0.85)
      return testing::AssertionFailure() << "the slice spans only " << share << " of the window";
    return testing::AssertionSuccess();
  }
} // namespace MarkedPhantom
