/*
 * Tests the registry that keeps one peak grid (Maxima) per data node. Add reads a node's peak
 * image into its entry, and Get makes an empty entry on first use. Remove erases an entry,
 * ReloadAll re-reads every bound image and then emits Reloaded once, and AddPeaksMapper gives a
 * node a 2-D mapper that draws the entry's glyph bundle. The test images share their buffers with
 * the registry's images, so the tests change voxel values in place and check what a re-read picks
 * up. A lambda connected directly to Reloaded records how a grid looked when the signal fired,
 * which pins the order of reading and signalling.
 */
#include "MaximaData.h"

#include "mitkPeakImageMapper2D.h"

#include <mitkColorProperty.h>
#include <mitkDataNode.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkITKImageImport.h>
#include <mitkLog.h>
#include <mitkProperties.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Zelto::Fiber::IsPeak;
using Zelto::Fiber::Maxima;
using Zelto::Fiber::MaximaData;

namespace
{
  using PeakItkImage = itk::Image<float, 4>;

  // A peak image of n x 1 x 1 voxels with one peak per voxel, (value, 0, 0), sharing its
  // buffer with `itkImage`.
  mitk::Image::Pointer PeakImage(unsigned int n, float value, PeakItkImage::Pointer *itkImage = nullptr)
  {
    auto image = PeakItkImage::New();
    // The fourth axis holds 3 volumes, one x, y, z triplet per voxel. Allocate(true) zeroes them,
    // so only the x component written below is non-zero.
    PeakItkImage::SizeType size = {{n, 1, 1, 3}};
    image->SetRegions(size);
    image->Allocate(true);
    // With x fastest, the first n buffer entries are volume 0, the x components, so voxel x gets
    // the peak (value, 0, 0).
    for (unsigned int x = 0; x < n; ++x)
      image->GetBufferPointer()[x] = value;
    if (itkImage)
      *itkImage = image;
    return mitk::ImportItkImage(image);
  }

  mitk::DataNode::Pointer NodeWith(mitk::BaseData *data)
  {
    auto node = mitk::DataNode::New();
    node->SetData(data);
    return node;
  }

  // Counts the emissions of Reloaded() and what the grid looked like at each.
  struct ReloadedSpy
  {
    int count = 0;
    std::vector<double> firstValues;
    QMetaObject::Connection connection;

    // The connection is direct, so the lambda runs inside the emit call and sees the grid as
    // ReloadAll left it. values[0][0] is the x component of the watched grid's first slot.
    ReloadedSpy(MaximaData &registry, const Maxima *watched = nullptr)
    {
      connection = QObject::connect(
        &registry, &MaximaData::Reloaded, &registry,
        [this, watched]() {
          ++count;
          if (watched && !watched->values.empty())
            firstValues.push_back(watched->values[0][0]);
        },
        Qt::DirectConnection);
    }
    // The lambda captures this, so the connection must be dropped before the spy is destroyed.
    ~ReloadedSpy() { QObject::disconnect(connection); }
  };
} // namespace

TEST(MaximaData, InstanceIsOneObject)
{
  // Every call to Instance must return the same object, and that object has no Qt parent.
  MaximaData &a = MaximaData::Instance();
  MaximaData &b = MaximaData::Instance();
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(a.parent(), nullptr);
}

TEST(MaximaData, AddReadsTheNodesPeaksAndResetsInPlace)
{
  MaximaData registry;
  registry.Add(nullptr); // ignored

  PeakItkImage::Pointer itkImage;
  auto image = PeakImage(2, 1.0f, &itkImage);
  auto node = NodeWith(image);
  registry.Add(node);
  // The entry is held by pointer across later calls, because the test expects Add to update it in
  // place rather than replace it.
  Maxima *entry = &registry.Get(node);
  EXPECT_EQ(entry->image.GetPointer(), image.GetPointer());
  EXPECT_EQ(entry->vectorsPerVoxel, 1u);
  EXPECT_EQ(entry->dimX, 2u);
  ASSERT_EQ(entry->values.size(), 2u);
  EXPECT_DOUBLE_EQ(entry->values[0][0], 1.0);
  entry->ToFiberBundle();
  ASSERT_TRUE(entry->peaksBundle.IsNotNull());

  // a second Add: same entry, values read again, bundle dropped
  itkImage->GetBufferPointer()[0] = 0.0f;
  // Voxel 0's triplet is now (0, 0, 0), which is no peak, so the re-read turns it into the marker
  // while voxel 1 keeps 1.0.
  registry.Add(node);
  EXPECT_EQ(&registry.Get(node), entry);
  EXPECT_TRUE(registry.Contains(entry));
  EXPECT_TRUE(entry->peaksBundle.IsNull());
  ASSERT_EQ(entry->values.size(), 2u);
  EXPECT_FALSE(IsPeak(entry->values[0]));
  EXPECT_DOUBLE_EQ(entry->values[1][0], 1.0);

  // data that is no image: the entry is reset to empty and stays
  node->SetData(mitk::FilteredFiberBundle::New());
  registry.Add(node);
  EXPECT_EQ(&registry.Get(node), entry);
  EXPECT_TRUE(entry->image.IsNull());
  EXPECT_EQ(entry->loader.geometry, nullptr);
  EXPECT_EQ(entry->vectorsPerVoxel, 0u);
  EXPECT_EQ(entry->dimX + entry->dimY + entry->dimZ, 0u);
  EXPECT_TRUE(entry->values.empty());
}

TEST(MaximaData, GetMakesAnEntryAndRemoveErasesIt)
{
  MaximaData registry;
  auto node = NodeWith(nullptr);
  auto other = NodeWith(nullptr);
  // Get on a node that was never added makes an empty entry instead of failing. A second Get
  // returns that same entry, and another node gets its own.
  Maxima *entry = &registry.Get(node);
  EXPECT_TRUE(registry.Contains(entry));
  EXPECT_TRUE(entry->image.IsNull());
  EXPECT_TRUE(entry->values.empty());
  EXPECT_EQ(entry->vectorsPerVoxel, 0u);
  EXPECT_EQ(&registry.Get(node), entry);
  EXPECT_NE(&registry.Get(other), entry);

  registry.Remove(node);
  EXPECT_FALSE(registry.Contains(entry));
  registry.Remove(node); // nothing left to remove
  EXPECT_TRUE(registry.Contains(&registry.Get(other)));
  EXPECT_FALSE(registry.Contains(nullptr));
}

TEST(MaximaData, ReloadAllOnAnEmptyRegistryEmitsOnce)
{
  MaximaData registry;
  ReloadedSpy spy(registry);
  // Even with nothing to reload, Reloaded is emitted exactly once.
  registry.ReloadAll();
  EXPECT_EQ(spy.count, 1);
}

TEST(MaximaData, ReloadAllRereadsEveryImageAndKeepsTheGlyphs)
{
  MaximaData registry;
  PeakItkImage::Pointer itkA, itkB;
  auto nodeA = NodeWith(PeakImage(1, 1.0f, &itkA));
  auto nodeB = NodeWith(PeakImage(1, 1.0f, &itkB));
  auto nodeWithoutImage = NodeWith(mitk::FilteredFiberBundle::New());
  auto emptyNode = NodeWith(nullptr);
  registry.Add(nodeA);
  registry.Add(nodeB);
  registry.Add(nodeWithoutImage);
  Maxima &a = registry.Get(nodeA);
  Maxima &b = registry.Get(nodeB);
  Maxima &empty = registry.Get(emptyNode);
  // The glyph bundle is built before the reload, so the test can check that ReloadAll keeps it,
  // unlike a repeated Add.
  const mitk::FiberBundle::Pointer glyphs = a.ToFiberBundle();

  // With one voxel, buffer entries 0, 1 and 2 are x, y and z of its only peak. So a becomes (0, 2,
  // 0) and b becomes (3, 0, 0).
  itkA->GetBufferPointer()[0] = 0.0f;
  itkA->GetBufferPointer()[1] = 2.0f;
  itkB->GetBufferPointer()[0] = 3.0f;
  ReloadedSpy spy(registry, &a);
  registry.ReloadAll();

  EXPECT_EQ(spy.count, 1);
  // receivers run inside ReloadAll, after the grids were read
  ASSERT_EQ(spy.firstValues.size(), 1u);
  EXPECT_DOUBLE_EQ(spy.firstValues[0], 0.0);
  ASSERT_EQ(a.values.size(), 1u);
  EXPECT_DOUBLE_EQ(a.values[0][1], 2.0);
  ASSERT_EQ(b.values.size(), 1u);
  EXPECT_DOUBLE_EQ(b.values[0][0], 3.0);
  EXPECT_EQ(a.peaksBundle.GetPointer(), glyphs.GetPointer());
  EXPECT_TRUE(registry.Get(nodeWithoutImage).values.empty());
  EXPECT_TRUE(empty.values.empty());
}

TEST(MaximaData, ReloadAllKeepsTheValuesOfAGridThatCannotBeRead)
{
  MaximaData registry;
  PeakItkImage::Pointer itkA, itkB;
  auto nodeA = NodeWith(PeakImage(1, 1.0f, &itkA));
  auto nodeB = NodeWith(PeakImage(1, 1.0f, &itkB));
  nodeA->SetName("left_peaks");
  nodeB->SetName("right_peaks");
  registry.Add(nodeA);
  registry.Add(nodeB);
  Maxima &a = registry.Get(nodeA);
  Maxima &b = registry.Get(nodeB);
  // With dimX raised, grid a asks for 5 voxels from a 1-voxel image, so its read throws while b's
  // does not.
  a.dimX = 5; // more voxels than the image has: the read fails
  itkA->GetBufferPointer()[0] = 4.0f;
  itkB->GetBufferPointer()[0] = 4.0f;

  std::vector<mitk::LogMessage> warnings;
  // Warnings and errors are collected in a local list while ReloadAll runs. The previous sink is
  // put back afterwards so that later tests log as usual.
  const mitk::LogSink previous = mitk::SetLogSink([&warnings](const mitk::LogMessage &message) {
    if (message.level >= mitk::LogLevel::Warn)
      warnings.push_back(message);
  });
  ReloadedSpy spy(registry);
  // ReloadAll must catch the failure of one grid and go on with the others.
  EXPECT_NO_THROW(registry.ReloadAll());
  mitk::SetLogSink(previous);

  EXPECT_EQ(spy.count, 1);
  ASSERT_EQ(a.values.size(), 1u);
  // Grid a keeps the 1.0 that Add read, not the 4.0 now in its buffer.
  EXPECT_DOUBLE_EQ(a.values[0][0], 1.0);
  ASSERT_EQ(b.values.size(), 1u);
  EXPECT_DOUBLE_EQ(b.values[0][0], 4.0);
  // the failure is told, naming the image that failed and only that one
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].module, "ZeltoFiber");
  EXPECT_NE(warnings[0].text.find("\"left_peaks\""), std::string::npos) << warnings[0].text;
  EXPECT_EQ(warnings[0].text.find("right_peaks"), std::string::npos) << warnings[0].text;
}

TEST(MaximaData, AddPeaksMapperGivesThePeakDisplayIn2DOnly)
{
  MaximaData registry;
  auto node = NodeWith(PeakImage(3, 1.0f));
  // A mapper in the 3-D slot lets the test see that AddPeaksMapper clears that slot.
  node->SetMapper(mitk::Standard3D, mitk::PeakImageMapper2D::New()); // any mapper, to see it go
  node->SetColor(1.0f, 0.0f, 0.0f);
  registry.Add(node);
  // Add comes first so the entry has an image. AddPeaksMapper then builds the bundle it hands to
  // the mapper.
  registry.AddPeaksMapper(node);

  Maxima &entry = registry.Get(node);
  auto *mapper = dynamic_cast<mitk::PeakImageMapper2D *>(node->GetMapper(mitk::Standard2D));
  ASSERT_NE(mapper, nullptr);
  ASSERT_TRUE(entry.peaksBundle.IsNotNull());
  EXPECT_EQ(mapper->m_PeaksBundle.GetPointer(), entry.peaksBundle.GetPointer());
  EXPECT_EQ(mapper->GetDataNode(), node.GetPointer());
  // Three voxels with one peak each give three glyph segments.
  EXPECT_EQ(entry.peaksBundle->GetNumFibers(), 3);
  EXPECT_EQ(node->GetMapper(mitk::Standard3D), nullptr);

  // the mapper's defaults, without replacing the colour the node had
  float rgb[3];
  ASSERT_TRUE(node->GetColor(rgb));
  EXPECT_EQ(rgb[0], 1.0f);
  EXPECT_EQ(rgb[1], 0.0f);
  float width = 0.0f;
  // The mapper's defaults add a line width of 1 and a visible property, while the red set above
  // survives.
  EXPECT_TRUE(node->GetFloatProperty("shape.linewidth", width));
  EXPECT_EQ(width, 1.0f);
  EXPECT_NE(node->GetProperty("visible"), nullptr);

  // a reload keeps the glyphs the mapper draws
  registry.ReloadAll();
  // The reload re-reads values but leaves the mapper pointing at the same bundle object.
  EXPECT_EQ(mapper->m_PeaksBundle.GetPointer(), entry.peaksBundle.GetPointer());
}

TEST(MaximaData, AddPeaksMapperWithoutImageDoesNothing)
{
  MaximaData registry;
  auto bundleNode = NodeWith(mitk::FilteredFiberBundle::New());
  registry.Add(bundleNode);
  auto unknownNode = NodeWith(PeakImage(1, 1.0f)); // never added: its entry is made empty
  // A null node is ignored.
  registry.AddPeaksMapper(nullptr);
  for (const auto &node : {bundleNode, unknownNode})
  {
    // Neither node has a peak image in its entry, so no 2-D peak mapper is set and no bundle is
    // built. Get still finds an entry for each node.
    registry.AddPeaksMapper(node);
    EXPECT_EQ(dynamic_cast<mitk::PeakImageMapper2D *>(node->GetMapper(mitk::Standard2D)), nullptr);
    EXPECT_TRUE(registry.Contains(&registry.Get(node)));
    EXPECT_TRUE(registry.Get(node).peaksBundle.IsNull());
  }
}
