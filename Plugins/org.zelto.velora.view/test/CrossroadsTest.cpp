// Where the roads cross: seeded random sequences of what a user does in the workbench with the
// "Fiber Analysis" view open (load tractograms, create, drag and delete selection objects, create,
// edit, duplicate and delete tract groups, tick and untick nodes in the data manager, the 2D
// button, the length window and thinning, shuffle, mirror, colour, cut, save a scene and open it,
// close and reopen the view), with the whole state checked after every step against a filtering
// computed here from scratch: the regions' own equations, lengths summed from the points, the
// length window and thinning read from the form.
//
// After every step:
// - every tractogram shown (with all its parents) draws, and counts as visible, exactly the
//   streamlines of its thinning subset that its shown tract groups select (the whole subset
//   without one), and its subset is the length window over one run of consecutive ids of the
//   thinning's size;
// - the statistics text describes exactly those streamlines, and "Save visible streamlines"
//   writes as many;
// - in the 2D windows a shown tractogram is drawn exactly when "2D" is pressed;
// - every record of the fibers manager, the filtering state, the view and the 2D settings names a
//   node of the storage, and every tractogram of the storage is filed;
// - no message box came up;
// and a scene saved and opened again in a new workbench holds the same nodes, regions and groups,
// which select the same streamlines before the length window and thinning.
//
// On a failure the test prints the seed and the shortest sequence of steps it finds that still
// fails the same check (steps are deleted while the failure stays), one line per step.
//
// Environment (for longer runs by hand):
//   ZELTO_CROSSROADS_SEEDS       number of seeds (default 8)
//   ZELTO_CROSSROADS_FIRST_SEED  first seed (default 1)
//   ZELTO_CROSSROADS_STEPS       steps per seed (default 50)
//   ZELTO_CROSSROADS_OFF         comma-separated actions and checks left out, replacing the
//                                default list below ("none" leaves nothing out)
//   ZELTO_CROSSROADS_VERBOSE     1: print every step as it runs
#include "NuroAnalysisView.h"

#include "ActionTestFixture.h"
#include "ColorActions.h"
#include "CutActions.h"
#include "InteractorEmitter.h"
#include "PropertyTriggerActions.h"
#include "QmitkDataManagerView.h"
#include "QmitkWorkbenchWindow.h"
#include "mitkWorkbenchContext.h"

#include <ActiveROIsDialogBox.h>
#include <DataManager.h>
#include <FiberPredicates.h>
#include <Filtering.h>
#include <Mappers2DSettingsWidget.h>
#include <Saver.h>
#include <ZeltoViewRenderers.h>

#include <mitkBoundingObject.h>
#include <mitkCuboid.h>
#include <mitkDialogProvider.h>
#include <mitkEllipsoid.h>
#include <mitkFiberBundle.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkImage.h>
#include <mitkLog.h>
#include <mitkStandaloneDataStorage.h>
#include <usModuleLoader.h>

#include <itkImage.h>

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QComboBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// A namespace of its own: the program's sources may be compiled together.
namespace Crossroads
{
  // Every action and check is on by default; ZELTO_CROSSROADS_OFF leaves the named ones out (for
  // narrowing a failure down by hand).
  // Every switch: the actions "load", "create-region", "drag", "delete-region", "create-group",
  // "edit-group", "empty-group" (an edit that keeps no region), "duplicate-group",
  // "delete-group", "delete-active-roi", "delete-tractogram", "hide-tractogram", "hide-group",
  // "hide-active-roi", "hide-region", "hide-category", "2d", "length-window", "thinning",
  // "shuffle", "mirror", "colour", "cut", "select", "scene", "scene-into-session",
  // "reopen-view"; the checks "unique-uuids", "check-2d", "check-save-visible",
  // "check-stats-hidden", "check-rebuild-message", "scene-visibility".
  const char *const DefaultOff = "";

  std::string Env(const char *name, const std::string &fallback)
  {
    const char *value = std::getenv(name);
    return value ? std::string(value) : fallback;
  }

  struct Config
  {
    unsigned int seeds = 8;
    unsigned int firstSeed = 1;
    unsigned int steps = 50;
    std::set<std::string> off;
    bool verbose = false;

    static Config FromEnvironment()
    {
      Config c;
      c.seeds = static_cast<unsigned int>(std::stoul(Env("ZELTO_CROSSROADS_SEEDS", "8")));
      c.firstSeed = static_cast<unsigned int>(std::stoul(Env("ZELTO_CROSSROADS_FIRST_SEED", "1")));
      c.steps = static_cast<unsigned int>(std::stoul(Env("ZELTO_CROSSROADS_STEPS", "50")));
      c.verbose = Env("ZELTO_CROSSROADS_VERBOSE", "0") == "1";
      std::stringstream list(Env("ZELTO_CROSSROADS_OFF", DefaultOff));
      for (std::string item; std::getline(list, item, ',');)
        if (!item.empty() && item != "none")
          c.off.insert(item);
      return c;
    }
    bool On(const std::string &name) const { return off.count(name) == 0; }
  };

  // --- Steps

  enum class Act
  {
    Load,
    CreateCuboid,
    CreateEllipsoid,
    DragRegion,
    DeleteRegion,
    CreateGroup,
    EditGroup,
    DuplicateGroup,
    DeleteGroup,
    DeleteActiveROI,
    DeleteTractogram,
    TickTractogram,
    TickGroup,
    TickActiveROI,
    TickRegion,
    TickCategory,
    Press2D,
    MinLength,
    MaxLength,
    Thinning,
    ShowAll,
    Shuffle,
    Mirror,
    Colour,
    Cut,
    Select,
    SceneRoundTrip,
    SceneIntoSession,
    ReopenView,
  };

  struct ActInfo
  {
    Act act;
    const char *name;   // its switch
    int weight;         // how often it is drawn
  };

  const std::vector<ActInfo> &Acts()
  {
    static const std::vector<ActInfo> acts = {
      {Act::Load, "load", 3},
      {Act::CreateCuboid, "create-region", 4},
      {Act::CreateEllipsoid, "create-region", 3},
      {Act::DragRegion, "drag", 10},
      {Act::DeleteRegion, "delete-region", 2},
      {Act::CreateGroup, "create-group", 8},
      {Act::EditGroup, "edit-group", 4},
      {Act::DuplicateGroup, "duplicate-group", 3},
      {Act::DeleteGroup, "delete-group", 2},
      {Act::DeleteActiveROI, "delete-active-roi", 2},
      {Act::DeleteTractogram, "delete-tractogram", 1},
      {Act::TickTractogram, "hide-tractogram", 4},
      {Act::TickGroup, "hide-group", 5},
      {Act::TickActiveROI, "hide-active-roi", 4},
      {Act::TickRegion, "hide-region", 2},
      {Act::TickCategory, "hide-category", 2},
      {Act::Press2D, "2d", 2},
      {Act::MinLength, "length-window", 3},
      {Act::MaxLength, "length-window", 3},
      {Act::Thinning, "thinning", 3},
      {Act::ShowAll, "thinning", 2},
      {Act::Shuffle, "shuffle", 3},
      {Act::Mirror, "mirror", 2},
      {Act::Colour, "colour", 2},
      {Act::Cut, "cut", 2},
      {Act::Select, "select", 2},
      {Act::SceneRoundTrip, "scene", 1},
      {Act::SceneIntoSession, "scene-into-session", 1},
      {Act::ReopenView, "reopen-view", 1},
    };
    return acts;
  }

  const char *NameOf(Act act)
  {
    static const std::map<Act, const char *> names = {
      {Act::Load, "load a tractogram"},
      {Act::CreateCuboid, "create a cuboid"},
      {Act::CreateEllipsoid, "create an ellipsoid"},
      {Act::DragRegion, "drag a region and release it"},
      {Act::DeleteRegion, "delete a region"},
      {Act::CreateGroup, "create a tract group"},
      {Act::EditGroup, "edit a tract group"},
      {Act::DuplicateGroup, "duplicate a tract group"},
      {Act::DeleteGroup, "delete a tract group"},
      {Act::DeleteActiveROI, "delete an active-ROI node"},
      {Act::DeleteTractogram, "delete a tractogram"},
      {Act::TickTractogram, "tick or untick a tractogram"},
      {Act::TickGroup, "tick or untick a tract group"},
      {Act::TickActiveROI, "tick or untick an active-ROI node"},
      {Act::TickRegion, "tick or untick a region"},
      {Act::TickCategory, "tick or untick \"Tracts\""},
      {Act::Press2D, "press \"2D\""},
      {Act::MinLength, "type a minimum length"},
      {Act::MaxLength, "type a maximum length"},
      {Act::Thinning, "choose a thinning"},
      {Act::ShowAll, "tick or untick \"Show all streamlines\""},
      {Act::Shuffle, "shuffle streamlines"},
      {Act::Mirror, "mirror"},
      {Act::Colour, "colour"},
      {Act::Cut, "cut"},
      {Act::Select, "select in the data manager"},
      {Act::SceneRoundTrip, "save a scene, open it in a new workbench"},
      {Act::SceneIntoSession, "save a scene, open it into the session"},
      {Act::ReopenView, "close the view and open it again"},
    };
    return names.at(act);
  }

  // One step: what, and the random numbers that choose its targets when it runs (so that a step
  // stays meaningful whatever steps before it were deleted).
  struct Step
  {
    Act act;
    std::array<std::uint32_t, 4> r;
  };

  std::vector<Step> Generate(unsigned int seed, unsigned int count, const Config &config)
  {
    std::mt19937 engine(seed);
    std::vector<const ActInfo *> pool;
    std::vector<int> weights;
    for (const ActInfo &info : Acts())
      if (config.On(info.name))
      {
        pool.push_back(&info);
        weights.push_back(info.weight);
      }
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    const auto draw = [&engine] {
      return std::array<std::uint32_t, 4>{static_cast<std::uint32_t>(engine()), static_cast<std::uint32_t>(engine()),
                                          static_cast<std::uint32_t>(engine()), static_cast<std::uint32_t>(engine())};
    };
    std::vector<Step> steps;
    // A session starts with data and regions.
    steps.push_back({Act::Load, draw()});
    steps.push_back({Act::CreateCuboid, draw()});
    while (steps.size() < count)
    {
      const ActInfo *info = pool[static_cast<std::size_t>(pick(engine))];
      steps.push_back({info->act, draw()});
    }
    return steps;
  }

  // --- Dialogs: any message box is a failure; the colour dialog is cancelled.

  class CountingDialogs : public mitk::DialogProvider
  {
  public:
    QStringList texts;
    QAbstractButton *Exec(QMessageBox &box) override
    {
      texts << box.text();
      return box.button(QMessageBox::Ok);
    }
    QColor GetColor(const QColor &, QWidget *, const QString &, QColorDialog::ColorDialogOptions) override
    {
      return QColor();
    }
  };

  // --- The independent filtering

  struct Streamlines
  {
    std::vector<std::vector<std::array<double, 3>>> points;
    std::vector<double> lengths;
    // point id of the bundle's poly data -> streamline id
    std::vector<long long> streamlineOfPoint;
    std::vector<bool> singlePoint;
  };

  Streamlines Read(const mitk::FiberBundle *bundle)
  {
    Streamlines s;
    vtkPolyData *polyData = const_cast<mitk::FiberBundle *>(bundle)->GetFiberPolyData();
    s.streamlineOfPoint.assign(static_cast<std::size_t>(polyData->GetNumberOfPoints()), -1);
    vtkCellArray *lines = polyData->GetLines();
    const vtkIdType count = lines ? lines->GetNumberOfCells() : 0;
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType i = 0; i < count; ++i)
    {
      lines->GetCellAtId(i, ids);
      std::vector<std::array<double, 3>> line;
      double length = 0.0;
      for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k)
      {
        std::array<double, 3> p;
        polyData->GetPoint(ids->GetId(k), p.data());
        s.streamlineOfPoint[static_cast<std::size_t>(ids->GetId(k))] = i;
        if (!line.empty())
        {
          const double d = std::sqrt((p[0] - line.back()[0]) * (p[0] - line.back()[0]) +
                                     (p[1] - line.back()[1]) * (p[1] - line.back()[1]) +
                                     (p[2] - line.back()[2]) * (p[2] - line.back()[2]));
          length += d;
        }
        line.push_back(p);
      }
      s.points.push_back(line);
      s.lengths.push_back(length);
      // a streamline of one point is held as two identical points and marked: it draws no segment
      s.singlePoint.push_back(line.size() < 2 || bundle->IsSinglePointFiber(i));
    }
    return s;
  }

  // A selection object by its own equation: a cuboid is [-1, 1]^3 and an ellipsoid the unit ball
  // in the coordinates where the object's centre is the origin and its half-sizes are 1.
  struct Solid
  {
    bool ellipsoid = false;
    std::array<double, 3> centre{};
    std::array<double, 3> half{};

    std::array<double, 3> Unit(const std::array<double, 3> &p) const
    {
      return {(p[0] - centre[0]) / half[0], (p[1] - centre[1]) / half[1], (p[2] - centre[2]) / half[2]};
    }
    bool Inside(const std::array<double, 3> &p) const
    {
      const auto u = Unit(p);
      if (ellipsoid)
        return u[0] * u[0] + u[1] * u[1] + u[2] * u[2] <= 1.0;
      return std::abs(u[0]) <= 1.0 && std::abs(u[1]) <= 1.0 && std::abs(u[2]) <= 1.0;
    }
    // Whether some point of the segment lies inside.
    bool Meets(const std::array<double, 3> &a, const std::array<double, 3> &b) const
    {
      const auto u = Unit(a);
      const auto v = Unit(b);
      const std::array<double, 3> d{v[0] - u[0], v[1] - u[1], v[2] - u[2]};
      if (ellipsoid)
      {
        // the closest point of the segment to the centre
        const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        double t = dd > 0.0 ? -(u[0] * d[0] + u[1] * d[1] + u[2] * d[2]) / dd : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        const std::array<double, 3> c{u[0] + t * d[0], u[1] + t * d[1], u[2] + t * d[2]};
        return c[0] * c[0] + c[1] * c[1] + c[2] * c[2] <= 1.0;
      }
      double t0 = 0.0, t1 = 1.0;
      for (int i = 0; i < 3; ++i)
      {
        if (d[i] == 0.0)
        {
          if (std::abs(u[i]) > 1.0)
            return false;
          continue;
        }
        double a0 = (-1.0 - u[i]) / d[i], a1 = (1.0 - u[i]) / d[i];
        if (a0 > a1)
          std::swap(a0, a1);
        t0 = std::max(t0, a0);
        t1 = std::min(t1, a1);
      }
      return t0 <= t1;
    }
  };

  std::optional<Solid> SolidOf(const mitk::DataNode *node)
  {
    const auto *object = node ? dynamic_cast<const mitk::BoundingObject *>(node->GetData()) : nullptr;
    if (!object)
      return std::nullopt;
    Solid solid;
    solid.ellipsoid = dynamic_cast<const mitk::Ellipsoid *>(object) != nullptr;
    if (!solid.ellipsoid && !dynamic_cast<const mitk::Cuboid *>(object))
      return std::nullopt;
    const mitk::BaseGeometry *geometry = const_cast<mitk::BoundingObject *>(object)->GetGeometry(0);
    const mitk::Point3D origin = geometry->GetOrigin();
    const mitk::Vector3D spacing = geometry->GetSpacing();
    for (int i = 0; i < 3; ++i)
    {
      solid.centre[static_cast<std::size_t>(i)] = origin[i];
      solid.half[static_cast<std::size_t>(i)] = spacing[i];
    }
    return solid;
  }

  using Ids = std::set<long long>;

  // The four selections of a region in a tractogram.
  struct Selections
  {
    Ids anyPart, eitherEnd, bothEnds, noEnd;
    const Ids &Of(int mode) const
    {
      switch (mode)
      {
        case 0: return anyPart;
        case 1: return eitherEnd;
        case 2: return bothEnds;
        default: return noEnd;
      }
    }
  };

  Selections Select(const Streamlines &s, const Solid &solid)
  {
    Selections result;
    for (std::size_t i = 0; i < s.points.size(); ++i)
    {
      const auto &line = s.points[i];
      if (line.empty())
        continue;
      bool touched = false;
      for (std::size_t k = 0; k < line.size() && !touched; ++k)
        touched = solid.Inside(line[k]) || (k + 1 < line.size() && solid.Meets(line[k], line[k + 1]));
      const bool first = solid.Inside(line.front());
      const bool last = solid.Inside(line.back());
      const auto id = static_cast<long long>(i);
      if (touched || first || last)
        result.anyPart.insert(id);
      if (first || last)
        result.eitherEnd.insert(id);
      if (first && last)
        result.bothEnds.insert(id);
      if (touched && !first && !last)
        result.noEnd.insert(id);
    }
    return result;
  }

  Ids Intersect(const Ids &a, const Ids &b)
  {
    Ids out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
  }
  Ids Minus(const Ids &a, const Ids &b)
  {
    Ids out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
  }
  Ids FromIdSet(const Zelto::Fiber::IdSet &set)
  {
    const auto v = set.ToVector();
    return Ids(v.begin(), v.end());
  }
  std::string Text(const Ids &ids)
  {
    std::string text = "{";
    for (long long id : ids)
      text += (text.size() > 1 ? " " : "") + std::to_string(id);
    return text + "}";
  }

  bool Visible(const mitk::DataNode *node)
  {
    bool visible = true;
    node->GetBoolProperty("visible", visible);
    return visible;
  }

  std::string GroupName(const mitk::DataNode *node)
  {
    std::string value;
    node->GetStringProperty("group_name", value);
    return value;
  }

  // What is wrong in a block of the statistics text (the lines after the name) that should
  // describe streamlines of these lengths out of `total`; empty when nothing is.
  std::string StatisticsMismatch(const std::vector<std::string> &lines, std::vector<double> lengths, long long total)
  {
    const std::string count = "Num. of fibers: " +
                              NuroAnalysisView::CountText(static_cast<unsigned int>(lengths.size())).toStdString() +
                              " / " + NuroAnalysisView::CountText(static_cast<unsigned int>(total)).toStdString();
    if (lines.empty() || lines[0] != count)
      return "say \"" + (lines.empty() ? std::string() : lines[0]) + "\" where the filtering gives \"" + count + "\"";
    std::sort(lengths.begin(), lengths.end());
    double mean = 0.0, deviation = 0.0, median = 0.0;
    for (double l : lengths)
      mean += l;
    if (!lengths.empty())
    {
      mean /= static_cast<double>(lengths.size());
      for (double l : lengths)
        deviation += (l - mean) * (l - mean);
      deviation = std::sqrt(deviation / static_cast<double>(lengths.size()));
      const std::size_t h = lengths.size() / 2;
      median = lengths.size() % 2 ? lengths[h] : (lengths[h - 1] + lengths[h]) / 2.0;
    }
    const std::vector<std::pair<std::string, double>> numbers = {
      {"Min. length:", lengths.empty() ? 0.0 : lengths.front()},
      {"Max. length:", lengths.empty() ? 0.0 : lengths.back()},
      {"Mean length:", mean},
      {"Median length:", median},
      {"Std. deviation:", deviation}};
    for (std::size_t i = 0; i < numbers.size(); ++i)
    {
      if (lines.size() <= i + 1)
        return "end early";
      const std::string &line = lines[i + 1];
      if (line.rfind(numbers[i].first, 0) != 0)
        return "read \"" + line + "\"";
      const std::string value = line.substr(numbers[i].first.size());
      if (value.find_first_not_of(' ') == std::string::npos)
      {
        if (total > 1)
          return "leave out the " + numbers[i].first;
        continue;
      }
      if (std::abs(std::stod(value) - numbers[i].second) > 0.051)
        return "read \"" + line + "\" where the filtering gives " + std::to_string(numbers[i].second);
    }
    return {};
  }

  // --- The workbench with the view open

  struct Session
  {
    mitk::StandaloneDataStorage::Pointer storage = mitk::StandaloneDataStorage::New();
    std::unique_ptr<QmitkWorkbenchWindow> window = std::make_unique<QmitkWorkbenchWindow>(storage);
    std::unique_ptr<QWidget> form;
    std::unique_ptr<NuroAnalysisView> view;

    Session() { Open(); }
    ~Session()
    {
      Close();
      window.reset();
      mitk::WorkbenchContext::GetInstance()->SetDataStorage(nullptr);
    }
    void Open()
    {
      view = std::make_unique<NuroAnalysisView>();
      form = std::make_unique<QWidget>();
      view->CreateQtPartControl(form.get());
    }
    void Close()
    {
      view.reset();
      form.reset();
    }
    QmitkDataManagerView &DataManager() const { return *window->GetDataManager(); }
    const Ui::NuroAnalysisViewControls &Form() const { return view->GetControls(); }
    Zelto::Fiber::FibersManager &Manager() const { return view->GetFibersManager(); }
    Zelto::Fiber::Filtering &Filtering() const { return Manager().GetFiltering(); }
  };

  // A failure: which check, and what it found.
  struct Failure
  {
    std::string check;
    std::string what;
  };

  // One run of a sequence of steps in a fresh workbench.
  class Run
  {
  public:
    Run(const Config &config, unsigned int seed, QTemporaryDir &folder)
      : m_Config(config), m_Seed(seed), m_Folder(folder)
    {
      mitk::FiberBundle::SetRandomSeed(seed);
      m_Session = std::make_unique<Session>();
      SeedFiltering();
      // the reference anatomy: a cube of 20 mm around the origin
      using ImageType = itk::Image<short, 3>;
      auto image = ImageType::New();
      image->SetRegions(ImageType::SizeType{{20, 20, 20}});
      ImageType::PointType origin;
      origin.Fill(-9.5);
      image->SetOrigin(origin);
      image->Allocate();
      image->FillBuffer(100);
      auto anatomy = mitk::Image::New();
      anatomy->InitializeByItkImage(image);
      ActionTest::AddNode(m_Session->storage, "anatomy", anatomy);
    }

    ~Run()
    {
      m_Session.reset();
      for (QString file : m_Files)
        QFile::remove(file);
    }

    // Runs the steps; the failure of the first step after which a check fails.
    std::optional<std::pair<std::size_t, Failure>> Play(const std::vector<Step> &steps)
    {
      for (std::size_t i = 0; i < steps.size(); ++i)
      {
        if (m_Config.verbose)
          std::cout << "  step " << i << ": " << NameOf(steps[i].act) << std::endl;
        std::optional<Failure> failure;
        try
        {
          m_LastAct = steps[i].act;
          failure = Do(steps[i]);
          if (!failure)
            failure = Check();
        }
        catch (const std::exception &e)
        {
          failure = Failure{"exception", e.what()};
        }
        if (failure)
          return std::make_pair(i, *failure);
      }
      return std::nullopt;
    }

  private:
    Session &S() { return *m_Session; }
    mitk::DataStorage *Storage() { return S().storage; }

    void SeedFiltering() { S().Filtering().SeedRandomEngine(m_Seed * 7919u + m_Reseeds++); }

    std::vector<mitk::DataNode *> All(const std::function<bool(const mitk::DataNode *)> &keep)
    {
      std::vector<mitk::DataNode *> found;
      const auto all = Storage()->GetAll();
      for (const auto &node : *all)
        if (keep(node))
          found.push_back(node);
      return found;
    }
    std::vector<mitk::DataNode *> Tractograms()
    {
      return All([](const mitk::DataNode *node) {
        bool helper = false;
        node->GetBoolProperty("helper object", helper);
        return !helper && dynamic_cast<const mitk::FilteredFiberBundle *>(node->GetData()) != nullptr;
      });
    }
    std::vector<mitk::DataNode *> Regions()
    {
      return All([](const mitk::DataNode *node) { return SolidOf(node).has_value(); });
    }
    std::vector<mitk::DataNode *> Groups()
    {
      return All([](const mitk::DataNode *node) { return GroupName(node) == "TractGroup"; });
    }
    std::vector<mitk::DataNode *> ActiveROIs()
    {
      return All([](const mitk::DataNode *node) { return GroupName(node) == "ActiveROI"; });
    }
    mitk::DataNode *Parent(const mitk::DataNode *node)
    {
      const auto sources = Storage()->GetSources(node);
      return sources->empty() ? nullptr : sources->front().GetPointer();
    }
    std::vector<mitk::DataNode *> Children(const mitk::DataNode *node)
    {
      std::vector<mitk::DataNode *> found;
      const auto derived = Storage()->GetDerivations(node, nullptr, true);
      for (const auto &child : *derived)
        found.push_back(child);
      return found;
    }
    // Shown with every parent.
    bool Shown(const mitk::DataNode *node)
    {
      for (; node; node = Parent(node))
        if (!Visible(node))
          return false;
      return true;
    }
    template <class T>
    static T *Pick(const std::vector<T *> &from, std::uint32_t r)
    {
      return from.empty() ? nullptr : from[r % from.size()];
    }
    static double Uniform(std::uint32_t r, double low, double high)
    {
      return low + (high - low) * (static_cast<double>(r % 1000003u) / 1000003.0);
    }

    // --- The data manager's roads

    void Tick(mitk::DataNode *node, bool shown)
    {
      QTreeWidgetItem *item = S().DataManager().GetItem(node);
      if (item)
        item->setCheckState(0, shown ? Qt::Checked : Qt::Unchecked);
    }
    void Remove(mitk::DataNode *node)
    {
      S().DataManager().SetSelectedNodes({node});
      S().DataManager().RemoveSelectedNodes();
      S().DataManager().SetSelectedNodes({});
    }
    template <class Action>
    void RunAction(const QList<mitk::DataNode::Pointer> &nodes)
    {
      ActionTest::RunAction<Action>(Storage(), nodes);
    }

    // Presets for the tract-group dialog: one to three regions, mostly "Any part", sometimes NOT.
    void Choose(std::uint32_t r, bool allowEmpty)
    {
      m_Presets.clear();
      std::mt19937 engine(r);
      const auto regions = Regions();
      for (mitk::DataNode *region : regions)
      {
        Zelto::Fiber::TractGroup::Line line;
        line.active = engine() % 3 == 0;
        const std::uint32_t mode = engine() % 10;
        line.mode = static_cast<Zelto::Fiber::SelectionMode>(mode < 6 ? 0 : mode - 6);
        line.isNot = engine() % 6 == 0;
        m_Presets[region] = line;
      }
      const bool any = std::any_of(m_Presets.begin(), m_Presets.end(), [](const auto &p) { return p.second.active; });
      if (!any && !(allowEmpty && engine() % 2 == 0) && !regions.empty())
        m_Presets[regions[engine() % regions.size()]].active = true;
    }

    // The group's active-ROI nodes are the active lines chosen in the dialog, one per region.
    std::optional<Failure> LinesAsChosen(mitk::DataNode *group, const char *how)
    {
      std::multiset<std::string> chosen, made;
      for (const auto &[region, line] : m_Presets)
        if (line.active && Storage()->Exists(region))
        {
          std::string uuid;
          region->GetStringProperty("UUID", uuid);
          chosen.insert(uuid + " mode " + std::to_string(line.mode) + (line.isNot ? " NOT" : ""));
        }
      for (mitk::DataNode *active : Children(group))
      {
        std::string uuid;
        int mode = -1;
        bool isNot = false;
        active->GetStringProperty("ROI_UUID", uuid);
        active->GetIntProperty("SegmentSelection", mode);
        active->GetBoolProperty("NOT", isNot);
        made.insert(uuid + " mode " + std::to_string(mode) + (isNot ? " NOT" : ""));
      }
      if (chosen != made)
        return Failure{"command", "the tract group \"" + group->GetName() + "\" " + how + " holds " +
                                    std::to_string(made.size()) + " active-ROI nodes where " +
                                    std::to_string(chosen.size()) + " lines were chosen"};
      return std::nullopt;
    }

    mitk::FilteredFiberBundle::Pointer NewBundle(std::uint32_t r)
    {
      std::mt19937 engine(r);
      std::uniform_real_distribution<double> unit(-1.0, 1.0);
      const int count = 20 + static_cast<int>(engine() % 30);
      auto points = vtkSmartPointer<vtkPoints>::New();
      auto lines = vtkSmartPointer<vtkCellArray>::New();
      for (int i = 0; i < count; ++i)
      {
        const int n = 3 + static_cast<int>(engine() % 22);
        std::array<double, 3> p{8.0 * unit(engine), 8.0 * unit(engine), 8.0 * unit(engine)};
        std::array<double, 3> direction{unit(engine), unit(engine), unit(engine)};
        lines->InsertNextCell(n);
        for (int k = 0; k < n; ++k)
        {
          lines->InsertCellPoint(points->InsertNextPoint(p.data()));
          const double step = 0.6 + 1.2 * (unit(engine) + 1.0) / 2.0;
          for (auto &d : direction)
            d += 0.5 * unit(engine);
          const double norm = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                        direction[2] * direction[2]) + 1e-9;
          for (std::size_t a = 0; a < 3; ++a)
            p[a] += step * direction[a] / norm;
        }
      }
      auto polyData = vtkSmartPointer<vtkPolyData>::New();
      polyData->SetPoints(points);
      polyData->SetLines(lines);
      return mitk::FilteredFiberBundle::New(polyData.GetPointer());
    }

    void Place(mitk::DataNode *region, const std::array<std::uint32_t, 4> &r, int from)
    {
      auto *object = dynamic_cast<mitk::BoundingObject *>(region->GetData());
      mitk::Point3D origin;
      mitk::FillVector3D(origin, Uniform(r[static_cast<std::size_t>(from)], -8, 8),
                         Uniform(r[static_cast<std::size_t>(from)] / 7u + r[3], -8, 8),
                         Uniform(r[static_cast<std::size_t>(from)] / 13u + r[2] * 3u, -8, 8));
      mitk::Vector3D spacing;
      mitk::FillVector3D(spacing, Uniform(r[1] / 3u, 1.0, 6.0), Uniform(r[1] / 11u + r[2], 1.0, 6.0),
                         Uniform(r[1] / 17u + r[0], 1.0, 6.0));
      object->GetGeometry(0)->SetOrigin(origin);
      object->GetGeometry(0)->SetSpacing(spacing);
    }

    void Drag(mitk::DataNode *region, const std::array<std::uint32_t, 4> &r)
    {
      auto *object = dynamic_cast<mitk::BoundingObject *>(region->GetData());
      auto *emitter = dynamic_cast<Zelto::BoundingObject::InteractorEmitter *>(region->GetDataInteractor());
      // a few positions while the button is held, then the release
      std::array<std::uint32_t, 4> q = r;
      for (int i = 0; i < 3; ++i)
      {
        q[0] = q[0] * 1664525u + 1013904223u;
        Place(region, q, 0);
        if (emitter)
          emit emitter->HasBeenChanged(object);
      }
      if (emitter)
        emit emitter->Unselected(object);
    }

    std::optional<Failure> Do(const Step &step)
    {
      const auto &r = step.r;
      switch (step.act)
      {
        case Act::Load:
        {
          if (Tractograms().size() >= 4)
            return std::nullopt;
          const std::string name = "T" + std::to_string(++m_Loaded);
          ActionTest::AddNode(Storage(), name, NewBundle(r[0]));
          return std::nullopt;
        }
        case Act::CreateCuboid:
        case Act::CreateEllipsoid:
        {
          if (Regions().size() >= 5)
            return std::nullopt;
          const auto before = Regions();
          mitk::DataNode *rois = S().view->GetGroupNodes().ROIsNode;
          if (step.act == Act::CreateCuboid)
            RunAction<CreateCubeSOAction>({rois});
          else
            RunAction<CreateSphereSOAction>({rois});
          const auto after = Regions();
          if (after.size() != before.size() + 1)
            return Failure{"create-region", "the create command made " +
                                               std::to_string(int(after.size()) - int(before.size())) + " regions"};
          Drag(after.back(), r);
          return std::nullopt;
        }
        case Act::DragRegion:
          if (mitk::DataNode *region = Pick(Regions(), r[3]))
            Drag(region, r);
          return std::nullopt;
        case Act::DeleteRegion:
          if (mitk::DataNode *region = Pick(Regions(), r[0]))
            Remove(region);
          return std::nullopt;
        case Act::CreateGroup:
          if (mitk::DataNode *tractogram = Pick(Tractograms(), r[0]); tractogram && !Regions().empty())
          {
            Choose(r[1], false);
            const auto before = Children(tractogram);
            RunAction<CreateTractGroupAction>({tractogram});
            const auto after = Children(tractogram);
            if (after.size() != before.size() + 1 || GroupName(after.back()) != "TractGroup")
              return Failure{"command", "creating a tract group on \"" + tractogram->GetName() + "\" added " +
                                          std::to_string(int(after.size()) - int(before.size())) + " nodes"};
            return LinesAsChosen(after.back(), "created");
          }
          return std::nullopt;
        case Act::EditGroup:
          if (mitk::DataNode::Pointer group = Pick(Groups(), r[0]); group && !Regions().empty())
          {
            Choose(r[1], m_Config.On("empty-group"));
            const bool anyChosen = std::any_of(m_Presets.begin(), m_Presets.end(),
                                               [](const auto &preset) { return preset.second.active; });
            RunAction<EditActiveROIsAction>({group});
            // a group left without a region leaves the storage
            if (Storage()->Exists(group) != anyChosen)
              return Failure{"command", "editing \"" + group->GetName() + "\" with " + (anyChosen ? "" : "no ") +
                                          "region chosen " + (anyChosen ? "removed" : "kept") + " it"};
            if (!anyChosen)
              return std::nullopt;
            bool pending = true;
            group->GetBoolProperty("EditActiveROIs", pending);
            if (pending)
              return Failure{"command", "editing \"" + group->GetName() + "\" left \"EditActiveROIs\" set"};
            return LinesAsChosen(group.GetPointer(), "edited");
          }
          return std::nullopt;
        case Act::DuplicateGroup:
          if (mitk::DataNode::Pointer group = Pick(Groups(), r[0]))
          {
            mitk::DataNode::Pointer tractogram = Parent(group);
            const auto before = Children(tractogram);
            RunAction<DuplicateTractGroupAction>({group});
            const auto after = Children(tractogram);
            if (after.size() != before.size() + 1 || after.back()->GetName() != "Dup " + group->GetName() ||
                Children(after.back()).size() != Children(group).size() || Visible(after.back()))
              return Failure{"command", "duplicating \"" + group->GetName() + "\" made no hidden copy of its " +
                                          std::to_string(Children(group).size()) + " active-ROI nodes"};
          }
          return std::nullopt;
        case Act::DeleteGroup:
          if (mitk::DataNode *group = Pick(Groups(), r[0]))
            Remove(group);
          return std::nullopt;
        case Act::DeleteActiveROI:
          if (mitk::DataNode *active = Pick(ActiveROIs(), r[0]))
            Remove(active);
          return std::nullopt;
        case Act::DeleteTractogram:
          if (mitk::DataNode *tractogram = Pick(Tractograms(), r[0]); tractogram && Tractograms().size() > 1)
            Remove(tractogram);
          return std::nullopt;
        case Act::TickTractogram:
          if (mitk::DataNode *node = Pick(Tractograms(), r[0]))
            Tick(node, !Visible(node));
          return std::nullopt;
        case Act::TickGroup:
          if (mitk::DataNode *node = Pick(Groups(), r[0]))
            Tick(node, !Visible(node));
          return std::nullopt;
        case Act::TickActiveROI:
          if (mitk::DataNode *node = Pick(ActiveROIs(), r[0]))
            Tick(node, !Visible(node));
          return std::nullopt;
        case Act::TickRegion:
          if (mitk::DataNode *node = Pick(Regions(), r[0]))
            Tick(node, !Visible(node));
          return std::nullopt;
        case Act::TickCategory:
          if (mitk::DataNode *node = S().view->GetGroupNodes().TractsNode)
            Tick(node, !Visible(node));
          return std::nullopt;
        case Act::Press2D:
          S().Form().mappers2DSettings->GetForm().btn2D->click();
          return std::nullopt;
        case Act::MinLength:
        {
          QSpinBox *spin = S().Form().spnMinFiberLength;
          spin->setValue(static_cast<int>(r[0] % static_cast<std::uint32_t>(std::min(spin->maximum(), 30) + 1)));
          return std::nullopt;
        }
        case Act::MaxLength:
        {
          QSpinBox *spin = S().Form().spnMaxFiberLength;
          const int top = spin->maximum();
          spin->setValue(r[0] % 2 == 0 ? top : static_cast<int>(r[1] % static_cast<std::uint32_t>(top + 1)));
          return std::nullopt;
        }
        case Act::Thinning:
          S().Form().cboSkipPercentage->setCurrentIndex(
            static_cast<int>(r[0] % static_cast<std::uint32_t>(S().Form().cboSkipPercentage->count())));
          return std::nullopt;
        case Act::ShowAll:
          S().Form().chkShowAll->click();
          return std::nullopt;
        case Act::Shuffle:
          if (mitk::DataNode *node = Pick(Tractograms(), r[0]))
            RunAction<ShuffleTractsAction>({node});
          return std::nullopt;
        case Act::Mirror:
          if (mitk::DataNode *node = Pick(Tractograms(), r[0]))
          {
            switch (r[1] % 3)
            {
              case 0: RunAction<FlipFibersSagittalAction>({node}); break;
              case 1: RunAction<FlipFibersCoronalAction>({node}); break;
              default: RunAction<FlipFibersAxialAction>({node}); break;
            }
          }
          return std::nullopt;
        case Act::Colour:
          if (mitk::DataNode *node = Pick(Tractograms(), r[0]))
          {
            switch (r[1] % 3)
            {
              case 0: RunAction<ColorEndPointsAction>({node}); break;
              case 1: RunAction<ColorLocalAction>({node}); break;
              default: RunAction<ColorShuffleAction>({node}); break;
            }
          }
          return std::nullopt;
        case Act::Cut:
        {
          std::vector<mitk::DataNode *> targets = Tractograms();
          const auto groups = Groups();
          targets.insert(targets.end(), groups.begin(), groups.end());
          mitk::DataNode *target = Pick(targets, r[0]);
          mitk::DataNode *region = Pick(All([](const mitk::DataNode *node) {
                                          return dynamic_cast<const mitk::Cuboid *>(node->GetData()) != nullptr;
                                        }),
                                        r[1]);
          if (!target || !region || Tractograms().size() >= 5)
            return std::nullopt;
          if (r[2] % 2 == 0)
            RunAction<CutFibersInsideAction>({region, target});
          else
            RunAction<CutFibersOutsideAction>({region, target});
          return std::nullopt;
        }
        case Act::Select:
        {
          QList<mitk::DataNode::Pointer> chosen;
          std::mt19937 engine(r[0]);
          for (mitk::DataNode *node : Tractograms())
            if (engine() % 3 == 0)
              chosen << node;
          S().DataManager().SetSelectedNodes(chosen);
          return std::nullopt;
        }
        case Act::SceneRoundTrip:
        case Act::SceneIntoSession:
          return SceneRoundTrip(step.act == Act::SceneIntoSession);
        case Act::ReopenView:
          S().Close();
          S().Open();
          SeedFiltering();
          return std::nullopt;
      }
      return std::nullopt;
    }

    // --- The checks

    // What a tractogram's groups select, before the length window and thinning; nullopt when no
    // shown group has a shown line. Checks that each active-ROI node links to a region.
    std::optional<Ids> GroupSelection(mitk::DataNode *tractogram, const Streamlines &s, std::string &problem)
    {
      std::optional<Ids> selected;
      std::map<const mitk::DataNode *, Selections> cache;
      for (mitk::DataNode *group : Children(tractogram))
      {
        if (GroupName(group) != "TractGroup")
          continue;
        bool any = false, anyIncluded = false;
        Ids included, excluded;
        for (mitk::DataNode *active : Children(group))
        {
          std::string uuid;
          active->GetStringProperty("ROI_UUID", uuid);
          mitk::DataNode *region = nullptr;
          for (mitk::DataNode *candidate : Regions())
          {
            std::string id;
            if (candidate->GetStringProperty("UUID", id) && id == uuid)
            {
              region = candidate;
              break;
            }
          }
          if (!region)
          {
            problem =
                "active-ROI node \"" + active->GetName() + "\" of \"" + group->GetName() + "\" links to no region";
            return std::nullopt;
          }
          if (!Visible(active) || !Visible(group))
            continue;
          if (!cache.count(region))
            cache[region] = Select(s, *SolidOf(region));
          int mode = 0;
          active->GetIntProperty("SegmentSelection", mode);
          bool isNot = false;
          active->GetBoolProperty("NOT", isNot);
          const Ids &chosen = cache[region].Of(mode);
          any = true;
          if (isNot)
            excluded.insert(chosen.begin(), chosen.end());
          else
          {
            included = anyIncluded ? Intersect(included, chosen) : chosen;
            anyIncluded = true;
          }
        }
        if (!any)
          continue;
        if (!anyIncluded)
          for (std::size_t i = 0; i < s.points.size(); ++i)
            included.insert(static_cast<long long>(i));
        if (!selected)
          selected = Ids();
        const Ids mine = Minus(included, excluded);
        selected->insert(mine.begin(), mine.end());
      }
      return selected;
    }

    // The tract groups and active-ROI nodes under the tractogram, with their ticks, for reports.
    std::string Tree(mitk::DataNode *tractogram)
    {
      std::string text;
      for (mitk::DataNode *group : Children(tractogram))
      {
        text += "\n    " + group->GetName() + (Visible(group) ? " ticked" : " unticked") + ":";
        for (mitk::DataNode *active : Children(group))
        {
          int mode = 0;
          bool isNot = false;
          active->GetIntProperty("SegmentSelection", mode);
          active->GetBoolProperty("NOT", isNot);
          text += " [" + active->GetName() + (Visible(active) ? " ticked" : " unticked") + " mode " +
                  std::to_string(mode) + (isNot ? " NOT" : "") + "]";
        }
      }
      return text;
    }

    std::optional<Failure> Check()
    {
      if (auto failure = CheckRecords())
        return failure;
      if (m_LastAct == Act::ReopenView && !m_Config.On("check-rebuild-message"))
        m_Dialogs.texts.removeIf([](const QString &text) {
          return text.startsWith(QStringLiteral("Some tract groups of the scene could not be rebuilt"));
        });
      if (!m_Dialogs.texts.isEmpty())
      {
        const std::string text = m_Dialogs.texts.join(QStringLiteral(" | ")).toStdString();
        m_Dialogs.texts.clear();
        return Failure{"message", "a message box came up: " + text};
      }
      if (m_Config.On("unique-uuids"))
      {
        std::map<std::string, std::string> seen;
        for (mitk::DataNode *node : All([](const mitk::DataNode *) { return true; }))
        {
          std::string uuid;
          if (!node->GetStringProperty("UUID", uuid) || uuid.empty())
            continue;
          if (seen.count(uuid))
            return Failure{"unique-uuids", "\"" + node->GetName() + "\" and \"" + seen[uuid] + "\" share a UUID"};
          seen[uuid] = node->GetName();
        }
      }

      const auto &form = S().Form();
      const double minLength = form.spnMinFiberLength->value();
      const double maxLength = form.spnMaxFiberLength->value();
      const bool all = form.chkShowAll->isChecked();
      const float fraction = form.cboSkipPercentage->currentText().toFloat() / 100.0f;
      const unsigned int cap = static_cast<unsigned int>(form.spnSkipUpTo->value()) * 1000u;
      const bool pressed2D = form.mappers2DSettings->GetForm().btn2D->isChecked();

      // the statistics text, block by block
      std::multimap<std::string, std::vector<std::string>> blocks;
      {
        const QStringList parts = form.txtFibersStats->toPlainText().split(
            QStringLiteral("-----------------------------\n"), Qt::SkipEmptyParts);
        for (const QString &part : parts)
        {
          QStringList lines = part.split(QLatin1Char('\n'));
          if (lines.isEmpty())
            continue;
          const std::string name = lines.takeFirst().toStdString();
          std::vector<std::string> values;
          for (const QString &line : lines)
            values.push_back(line.toStdString());
          blocks.emplace(name, values);
        }
      }
      std::vector<const mitk::DataNode *> described = S().view->GetSelectedFiberNodes();
      if (described.empty())
        for (mitk::DataNode *node : Tractograms())
          described.push_back(node);

      for (mitk::DataNode *tractogram : Tractograms())
      {
        const std::string name = tractogram->GetName();
        auto *bundle = dynamic_cast<mitk::FilteredFiberBundle *>(tractogram->GetData());
        const Streamlines s = Read(bundle);
        const auto n = static_cast<long long>(s.points.size());
        if (!S().Filtering().datasets.count(tractogram))
          return Failure{"records", "\"" + name + "\" has no filtering record"};

        // the subset: the length window over one run of consecutive ids
        Ids window;
        for (long long i = 0; i < n; ++i)
        {
          const double length = s.lengths[static_cast<std::size_t>(i)];
          if (length >= minLength && length <= maxLength)
            window.insert(i);
        }
        const Ids subset = FromIdSet(S().Filtering().datasets.at(tractogram).filteringData.subset);
        bool subsetOk = false;
        if (all || (fraction == 1.0f && cap >= n))
          subsetOk = subset == window;
        else
        {
          const long long k = std::min<long long>(static_cast<long long>(static_cast<float>(n) * fraction), cap);
          for (long long start = 0; start < std::max<long long>(n, 1) && !subsetOk; ++start)
          {
            Ids run;
            for (long long i = 0; i < k; ++i)
              run.insert((start + i) % n);
            subsetOk = subset == Intersect(run, window);
          }
        }
        if (!subsetOk)
          return Failure{"subset", "\"" + name + "\" filters over " + Text(subset) +
                                       ", which is no run of the thinning within the length window " + Text(window)};

        if (!Shown(tractogram))
          continue;
        std::string problem;
        const std::optional<Ids> selected = GroupSelection(tractogram, s, problem);
        if (!problem.empty())
          return Failure{"links", problem};
        const Ids expected = selected ? Intersect(subset, *selected) : subset;

        // what it draws: the streamlines of the segments of its index buffer
        const auto *entry = S().Manager().GetFiberNodes().Find(tractogram);
        if (!entry)
          return Failure{"records", "\"" + name + "\" is not in the fibers manager's map"};
        Ids drawn;
        const auto &indices = entry->mapperData.indices;
        for (std::size_t i = 0; i < indices.size(); ++i)
        {
          if (indices[i] >= s.streamlineOfPoint.size())
            return Failure{"drawn", "\"" + name + "\" draws point " + std::to_string(indices[i]) + " of " +
                                      std::to_string(s.streamlineOfPoint.size())};
          drawn.insert(s.streamlineOfPoint[indices[i]]);
        }
        Ids drawable;
        for (long long id : expected)
          if (!s.singlePoint[static_cast<std::size_t>(id)])
            drawable.insert(id);
        if (drawn != drawable)
        {
          std::ostringstream lengths;
          lengths << "\n    lengths (mm):";
          for (double l : s.lengths)
            lengths << " " << l;
          lengths << "; window " << minLength << " to " << maxLength;
          return Failure{"drawn", "\"" + name + "\" draws " + Text(drawn) + " where the filtering selects " +
                                    Text(drawable) + Tree(tractogram) + lengths.str()};
        }
        const auto &visibleSet = bundle->GetVisibleFibers();
        const Ids visible(visibleSet.begin(), visibleSet.end());
        if (visible != expected)
          return Failure{"visible", "\"" + name + "\" counts " + Text(visible) +
                                        " as visible where the filtering selects " + Text(expected) + Tree(tractogram)};

        // what "Save visible streamlines" writes of it
        if (m_Config.On("check-save-visible"))
        {
          const auto saved = Zelto::Fiber::Saver::Instance().FiberBundleFromVisibleStreamlines(tractogram, false);
          const long long count = saved ? saved->GetNumFibers() : 0;
          if (count != static_cast<long long>(expected.size()))
            return Failure{"save-visible", "saving the visible streamlines of \"" + name + "\" writes " +
                                             std::to_string(count) + " where the filtering selects " +
                                             std::to_string(expected.size())};
        }

        // the 2D windows
        if (m_Config.On("check-2d"))
          for (mitk::BaseRenderer *renderer : Zelto::View::Get2DRenderers())
            if (tractogram->IsVisible(renderer) != pressed2D)
              return Failure{"2d", "\"" + name + "\" is " + (pressed2D ? "not " : "") +
                                       "drawn in a 2D window with \"2D\" " + (pressed2D ? "pressed" : "released")};

        // the statistics: a block of that name that describes exactly these streamlines
        if (std::find(described.begin(), described.end(), tractogram) == described.end())
          continue;
        std::vector<double> lengths;
        for (long long id : expected)
          lengths.push_back(s.lengths[static_cast<std::size_t>(id)]);
        std::string mismatch = "the statistics leave out \"" + name + "\"";
        const auto candidates = blocks.equal_range(name);
        auto match = blocks.end();
        for (auto it = candidates.first; it != candidates.second && match == blocks.end(); ++it)
        {
          const std::string problem = StatisticsMismatch(it->second, lengths, n);
          if (problem.empty())
            match = it;
          else
            mismatch = "the statistics of \"" + name + "\" " + problem;
        }
        if (match == blocks.end())
          return Failure{"statistics", mismatch + "; they read:\n" + form.txtFibersStats->toPlainText().toStdString()};
        blocks.erase(match);
      }
      // no block for what is hidden or not described
      for (const auto &block : blocks)
      {
        bool hidden = false, underHidden = false;
        for (mitk::DataNode *node : Tractograms())
          if (node->GetName() == block.first)
          {
            hidden = hidden || !Visible(node);
            // ticked under an unticked parent: described, not drawn, not checked
            underHidden = underHidden || (Visible(node) && !Shown(node));
          }
        if (underHidden)
          continue;
        if (!hidden)
          return Failure{"statistics", "the statistics hold a block \"" + block.first + "\" of nothing described"};
        if (m_Config.On("check-stats-hidden"))
          return Failure{"statistics", "the statistics hold a block of the hidden \"" + block.first + "\""};
      }
      return std::nullopt;
    }

    // Every record names a node of the storage, and every tractogram of the storage is filed.
    std::optional<Failure> CheckRecords()
    {
      const auto exists = [this](const mitk::DataNode *node) { return node && Storage()->Exists(node); };
      const auto tractograms = Tractograms();
      const std::set<const mitk::DataNode *> filed(tractograms.begin(), tractograms.end());
      std::set<const mitk::BaseData *> regionData;
      for (mitk::DataNode *node : All([](const mitk::DataNode *) { return true; }))
        regionData.insert(node->GetData());
      const auto keys = S().Manager().GetFiberNodes().Keys();
      for (const mitk::DataNode *key : keys)
        if (!filed.count(key))
          return Failure{"records", "the fibers manager's map holds a node that is no tractogram of the storage"};
      if (keys.size() != filed.size())
        return Failure{"records", "the fibers manager's map holds " + std::to_string(keys.size()) + " of " +
                                      std::to_string(filed.size()) + " tractograms"};
      for (const auto &[node, record] : S().Filtering().datasets)
      {
        if (!filed.count(node))
          return Failure{"records", "the filtering holds a record of a node that is no tractogram of the storage"};
        for (const auto &[group, lines] : record.tractGroups)
        {
          if (!exists(group))
            return Failure{"records", "the filtering holds a tract group of \"" + node->GetName() +
                                          "\" that is not in the storage"};
          if (Parent(group) != node)
            return Failure{"records", "the filtering files the tract group \"" + group->GetName() + "\" under \"" +
                                          node->GetName() + "\""};
          for (const auto &[data, line] : lines.lines)
          {
            if (!regionData.count(data))
              return Failure{"records",
                             "a line of \"" + group->GetName() + "\" names a region that is not in the storage"};
            if (line.node && !exists(line.node))
              return Failure{"records", "a line of \"" + group->GetName() +
                                            "\" names an active-ROI node that is not in the storage"};
          }
        }
        for (const auto &[data, result] : record.results)
          if (!regionData.count(data))
            return Failure{"records", "the filtering of \"" + node->GetName() +
                                          "\" holds a result of a region that is not in the storage"};
      }
      for (const mitk::DataNode *node : S().view->GetSelectedFiberNodes())
        if (!exists(node))
          return Failure{"records", "the view's selection holds a node that is not in the storage"};
      const auto &maps = S().Form().mappers2DSettings->GetRegisteredNodes();
      if (std::find(maps.begin(), maps.end(), &S().Manager().GetFiberNodes()) == maps.end())
        return Failure{"records", "the 2D settings do not know the view's map"};
      if (Zelto::Fiber::Saver::Instance().fiberNodes != &S().Manager().GetFiberNodes())
        return Failure{"records", "the saver does not save from the view's map"};
      return std::nullopt;
    }

    // --- Scenes

    // One line per node in storage order, and each tractogram's selection before the length
    // window and thinning.
    std::vector<std::string> Describe()
    {
      std::vector<std::string> lines;
      for (mitk::DataNode *node : All([](const mitk::DataNode *) { return true; }))
      {
        std::ostringstream line;
        const mitk::DataNode *parent = Parent(node);
        line << node->GetName() << " under " << (parent ? parent->GetName() : std::string("-"));
        if (m_Config.On("scene-visibility") || GroupName(node) == "TractGroup" || GroupName(node) == "ActiveROI")
          line << (Visible(node) ? " shown" : " hidden");
        const std::string kind = GroupName(node);
        if (!kind.empty())
          line << " " << kind;
        int mode = -1;
        if (node->GetIntProperty("SegmentSelection", mode))
          line << " mode " << mode;
        bool isNot = false;
        if (node->GetBoolProperty("NOT", isNot))
          line << (isNot ? " NOT" : "");
        if (const auto solid = SolidOf(node))
        {
          line.precision(6);
          line << (solid->ellipsoid ? " ellipsoid" : " cuboid");
          for (int i = 0; i < 3; ++i)
            line << " " << solid->centre[static_cast<std::size_t>(i)] << "/"
                 << solid->half[static_cast<std::size_t>(i)];
        }
        if (auto *bundle = dynamic_cast<mitk::FilteredFiberBundle *>(node->GetData()))
        {
          const Streamlines s = Read(bundle);
          line << " streamlines " << s.points.size();
          std::string problem;
          const auto selected = GroupSelection(node, s, problem);
          line << " selects " << (selected ? Text(*selected) : std::string("all")) << problem;
        }
        lines.push_back(line.str());
      }
      return lines;
    }

    std::optional<Failure> SceneRoundTrip(bool intoSession)
    {
      const QString file = m_Folder.filePath(QStringLiteral("crossroads-%1-%2.zscene").arg(m_Seed).arg(m_Files.size()));
      m_Files << file;
      const std::vector<std::string> before = Describe();
      if (!S().window->SaveScene(file))
        return Failure{"scene", "the scene was not saved"};
      if (!intoSession)
      {
        m_Session.reset();
        m_Session = std::make_unique<Session>();
        SeedFiltering();
      }
      if (S().window->OpenFiles({file}) != 1)
        return Failure{"scene", "the scene did not open"};
      if (intoSession)
        return std::nullopt;
      const std::vector<std::string> after = Describe();
      std::ostringstream difference;
      for (std::size_t i = 0; i < std::max(before.size(), after.size()); ++i)
      {
        const std::string a = i < before.size() ? before[i] : std::string("(none)");
        const std::string b = i < after.size() ? after[i] : std::string("(none)");
        if (a != b)
          difference << "\n    saved:  " << a << "\n    opened: " << b;
      }
      if (!difference.str().empty())
        return Failure{"scene", "the scene opened differs from the session saved:" + difference.str()};
      return std::nullopt;
    }

    const Config &m_Config;
    unsigned int m_Seed;
    QTemporaryDir &m_Folder;
    QStringList m_Files;
    std::unique_ptr<Session> m_Session;
    unsigned int m_Reseeds = 0;
    int m_Loaded = 0;
    Act m_LastAct = Act::Load;

  public:
    // Installed by the test around all runs.
    static CountingDialogs m_Dialogs;
    static std::map<mitk::DataNode *, Zelto::Fiber::TractGroup::Line> m_Presets;
  };

  CountingDialogs Run::m_Dialogs;
  std::map<mitk::DataNode *, Zelto::Fiber::TractGroup::Line> Run::m_Presets;

  std::optional<std::pair<std::size_t, Failure>> Play(const Config &config, unsigned int seed,
                                                      const std::vector<Step> &steps, QTemporaryDir &folder)
  {
    Run::m_Dialogs.texts.clear();
    Run run(config, seed, folder);
    return run.Play(steps);
  }

  // The shortest sequence found that still fails the same check: chunks of steps deleted, from
  // large to single steps, while the failure stays.
  std::vector<Step> Shrink(const Config &config, unsigned int seed, std::vector<Step> steps, const std::string &check,
                           QTemporaryDir &folder, Failure &last)
  {
    for (std::size_t chunk = std::max<std::size_t>(steps.size() / 2, 1); chunk >= 1; chunk /= 2)
    {
      bool removed = true;
      while (removed)
      {
        removed = false;
        for (std::size_t start = 0; start + chunk <= steps.size();)
        {
          std::vector<Step> shorter(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(start));
          shorter.insert(shorter.end(), steps.begin() + static_cast<std::ptrdiff_t>(start + chunk), steps.end());
          const auto failure = Play(config, seed, shorter, folder);
          if (failure && failure->second.check == check)
          {
            shorter.resize(failure->first + 1);
            steps = shorter;
            last = failure->second;
            removed = true;
          }
          else
            start += chunk;
        }
      }
      if (chunk == 1)
        break;
    }
    return steps;
  }

  void StartApplication()
  {
    ActionTest::EnsureApplication();
    static QTemporaryDir settings;
    QCoreApplication::setOrganizationName("ZeltoTest");
    QCoreApplication::setApplicationName("CrossroadsTest");
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
      QSettings::setPath(format, QSettings::UserScope, settings.filePath("user"));
  }
} // namespace Crossroads

TEST(CrossroadsTest, RandomUserSessionsKeepWhatIsDrawnCountedAndSavedTrue)
{
  Crossroads::StartApplication();
  us::ModuleLoader io(ZELTO_IO_LIBRARY, "ZeltoIO");
  const Crossroads::Config config = Crossroads::Config::FromEnvironment();
  mitk::DialogProvider::SetInstance(&Crossroads::Run::m_Dialogs);
  Zelto::Fiber::ActiveROIsDialogBox::LinesToAutoSetup = &Crossroads::Run::m_Presets;
  std::vector<std::string> errors;
  const mitk::LogSink previousSink = mitk::SetLogSink([&errors](const mitk::LogMessage &message) {
    if (message.level >= mitk::LogLevel::Error)
      errors.push_back(message.text);
  });
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());

  std::string off;
  for (const std::string &name : config.off)
    off += (off.empty() ? "" : ",") + name;
  std::cout << "seeds " << config.firstSeed << " to " << config.firstSeed + config.seeds - 1 << ", " << config.steps
            << " steps each; left out: " << (off.empty() ? "none" : off) << std::endl;

  for (unsigned int seed = config.firstSeed; seed < config.firstSeed + config.seeds; ++seed)
  {
    const std::vector<Crossroads::Step> steps = Crossroads::Generate(seed, config.steps, config);
    const auto failure = Crossroads::Play(config, seed, steps, folder);
    if (!failure)
      continue;
    std::vector<Crossroads::Step> failing(steps.begin(),
                                          steps.begin() + static_cast<std::ptrdiff_t>(failure->first + 1));
    Crossroads::Failure last = failure->second;
    failing = Crossroads::Shrink(config, seed, failing, failure->second.check, folder, last);
    std::ostringstream report;
    report << "seed " << seed << " fails the check \"" << last.check << "\" after " << failing.size()
           << " steps (ZELTO_CROSSROADS_FIRST_SEED=" << seed << " ZELTO_CROSSROADS_SEEDS=1 ZELTO_CROSSROADS_STEPS="
           << config.steps << "):\n";
    for (std::size_t i = 0; i < failing.size(); ++i)
      report << "  " << i + 1 << ". " << Crossroads::NameOf(failing[i].act) << " {" << failing[i].r[0] << ", "
             << failing[i].r[1] << ", " << failing[i].r[2] << ", " << failing[i].r[3] << "}\n";
    report << "  -> " << last.what;
    ADD_FAILURE() << report.str();
  }
  EXPECT_TRUE(errors.empty()) << errors.front();

  mitk::SetLogSink(previousSink);
  Zelto::Fiber::ActiveROIsDialogBox::LinesToAutoSetup = nullptr;
  mitk::DialogProvider::SetInstance(nullptr);
}
