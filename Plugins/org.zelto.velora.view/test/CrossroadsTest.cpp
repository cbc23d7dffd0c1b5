// Where the roads cross: seeded random sequences of what a user does in the workbench (load
// tractograms and anatomies, choose the reference anatomy, create, drag and delete selection
// objects, make masks from them, open surfaces, make surfaces of masks, create, edit, duplicate and
// delete tract groups, tick, untick and rename nodes in the data manager, the 2D button, the length
// window and thinning, shuffle, mirror, colour, cut, toggle peaks, save a scene and open it, close
// "Fiber Analysis" and open it again, with context-menu entries picked while it is closed, and
// track from regions in "RTT", opened and closed too), with the whole state checked after every
// step against a filtering computed here from scratch: the regions' own equations, lengths summed
// from the points, the length window and thinning read from the form.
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
// - no message box came up (but the one that tells the user an entry needs the closed view, when
//   such an entry was picked; it then changed nothing);
// - no command property is left set on any node;
// - with the view open: exactly one node carries "Anat", the anatomy the form shows, and every
//   active-ROI node bears its region's name;
// - "RTT" tracks every selected region into an output of its own, drawn in 2D as "2D" says;
// and a scene saved and opened again in a new workbench holds the same nodes, regions and groups,
// which select the same streamlines before the length window and thinning; the view opened again
// over the session is in the state of a new workbench that opened the session's scene.
// Regions that are masks or surfaces select what the program's own test says (no equation here);
// what such a group draws is checked to be what it counts and saves.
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
#include "DataNodeAndPropertiesTableModel.h"
#include "ImageActions.h"
#include "InteractorEmitter.h"
#include "NuroRTTView.h"
#include "PropertyTriggerActions.h"
#include "QmitkDataManagerView.h"
#include "QmitkDataStorageComboBox.h"
#include "QmitkWorkbenchWindow.h"
#include "mitkWorkbenchContext.h"

#include <ActiveROIsDialogBox.h>
#include <DataManager.h>
#include <FiberPredicates.h>
#include <Filtering.h>
#include <Mappers2DSettingsWidget.h>
#include <Saver.h>
#include <SurfaceConversions.h>
#include <ZeltoViewRenderers.h>

#include <mitkBoundingObject.h>
#include <mitkCuboid.h>
#include <mitkDialogProvider.h>
#include <mitkEllipsoid.h>
#include <mitkFiberBundle.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkImage.h>
#include <mitkLog.h>
#include <mitkPeakImage.h>
#include <mitkStandaloneDataStorage.h>
#include <mitkSurface.h>
#include <usModuleLoader.h>

#include <itkImage.h>

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSphereSource.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QComboBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QItemSelectionModel>
#include <QSpinBox>
#include <QTableView>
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
  // "reopen-view", "close-view", "anatomy", "rename", "mask", "surface", "peaks", "rtt"; the
  // checks "unique-uuids", "check-2d", "check-save-visible", "check-stats-hidden",
  // "check-rebuild-message", "scene-visibility", "check-fresh".
  const char *const DefaultOff = "";

  // An environment variable's value, or the fallback when it is unset; a variable set to an empty
  // string gives the empty string, not the fallback.
  std::string Env(const char *name, const std::string &fallback)
  {
    const char *value = std::getenv(name);
    return value ? std::string(value) : fallback;
  }

  // Defaults match the fallbacks FromEnvironment passes, so an empty environment gives 8 seeds
  // from seed 1, 50 steps each, nothing left out and no per-step printing.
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
      // A value that is not a number makes std::stoul throw here, before any run starts.
      c.seeds = static_cast<unsigned int>(std::stoul(Env("ZELTO_CROSSROADS_SEEDS", "8")));
      c.firstSeed = static_cast<unsigned int>(std::stoul(Env("ZELTO_CROSSROADS_FIRST_SEED", "1")));
      c.steps = static_cast<unsigned int>(std::stoul(Env("ZELTO_CROSSROADS_STEPS", "50")));
      c.verbose = Env("ZELTO_CROSSROADS_VERBOSE", "0") == "1";
      // The list is split at commas; empty items and "none" are skipped, so "none" leaves the set
      // empty and everything on, and "drag,rtt" leaves those two switches out.
      std::stringstream list(Env("ZELTO_CROSSROADS_OFF", DefaultOff));
      for (std::string item; std::getline(list, item, ',');)
        if (!item.empty() && item != "none")
          c.off.insert(item);
      return c;
    }
    // A switch is on unless the off list names it; the names are matched exactly.
    bool On(const std::string &name) const { return off.count(name) == 0; }
  };

  // --- Steps

  enum class Act
  {
    // Each value is one thing a user does in the workbench; Do carries it out and NameOf gives its
    // line in a failure report.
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
    CloseView,
    OpenView,
    LoadAnatomy,
    ChooseAnatomy,
    Rename,
    MakeMask,
    LoadSurface,
    SurfaceFromMask,
    LoadPeaks,
    TogglePeaks,
    OpenRTT,
    CloseRTT,
    SelectInRTT,
  };

  struct ActInfo
  {
    // Several acts share one switch name, so leaving out "create-region" drops both cuboids and
    // ellipsoids, and "rtt" drops opening, closing and selecting in "RTT".
    Act act;
    const char *name;   // its switch
    // Weights are relative: they sum to 105 with every switch on, so a drag (weight 10) is drawn
    // for about one step in ten.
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
      {Act::CloseView, "close-view", 2},
      {Act::OpenView, "close-view", 2},
      {Act::LoadAnatomy, "anatomy", 2},
      {Act::ChooseAnatomy, "anatomy", 2},
      {Act::Rename, "rename", 2},
      {Act::MakeMask, "mask", 1},
      {Act::LoadSurface, "surface", 1},
      {Act::SurfaceFromMask, "surface", 1},
      {Act::LoadPeaks, "peaks", 1},
      {Act::TogglePeaks, "peaks", 1},
      {Act::OpenRTT, "rtt", 1},
      {Act::CloseRTT, "rtt", 1},
      {Act::SelectInRTT, "rtt", 2},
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
      {Act::CloseView, "close \"Fiber Analysis\""},
      {Act::OpenView, "open \"Fiber Analysis\""},
      {Act::LoadAnatomy, "load an anatomy"},
      {Act::ChooseAnatomy, "choose the reference anatomy"},
      {Act::Rename, "rename a node"},
      {Act::MakeMask, "make a mask of a selection object"},
      {Act::LoadSurface, "open a surface"},
      {Act::SurfaceFromMask, "make a surface of a mask"},
      {Act::LoadPeaks, "load a peak image"},
      {Act::TogglePeaks, "toggle the peak image"},
      {Act::OpenRTT, "open \"RTT\""},
      {Act::CloseRTT, "close \"RTT\""},
      {Act::SelectInRTT, "select regions in \"RTT\""},
    };
    // at() throws for an act missing from the map; every Act value has an entry.
    return names.at(act);
  }

  // One step: what, and the random numbers that choose its targets when it runs (so that a step
  // stays meaningful whatever steps before it were deleted).
  struct Step
  {
    Act act;
    // Four raw numbers per step; each act reads only the ones it needs, some of them through a
    // generator of its own seeded from one number.
    std::array<std::uint32_t, 4> r;
  };

  // The same seed and config always give the same steps; the two fixed first steps are outside the
  // pool, so they come even when "load" or "create-region" is left out, and a count below two
  // still gives both.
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
    // The act is drawn first, then its four numbers, all from the one engine, so leaving a switch
    // out changes every later step of that seed.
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
    // Every message box's text, in the order the boxes came up; Check and PickEntry read and clear
    // it.
    QStringList texts;
    QAbstractButton *Exec(QMessageBox &box) override
    {
      texts << box.text();
      // Answers with the box's OK button, as if the user pressed it, without showing the box.
      return box.button(QMessageBox::Ok);
    }
    QColor GetColor(const QColor &, QWidget *, const QString &, QColorDialog::ColorDialogOptions) override
    {
      // An invalid colour, which the colour actions take as a cancelled dialog.
      return QColor();
    }
  };

  // --- The independent filtering

  struct Streamlines
  {
    // Each streamline's points, in the order of its line cell.
    std::vector<std::vector<std::array<double, 3>>> points;
    // Each streamline's length: the sum of the distances between its consecutive points.
    std::vector<double> lengths;
    // point id of the bundle's poly data -> streamline id
    std::vector<long long> streamlineOfPoint;
    // Whether a streamline draws no segment; such streamlines are left out of what the check
    // expects to be drawn.
    std::vector<bool> singlePoint;
  };

  // Walks the poly data's line cells in order, so streamline i is cell i; for the points (0,0,0),
  // (3,4,0), (3,4,12) the length is 5 + 12 = 17, and a point in no cell keeps -1 in
  // streamlineOfPoint.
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

    // Maps a point into the object's unit frame: with centre (2,0,0) and half-sizes (1,2,3), the
    // point (3,2,3) becomes (1,1,1), inside the cuboid at a corner but outside the ellipsoid.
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
        // The parameter of the segment's point closest to the centre, clamped to the segment; for
        // u = (-2,0,0) and v = (2,0,0), t = 8 / 16 = 0.5, the point (0,0,0), inside. A segment of
        // length zero tests its one point.
        double t = dd > 0.0 ? -(u[0] * d[0] + u[1] * d[1] + u[2] * d[2]) / dd : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        const std::array<double, 3> c{u[0] + t * d[0], u[1] + t * d[1], u[2] + t * d[2]};
        return c[0] * c[0] + c[1] * c[1] + c[2] * c[2] <= 1.0;
      }
      // Clips the segment's parameter range against each of the three slabs -1..1; it meets the
      // cuboid when some range is left. For u = (-3,0,0) and v = (3,0,0), x gives 1/3 to 2/3, and
      // the other axes do not narrow it.
      double t0 = 0.0, t1 = 1.0;
      for (int i = 0; i < 3; ++i)
      {
        if (d[i] == 0.0)
        {
          // A segment parallel to a slab is either within it all along or outside it all along.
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

  // Only cuboids and ellipsoids have an equation here; other bounding objects, masks and surfaces
  // give nullopt.
  std::optional<Solid> SolidOf(const mitk::DataNode *node)
  {
    const auto *object = node ? dynamic_cast<const mitk::BoundingObject *>(node->GetData()) : nullptr;
    if (!object)
      return std::nullopt;
    Solid solid;
    solid.ellipsoid = dynamic_cast<const mitk::Ellipsoid *>(object) != nullptr;
    if (!solid.ellipsoid && !dynamic_cast<const mitk::Cuboid *>(object))
      return std::nullopt;
    // The geometry's origin is taken as the centre and its spacing as the half-sizes, the same way
    // Place sets them.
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
    // Modes 0 to 2 choose any part, either end and both ends; any other value, 3 included, chooses
    // the streamlines that cross without an end inside.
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

  // A streamline touches the region when a point lies inside or a segment between consecutive
  // points meets it; one entering and leaving with both ends outside goes into anyPart and noEnd
  // only.
  Selections Select(const Streamlines &s, const Solid &solid)
  {
    Selections result;
    for (std::size_t i = 0; i < s.points.size(); ++i)
    {
      const auto &line = s.points[i];
      // A streamline without points is never selected, in any mode.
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
  // Ids in ascending order between braces: {1 2 3}, or {} for none.
  std::string Text(const Ids &ids)
  {
    std::string text = "{";
    for (long long id : ids)
      text += (text.size() > 1 ? " " : "") + std::to_string(id);
    return text + "}";
  }

  bool Visible(const mitk::DataNode *node)
  {
    // A node without a "visible" property counts as shown.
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
    // The count line must match exactly, using the view's own number formatting, or the rest of
    // the block is not read.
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
      // For the lengths {2, 4, 6, 8}: mean 5, median (4 + 6) / 2 = 5, and deviation sqrt(20 / 4) ≈
      // 2.236, divided by the count, not the count less one.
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
      // A blank value is accepted only when the tractogram has at most one streamline; otherwise
      // leaving a number out is a mismatch.
      if (value.find_first_not_of(' ') == std::string::npos)
      {
        if (total > 1)
          return "leave out the " + numbers[i].first;
        continue;
      }
      // A value further than 0.051 from the number computed here is a mismatch; a value that is
      // not a number makes std::stod throw, which Play reports as an exception.
      if (std::abs(std::stod(value) - numbers[i].second) > 0.051)
        return "read \"" + line + "\" where the filtering gives " + std::to_string(numbers[i].second);
    }
    return {};
  }

  // --- The workbench with the view open

  struct Session
  {
    // Declared before the window, so the storage exists when the window is built from it.
    mitk::StandaloneDataStorage::Pointer storage = mitk::StandaloneDataStorage::New();
    std::unique_ptr<QmitkWorkbenchWindow> window = std::make_unique<QmitkWorkbenchWindow>(storage);
    std::unique_ptr<QWidget> form;
    std::unique_ptr<NuroAnalysisView> view;
    std::unique_ptr<QWidget> rttForm;
    std::unique_ptr<NuroRTTView> rtt;

    Session() { Open(); }
    // The views are destroyed before the window, and the workbench context's storage is cleared
    // last, so the next Session starts without this one's storage.
    ~Session()
    {
      CloseRTT();
      Close();
      window.reset();
      mitk::WorkbenchContext::GetInstance()->SetDataStorage(nullptr);
    }
    void Open()
    {
      // A view needs both: the view object and the widget its controls are built into; Close
      // destroys the view before its form.
      view = std::make_unique<NuroAnalysisView>();
      form = std::make_unique<QWidget>();
      view->CreateQtPartControl(form.get());
    }
    void Close()
    {
      view.reset();
      form.reset();
    }
    void OpenRTT()
    {
      rtt = std::make_unique<NuroRTTView>();
      rttForm = std::make_unique<QWidget>();
      rtt->CreateQtPartControl(rttForm.get());
    }
    void CloseRTT()
    {
      rtt.reset();
      rttForm.reset();
    }
    // Form, Manager and Filtering dereference the view, so they may only be called while IsOpen is
    // true.
    bool IsOpen() const { return view != nullptr; }
    QmitkDataManagerView &DataManager() const { return *window->GetDataManager(); }
    const Ui::NuroAnalysisViewControls &Form() const { return view->GetControls(); }
    Zelto::Fiber::FibersManager &Manager() const { return view->GetFibersManager(); }
    Zelto::Fiber::Filtering &Filtering() const { return Manager().GetFiltering(); }
  };

  // A failure: which check, and what it found.
  struct Failure
  {
    // The check's key; Shrink keeps a shorter sequence only when it fails the same key.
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
      // Seeds the bundles' own randomness, so a replay of the same seed and steps draws the same
      // numbers.
      mitk::FiberBundle::SetRandomSeed(seed);
      m_Session = std::make_unique<Session>();
      SeedFiltering();
      // the reference anatomy: a cube of 20 mm around the origin
      ActionTest::AddNode(m_Session->storage, "anatomy", Anatomy(0.0, 100));
    }

    // An anatomy of the same size, its grid shifted by `shift` mm.
    static mitk::Image::Pointer Anatomy(double shift, short value)
    {
      using ImageType = itk::Image<short, 3>;
      auto image = ImageType::New();
      image->SetRegions(ImageType::SizeType{{20, 20, 20}});
      ImageType::PointType origin;
      // With the default spacing of 1 mm the voxel centres run from -9.5 to 9.5, a cube of 20 mm;
      // a shift of 0.5 moves the origin to -9.0.
      origin.Fill(-9.5 + shift);
      image->SetOrigin(origin);
      image->Allocate();
      image->FillBuffer(value);
      auto anatomy = mitk::Image::New();
      anatomy->InitializeByItkImage(image);
      return anatomy;
    }

    ~Run()
    {
      // The session goes before its scene files are removed.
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
          // Do can fail on its own (a command that made the wrong nodes), and then the event
          // loop's turn and the full check are skipped.
          failure = Do(steps[i]);
          // a step ends with the event loop's turn, as every step of a user does
          if (!failure)
            QCoreApplication::processEvents();
          if (!failure)
            failure = Check();
        }
        catch (const std::exception &e)
        {
          // An exception anywhere in a step counts as a failure of that step under the key
          // "exception".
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

    void SeedFiltering()
    {
      // Each reseed gets its own seed, seed × 7919 plus a counter; for seed 2 on the third reseed,
      // 2 × 7919 + 2 = 15840. A closed view has no filtering, and the counter does not advance
      // then.
      if (S().IsOpen())
        S().Filtering().SeedRandomEngine(m_Seed * 7919u + m_Reseeds++);
    }

    // Nodes of the storage in the order GetAll gives them; several checks and Pick depend on that
    // order.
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
        // Helper objects, such as the outputs of "RTT", hold fiber bundles too but are not
        // tractograms of the session.
        bool helper = false;
        node->GetBoolProperty("helper object", helper);
        return !helper && dynamic_cast<const mitk::FilteredFiberBundle *>(node->GetData()) != nullptr;
      });
    }
    std::vector<mitk::DataNode *> Regions()
    {
      return All([](const mitk::DataNode *node) { return SolidOf(node).has_value(); });
    }
    // Every region a tract group can use: selection objects, masks, surfaces.
    std::vector<mitk::DataNode *> AllRegions()
    {
      return All([](const mitk::DataNode *node) {
        const mitk::BaseData *data = node->GetData();
        if (dynamic_cast<const mitk::BoundingObject *>(data) || dynamic_cast<const mitk::Surface *>(data))
          return true;
        bool binary = false;
        // A mask is an image whose node has "binary" set and true; other images are not regions.
        return dynamic_cast<const mitk::Image *>(data) && node->GetBoolProperty("binary", binary) && binary;
      });
    }
    std::vector<mitk::DataNode *> Masks()
    {
      return All([](const mitk::DataNode *node) {
        bool binary = false;
        return dynamic_cast<const mitk::Image *>(node->GetData()) && node->GetBoolProperty("binary", binary) &&
               binary;
      });
    }
    std::vector<mitk::DataNode *> Anatomies()
    {
      return All([](const mitk::DataNode *node) {
        bool binary = false;
        const auto *image = dynamic_cast<const mitk::Image *>(node->GetData());
        // Dimension 3 leaves out the 4D peak image, and a binary image is a mask, not an anatomy.
        return image && image->GetDimension() == 3 && !(node->GetBoolProperty("binary", binary) && binary);
      });
    }
    mitk::DataNode *PeaksImage()
    {
      const auto found = All([](const mitk::DataNode *node) {
        const auto *image = dynamic_cast<const mitk::Image *>(node->GetData());
        return image && image->GetDimension() == 4;
      });
      // The first 4D image in storage order; LoadPeaks adds at most one.
      return found.empty() ? nullptr : found.front();
    }
    // The category node of that name; null when there is none.
    mitk::DataNode *Category(const std::string &name)
    {
      const auto found = All([&name](const mitk::DataNode *node) {
        std::string category;
        return node->GetStringProperty("CategoryGroup", category) && category == name;
      });
      return found.empty() ? nullptr : found.front();
    }
    // The node whose "UUID" the value names; null when none does.
    mitk::DataNode *Identified(const std::string &identifier)
    {
      const auto found = All([&identifier](const mitk::DataNode *node) {
        std::string id;
        // An empty identifier can match a node whose "UUID" is set to an empty string; callers
        // test for an empty link before calling.
        return node->GetStringProperty("UUID", id) && id == identifier;
      });
      return found.empty() ? nullptr : found.front();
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
      // The first source only; tract groups and active-ROI nodes are expected to have a single
      // parent.
      return sources->empty() ? nullptr : sources->front().GetPointer();
    }
    std::vector<mitk::DataNode *> Children(const mitk::DataNode *node)
    {
      std::vector<mitk::DataNode *> found;
      // Direct derivations only, so a tractogram's children are its groups and a group's children
      // its active-ROI nodes.
      const auto derived = Storage()->GetDerivations(node, nullptr, true);
      for (const auto &child : *derived)
        found.push_back(child);
      return found;
    }
    // Shown with every parent.
    bool Shown(const mitk::DataNode *node)
    {
      // Walks up through first parents; one hidden ancestor hides the node.
      for (; node; node = Parent(node))
        if (!Visible(node))
          return false;
      return true;
    }
    template <class T>
    static T *Pick(const std::vector<T *> &from, std::uint32_t r)
    {
      // For three nodes and r = 7 the node at index 1; an empty list gives null, and each act then
      // does nothing.
      return from.empty() ? nullptr : from[r % from.size()];
    }
    static double Uniform(std::uint32_t r, double low, double high)
    {
      // r modulo the prime 1000003, scaled into [low, high): r = 250000 in [-8, 8] gives about
      // -4.0.
      return low + (high - low) * (static_cast<double>(r % 1000003u) / 1000003.0);
    }

    // --- The data manager's roads

    void Tick(mitk::DataNode *node, bool shown)
    {
      // Through the data manager's check box, as a user ticks it; a node with no item there is
      // left as it is.
      QTreeWidgetItem *item = S().DataManager().GetItem(node);
      if (item)
        item->setCheckState(0, shown ? Qt::Checked : Qt::Unchecked);
    }
    void Remove(mitk::DataNode *node)
    {
      S().DataManager().SetSelectedNodes({node});
      S().DataManager().RemoveSelectedNodes();
      // The selection is cleared so that the next step starts with nothing selected.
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
      std::vector<mitk::DataNode *> regions;
      // Only regions with "SelectionROI" on are offered, so the presets cover exactly what the
      // dialog can show.
      for (mitk::DataNode *region : AllRegions())
        if (region->IsOn("SelectionROI", nullptr, false))
          regions.push_back(region);
      for (mitk::DataNode *region : regions)
      {
        Zelto::Fiber::TractGroup::Line line;
        line.active = engine() % 3 == 0;
        const std::uint32_t mode = engine() % 10;
        // Draws 0 to 5 and 6 give mode 0 and draws 7, 8 and 9 give modes 1, 2 and 3: mode 0 seven
        // times in ten, the others once each.
        line.mode = static_cast<Zelto::Fiber::SelectionMode>(mode < 6 ? 0 : mode - 6);
        line.isNot = engine() % 6 == 0;
        m_Presets[region] = line;
      }
      const bool any = std::any_of(m_Presets.begin(), m_Presets.end(), [](const auto &p) { return p.second.active; });
      // At least one line is made active unless an empty edit is allowed and a coin says so, or no
      // region is offered.
      if (!any && !(allowEmpty && engine() % 2 == 0) && !regions.empty())
        m_Presets[regions[engine() % regions.size()]].active = true;
    }

    // The group's active-ROI nodes are the active lines chosen in the dialog, one per region.
    std::optional<Failure> LinesAsChosen(mitk::DataNode *group, const char *how)
    {
      // Multisets of "uuid mode m [NOT]" compare the chosen and made lines regardless of the order
      // of either.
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

    // Picks an entry that "Fiber Analysis" carries out: with the view open it runs; with the view
    // closed the user is told to open it, and nothing changes.
    std::optional<Failure> PickEntry(const std::string &entry, const std::function<void()> &pick)
    {
      if (S().IsOpen())
      {
        pick();
        return std::nullopt;
      }
      // The whole session described before, so anything the refused entry changed shows up as a
      // difference.
      const std::vector<std::string> before = Describe();
      pick();
      const QString told = m_Dialogs.texts.join(QStringLiteral(" | "));
      if (m_Dialogs.texts.size() != 1 ||
          !m_Dialogs.texts.front().contains(QStringLiteral("needs the \"Fiber Analysis\" view")))
        return Failure{"closed-view", "\"" + entry + "\" picked with the view closed " +
                                        (told.isEmpty() ? std::string("said nothing") : "said: " + told.toStdString())};
      // Cleared here, so Check does not take the expected box for an unexpected one.
      m_Dialogs.texts.clear();
      if (Describe() != before)
        return Failure{"closed-view", "\"" + entry + "\" picked with the view closed changed the session"};
      return std::nullopt;
    }

    mitk::FilteredFiberBundle::Pointer NewBundle(std::uint32_t r)
    {
      std::mt19937 engine(r);
      std::uniform_real_distribution<double> unit(-1.0, 1.0);
      // 20 to 49 streamlines of 3 to 24 points each, starting within [-8, 8] mm on each axis.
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
          // Steps of 0.6 to 1.8 mm along a direction that wanders a little at each point.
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
      // The centre lies in [-8, 8] on each axis and only its components follow r[from]; the
      // half-sizes, 1 to 6 mm, come from r[1] alone, so a drag moves a region without resizing it.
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
        // Steps q[0] by a linear congruential rule, giving three new positions from one random
        // number.
        q[0] = q[0] * 1664525u + 1013904223u;
        Place(region, q, 0);
        // Each position is announced as the region's interactor does while the button is held,
        // then the release; a region without this emitter moves silently.
        if (emitter)
          emit emitter->HasBeenChanged(object);
      }
      if (emitter)
        emit emitter->Unselected(object);
    }

    std::optional<Failure> Do(const Step &step)
    {
      const auto &r = step.r;
      // Whether the view was open when the step began; the acts that open or close it go by this
      // value.
      const bool open = S().IsOpen();
      switch (step.act)
      {
        case Act::Load:
        {
          if (Tractograms().size() >= 4)
            return std::nullopt;
          // m_Loaded never decreases, so names stay distinct after tractograms are deleted.
          const std::string name = "T" + std::to_string(++m_Loaded);
          ActionTest::AddNode(Storage(), name, NewBundle(r[0]));
          return std::nullopt;
        }
        case Act::CreateCuboid:
        case Act::CreateEllipsoid:
        {
          mitk::DataNode *rois = Category("ROIs");
          // At most five regions; without the ROIs category there is nowhere to file one.
          if (Regions().size() >= 5 || !rois)
            return std::nullopt;
          const auto before = Regions();
          const bool cuboid = step.act == Act::CreateCuboid;
          if (auto failure = PickEntry(cuboid ? "Create selection cuboid" : "Create selection ellipsoid", [&] {
                if (cuboid)
                  RunAction<CreateCubeSOAction>({rois});
                else
                  RunAction<CreateSphereSOAction>({rois});
              }))
            return failure;
          if (!open)
            return std::nullopt;
          const auto after = Regions();
          if (after.size() != before.size() + 1)
            return Failure{"create-region", "the create command made " +
                                               std::to_string(int(after.size()) - int(before.size())) + " regions"};
          // The new region is taken to be the last one in storage order, and a drag places it at
          // its random spot.
          Drag(after.back(), r);
          return std::nullopt;
        }
        case Act::DragRegion:
          if (mitk::DataNode *region = Pick(Regions(), r[3]))
            Drag(region, r);
          return std::nullopt;
        case Act::DeleteRegion:
          if (mitk::DataNode *region = Pick(AllRegions(), r[0]))
            Remove(region);
          return std::nullopt;
        case Act::CreateGroup:
          if (mitk::DataNode *tractogram = Pick(Tractograms(), r[0]); tractogram && !AllRegions().empty())
          {
            Choose(r[1], false);
            const auto before = Children(tractogram);
            if (auto failure =
                  PickEntry("Create new tract group...", [&] { RunAction<CreateTractGroupAction>({tractogram}); }))
              return failure;
            if (!open)
              return std::nullopt;
            const auto after = Children(tractogram);
            if (m_Presets.empty())
              return std::nullopt; // no region offered yet: the user was told
            if (after.size() != before.size() + 1 || GroupName(after.back()) != "TractGroup")
              return Failure{"command", "creating a tract group on \"" + tractogram->GetName() + "\" added " +
                                          std::to_string(int(after.size()) - int(before.size())) + " nodes"};
            return LinesAsChosen(after.back(), "created");
          }
          return std::nullopt;
        case Act::EditGroup:
          // The Pointer keeps the group alive when the edit removes it from the storage, so Exists
          // and GetName below stay valid.
          if (mitk::DataNode::Pointer group = Pick(Groups(), r[0]); group && !AllRegions().empty())
          {
            Choose(r[1], m_Config.On("empty-group"));
            const bool anyChosen = std::any_of(m_Presets.begin(), m_Presets.end(),
                                               [](const auto &preset) { return preset.second.active; });
            if (auto failure = PickEntry("Edit active ROIs", [&] { RunAction<EditActiveROIsAction>({group}); }))
              return failure;
            if (!open || m_Presets.empty())
              return std::nullopt;
            // a group left without a region leaves the storage
            if (Storage()->Exists(group) != anyChosen)
              return Failure{"command", "editing \"" + group->GetName() + "\" with " + (anyChosen ? "" : "no ") +
                                          "region chosen " + (anyChosen ? "removed" : "kept") + " it"};
            if (!anyChosen)
              return std::nullopt;
            return LinesAsChosen(group.GetPointer(), "edited");
          }
          return std::nullopt;
        case Act::DuplicateGroup:
          if (mitk::DataNode::Pointer group = Pick(Groups(), r[0]))
          {
            mitk::DataNode::Pointer tractogram = Parent(group);
            const auto before = Children(tractogram);
            if (auto failure = PickEntry("Duplicate Tracts Group", [&] { RunAction<DuplicateTractGroupAction>({group}); }))
              return failure;
            if (!open)
              return std::nullopt;
            const auto after = Children(tractogram);
            // The copy must be the one new child, named "Dup " and the group's name, hidden, with
            // as many active-ROI nodes as the group.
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
          // The last tractogram is never deleted.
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
          if (mitk::DataNode *node = Pick(AllRegions(), r[0]))
            Tick(node, !Visible(node));
          return std::nullopt;
        case Act::TickCategory:
          // "ROIs" one time in three, "Tracts" otherwise.
          if (mitk::DataNode *node = Category(r[1] % 3 == 0 ? "ROIs" : "Tracts"))
            Tick(node, !Visible(node));
          return std::nullopt;
        case Act::Press2D:
          if (open)
            S().Form().mappers2DSettings->GetForm().btn2D->click();
          return std::nullopt;
        case Act::MinLength:
          if (open)
          {
            QSpinBox *spin = S().Form().spnMinFiberLength;
            // A minimum from 0 to the lower of 30 and the spin box's maximum.
            spin->setValue(static_cast<int>(r[0] % static_cast<std::uint32_t>(std::min(spin->maximum(), 30) + 1)));
          }
          return std::nullopt;
        case Act::MaxLength:
          if (open)
          {
            QSpinBox *spin = S().Form().spnMaxFiberLength;
            const int top = spin->maximum();
            // Half the time the maximum itself, otherwise any value from 0 to it.
            spin->setValue(r[0] % 2 == 0 ? top : static_cast<int>(r[1] % static_cast<std::uint32_t>(top + 1)));
          }
          return std::nullopt;
        case Act::Thinning:
          if (open)
            S().Form().cboSkipPercentage->setCurrentIndex(
              static_cast<int>(r[0] % static_cast<std::uint32_t>(S().Form().cboSkipPercentage->count())));
          return std::nullopt;
        case Act::ShowAll:
          if (open)
            S().Form().chkShowAll->click();
          return std::nullopt;
        case Act::Shuffle:
          if (mitk::DataNode *node = Pick(Tractograms(), r[0]))
            return PickEntry("Shuffle streamlines", [&] { RunAction<ShuffleTractsAction>({node}); });
          return std::nullopt;
        case Act::Mirror:
          if (mitk::DataNode *node = Pick(Tractograms(), r[0]))
            return PickEntry("Mirror", [&] {
              switch (r[1] % 3)
              {
                case 0: RunAction<FlipFibersSagittalAction>({node}); break;
                case 1: RunAction<FlipFibersCoronalAction>({node}); break;
                default: RunAction<FlipFibersAxialAction>({node}); break;
              }
            });
          return std::nullopt;
        case Act::Colour:
          if (mitk::DataNode *node = Pick(Tractograms(), r[0]))
            return PickEntry("Coloring", [&] {
              switch (r[1] % 3)
              {
                case 0: RunAction<ColorEndPointsAction>({node}); break;
                case 1: RunAction<ColorLocalAction>({node}); break;
                default: RunAction<ColorShuffleAction>({node}); break;
              }
            });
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
          // The cut acts only on cuboids, and is skipped once five tractograms exist.
          if (!target || !region || Tractograms().size() >= 5)
            return std::nullopt;
          return PickEntry("Cut", [&] {
            if (r[2] % 2 == 0)
              RunAction<CutFibersInsideAction>({region, target});
            else
              RunAction<CutFibersOutsideAction>({region, target});
          });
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
          if (open)
            S().Close();
          S().Open();
          SeedFiltering();
          // Replaces the session with a new workbench that opened the saved scene, and the run
          // goes on there.
          return SameAsAFreshWorkbench();
        case Act::CloseView:
          if (open)
            S().Close();
          return std::nullopt;
        case Act::OpenView:
          if (open)
            return std::nullopt;
          S().Open();
          SeedFiltering();
          return SameAsAFreshWorkbench();
        case Act::LoadAnatomy:
        {
          const auto anatomies = Anatomies();
          if (anatomies.size() >= 3)
            return std::nullopt;
          // A shift of 0.5 to 2.0 mm, and a fill value that differs from the anatomies already
          // loaded.
          const double shift = 0.5 * static_cast<double>(1 + r[0] % 4);
          ActionTest::AddNode(Storage(), "anatomy " + std::to_string(anatomies.size() + 1),
                              Anatomy(shift, static_cast<short>(100 + anatomies.size())));
          return std::nullopt;
        }
        case Act::ChooseAnatomy:
          if (open)
          {
            QmitkDataStorageComboBox *box = S().Form().cboAnatImage;
            if (box->count() > 0)
              box->setCurrentIndex(static_cast<int>(r[0] % static_cast<std::uint32_t>(box->count())));
          }
          return std::nullopt;
        case Act::Rename:
        {
          std::vector<mitk::DataNode *> named = AllRegions();
          for (mitk::DataNode *node : Tractograms())
            named.push_back(node);
          for (mitk::DataNode *node : Groups())
            named.push_back(node);
          mitk::DataNode *node = Pick(named, r[0]);
          QTreeWidgetItem *item = node ? S().DataManager().GetItem(node) : nullptr;
          if (!item)
            return std::nullopt;
          // the data manager's name field, edited
          std::string name = node->GetName();
          // A name over 24 characters is cut to 12; any other gets "'" or " b" added, so "T1"
          // becomes "T1'" or "T1 b" and the name always changes.
          name = name.size() > 24 ? name.substr(0, 12) : name + (r[1] % 2 ? "'" : " b");
          item->setText(0, QString::fromStdString(name));
          if (node->GetName() != name)
            return Failure{"rename", "the data manager did not rename \"" + node->GetName() + "\""};
          return std::nullopt;
        }
        case Act::MakeMask:
          if (mitk::DataNode *region = Pick(Regions(), r[0]); region && Masks().size() < 3)
            RunAction<SOToImageAction>({region});
          return std::nullopt;
        case Act::LoadSurface:
        {
          // Surfaces that are not selection objects, at most three of them.
          if (All([](const mitk::DataNode *node) {
                return dynamic_cast<const mitk::Surface *>(node->GetData()) &&
                       !dynamic_cast<const mitk::BoundingObject *>(node->GetData());
              }).size() >= 3)
            return std::nullopt;
          auto sphere = vtkSmartPointer<vtkSphereSource>::New();
          sphere->SetCenter(Uniform(r[0], -6, 6), Uniform(r[1], -6, 6), Uniform(r[2], -6, 6));
          sphere->SetRadius(Uniform(r[3], 2.0, 5.0));
          sphere->SetThetaResolution(12);
          sphere->SetPhiResolution(12);
          sphere->Update();
          auto surface = mitk::Surface::New();
          surface->SetVtkPolyData(sphere->GetOutput());
          ActionTest::AddNode(Storage(), "surface " + std::to_string(++m_Surfaces), surface);
          return std::nullopt;
        }
        case Act::SurfaceFromMask:
        {
          mitk::DataNode *mask = Pick(Masks(), r[0]);
          const auto anatomies = Anatomies();
          if (!mask || anatomies.empty())
            return std::nullopt;
          // Anatomies returns only nodes holding an mitk::Image; the first in storage order is the
          // reference the surface is made on.
          const auto *reference = static_cast<const mitk::Image *>(anatomies.front()->GetData());
          mitk::Surface::Pointer surface =
            Zelto::Surface::ImageToSurface(reference, static_cast<const mitk::Image *>(mask->GetData()));
          // A mask that gives no surface points is skipped, not counted as a failure.
          if (!surface || !surface->GetVtkPolyData() || surface->GetVtkPolyData()->GetNumberOfPoints() == 0)
            return std::nullopt;
          // as a segmentation tool files it: under its mask
          ActionTest::AddNode(Storage(), mask->GetName() + " surface", surface, mask);
          return std::nullopt;
        }
        case Act::LoadPeaks:
        {
          if (PeaksImage())
            return std::nullopt;
          using PeaksType = itk::Image<float, 4>;
          auto peaks = PeaksType::New();
          peaks->SetRegions(PeaksType::SizeType{{20, 20, 20, 3}});
          PeaksType::PointType origin;
          origin.Fill(-9.5);
          // Only the three spatial axes share the anatomy's origin; the fourth axis holds the peak
          // components.
          origin[3] = 0.0;
          peaks->SetOrigin(origin);
          peaks->Allocate();
          peaks->FillBuffer(0.0f);
          // every voxel's one peak along x
          for (unsigned int z = 0; z < 20; ++z)
            for (unsigned int y = 0; y < 20; ++y)
              for (unsigned int x = 0; x < 20; ++x)
                peaks->SetPixel({{x, y, z, 0}}, 1.0f);
          // as File > Open reads a 4D float NIfTI of three volumes: a peak image
          auto image = mitk::PeakImage::New();
          image->InitializeByItkImage(peaks.GetPointer());
          ActionTest::AddNode(Storage(), "peaks", image);
          return std::nullopt;
        }
        case Act::TogglePeaks:
          if (mitk::DataNode *peaks = PeaksImage())
            return PickEntry("Toggle peaks image", [&] { RunAction<TogglePeaksStatusAction>({peaks}); });
          return std::nullopt;
        case Act::OpenRTT:
          // Opened only when it is not already open, so repeated opens keep one "RTT".
          if (!S().rtt)
          {
            S().OpenRTT();
            // few seeds: the steps stay quick
            S().rtt->GetControls().spnSeedsPerAxis->setValue(2);
          }
          return std::nullopt;
        case Act::CloseRTT:
          S().CloseRTT();
          return std::nullopt;
        case Act::SelectInRTT:
          if (S().rtt)
          {
            QTableView *table = S().rtt->GetControls().tvBinaryMasks;
            // Nothing to select while the table is disabled or empty.
            if (!table->isEnabled() || table->model()->rowCount() == 0)
              return std::nullopt;
            std::mt19937 engine(r[0]);
            QItemSelection chosen;
            for (int row = 0; row < table->model()->rowCount(); ++row)
              if (engine() % 2 == 0)
                chosen.select(table->model()->index(row, 0), table->model()->index(row, 0));
            // Each row is chosen with probability one half; ClearAndSelect with no row chosen
            // clears the selection.
            table->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
          }
          return std::nullopt;
      }
      return std::nullopt;
    }

    // --- The checks

    // What a tractogram's groups select, before the length window and thinning; nullopt when no
    // shown group has a shown line. Checks that each active-ROI node links to a region. `unknown`
    // is set when a shown line's region is a mask or a surface, which no equation here selects for.
    std::optional<Ids> GroupSelection(mitk::DataNode *tractogram, const Streamlines &s, std::string &problem,
                                      bool *unknown = nullptr)
    {
      std::optional<Ids> selected;
      // A region's four selections are computed once per call, however many lines use it.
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
          mitk::DataNode *region = uuid.empty() ? nullptr : Identified(uuid);
          // The link is checked before the ticks, so a hidden active-ROI node with a missing
          // region still fails.
          if (!region)
          {
            problem =
                "active-ROI node \"" + active->GetName() + "\" of \"" + group->GetName() + "\" links to no region";
            return std::nullopt;
          }
          if (!Visible(active) || !Visible(group))
            continue;
          const std::optional<Solid> solid = SolidOf(region);
          if (!solid)
          {
            if (unknown)
              *unknown = true;
            continue;
          }
          if (!cache.count(region))
            cache[region] = Select(s, *solid);
          int mode = 0;
          active->GetIntProperty("SegmentSelection", mode);
          bool isNot = false;
          active->GetBoolProperty("NOT", isNot);
          const Ids &chosen = cache[region].Of(mode);
          any = true;
          // NOT lines add to what is taken out; other lines narrow what is kept. Line A any-part
          // {1 2 3} with line B NOT either-end {3} gives {1 2}; a second group selecting {5} makes
          // the union {1 2 5}.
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
        // A group of NOT lines alone starts from every streamline.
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
      // Records are only checked with the view open: a closed view has no fibers manager or
      // filtering.
      if (S().IsOpen())
        if (auto failure = CheckRecords())
          return failure;
      // After the view opened, the message about tract groups that could not be rebuilt is
      // tolerated only when "check-rebuild-message" is switched off.
      if ((m_LastAct == Act::ReopenView || m_LastAct == Act::OpenView) && !m_Config.On("check-rebuild-message"))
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
          // Nodes without a UUID, or with an empty one, are not compared.
          if (!node->GetStringProperty("UUID", uuid) || uuid.empty())
            continue;
          if (seen.count(uuid))
            return Failure{"unique-uuids", "\"" + node->GetName() + "\" and \"" + seen[uuid] + "\" share a UUID"};
          seen[uuid] = node->GetName();
        }
      }
      if (auto failure = CheckCommandsIdle())
        return failure;
      if (auto failure = CheckTracking())
        return failure;
      // Everything below reads the view's form and records.
      if (!S().IsOpen())
        return std::nullopt;
      if (auto failure = CheckReferenceAndNames())
        return failure;
      // the reference anatomy is the one the user chose last, however the view or the session
      // came back (the same node, or in a new workbench the node of that name)
      {
        const mitk::DataNode::Pointer shown = S().Form().cboAnatImage->GetSelectedNode();
        if (m_LastAct != Act::ChooseAnatomy && !m_ReferenceName.empty())
        {
          // m_Reference may outlive its removal from the storage or belong to a replaced
          // workbench; then the name is compared instead of the node.
          const bool kept = m_Reference && Storage()->Exists(m_Reference)
                              ? shown == m_Reference
                              : shown && shown->GetName() == m_ReferenceName;
          if (!kept)
            return Failure{"reference", "the reference anatomy is \"" + (shown ? shown->GetName() : std::string("-")) +
                                          "\" where the user chose \"" + m_ReferenceName + "\""};
        }
        // Whatever is shown now, including a new choice after ChooseAnatomy, becomes the reference
        // later steps must keep.
        m_Reference = shown;
        m_ReferenceName = shown ? shown->GetName() : std::string();
      }

      const auto &form = S().Form();
      const double minLength = form.spnMinFiberLength->value();
      const double maxLength = form.spnMaxFiberLength->value();
      const bool all = form.chkShowAll->isChecked();
      // The thinning read from the combo box's text: "25" gives 0.25; the cap is the spin box's
      // value in thousands.
      const float fraction = form.cboSkipPercentage->currentText().toFloat() / 100.0f;
      const unsigned int cap = static_cast<unsigned int>(form.spnSkipUpTo->value()) * 1000u;
      const bool pressed2D = form.mappers2DSettings->GetForm().btn2D->isChecked();

      // the statistics text, block by block
      std::multimap<std::string, std::vector<std::string>> blocks;
      {
        // The text is split at its dashed separator lines; a block's first line is the
        // tractogram's name, and a multimap keeps blocks of tractograms that share a name.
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
      // The view describes the selected tractograms, or every tractogram when none is selected.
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
        // Without thinning the subset is the length window itself; otherwise k = min(n × fraction,
        // cap) consecutive ids, wrapping past the end. For n = 10 and 0.3, k = 3, and start 8
        // gives {8 9 0}, then cut down by the window.
        if (all || (fraction == 1.0f && cap >= n))
          subsetOk = subset == window;
        else
        {
          const long long k = std::min<long long>(static_cast<long long>(static_cast<float>(n) * fraction), cap);
          // max(n, 1) lets n = 0 run one start; k is 0 then, so the run is empty and the subset
          // must be empty too.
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

        // A hidden tractogram's subset is still checked; what it draws and counts is not.
        if (!Shown(tractogram))
          continue;
        std::string problem;
        bool unknown = false;
        const std::optional<Ids> selected = GroupSelection(tractogram, s, problem, &unknown);
        if (!problem.empty())
          return Failure{"links", problem};
        const auto &visibleSet = bundle->GetVisibleFibers();
        const Ids visible(visibleSet.begin(), visibleSet.end());
        // a group on a mask or a surface selects what the program's test says: within the subset
        Ids expected = selected ? Intersect(subset, *selected) : subset;
        // A group on a mask or a surface: what it counts must lie within the subset, and then
        // serves as what is expected, so drawing, saving and statistics are checked against it.
        if (unknown)
        {
          if (Minus(visible, subset).size() != 0)
            return Failure{"visible", "\"" + name + "\" counts " + Text(visible) + " as visible, outside its subset " +
                                          Text(subset) + Tree(tractogram)};
          expected = visible;
        }

        // what it draws: the streamlines of the segments of its index buffer
        const auto *entry = S().Manager().GetFiberNodes().Find(tractogram);
        if (!entry)
          return Failure{"records", "\"" + name + "\" is not in the fibers manager's map"};
        Ids drawn;
        const auto &indices = entry->mapperData.indices;
        // Each index of the mapper's buffer is a point id, mapped back to its streamline; an id
        // outside the poly data fails.
        for (std::size_t i = 0; i < indices.size(); ++i)
        {
          if (indices[i] >= s.streamlineOfPoint.size())
            return Failure{"drawn", "\"" + name + "\" draws point " + std::to_string(indices[i]) + " of " +
                                      std::to_string(s.streamlineOfPoint.size())};
          drawn.insert(s.streamlineOfPoint[indices[i]]);
        }
        // Single-point streamlines are expected among the visible ones but not among the drawn.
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
        // Several blocks may bear the name; the first that matches is taken, and otherwise the
        // last block's problem is reported.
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
        // A matched block is erased so it cannot serve another tractogram of the same name, and
        // what is left afterwards is checked below.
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
        // A block of a tractogram ticked under an unticked parent is accepted.
        if (underHidden)
          continue;
        // A block that names no hidden tractogram fails; one of a hidden tractogram fails only
        // when "check-stats-hidden" is on.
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
      // The data of every node of the storage, which the filtering's lines and results must refer
      // to.
      for (mitk::DataNode *node : All([](const mitk::DataNode *) { return true; }))
        regionData.insert(node->GetData());
      const auto keys = S().Manager().GetFiberNodes().Keys();
      for (const mitk::DataNode *key : keys)
        if (!filed.count(key))
          return Failure{"records", "the fibers manager's map holds a node that is no tractogram of the storage"};
      // Every key is a tractogram, and as many keys as tractograms means each tractogram is filed
      // once.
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
          // A tract group must be filed under the tractogram it derives from in the storage.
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
      // The 2D settings and the saver must both work on the map of the view that is open now, not
      // one of a closed view.
      if (std::find(maps.begin(), maps.end(), &S().Manager().GetFiberNodes()) == maps.end())
        return Failure{"records", "the 2D settings do not know the view's map"};
      if (Zelto::Fiber::Saver::Instance().fiberNodes != &S().Manager().GetFiberNodes())
        return Failure{"records", "the saver does not save from the view's map"};
      return std::nullopt;
    }

    // No command property is left set, on any node: each is a one-shot request, idle once
    // carried out (or refused). A tractogram keeps its colouring in "ColorType" and "color".
    std::optional<Failure> CheckCommandsIdle()
    {
      struct Idle
      {
        const char *key;
        std::function<bool(const mitk::DataNode *)> idle;
      };
      const auto boolIdle = [](const char *key) {
        return [key](const mitk::DataNode *node) {
          bool value = false;
          // A bool command is idle when the property is missing or false.
          return !node->GetBoolProperty(key, value) || !value;
        };
      };
      const auto stringIdle = [](const char *key) {
        return [key](const mitk::DataNode *node) {
          std::string value;
          return !node->GetStringProperty(key, value) || value.empty();
        };
      };
      const auto intIdle = [](const char *key, int idle) {
        return [key, idle](const mitk::DataNode *node) {
          // Starting from the idle value, a missing property counts as idle too.
          int value = idle;
          return !node->GetIntProperty(key, value) || value == idle;
        };
      };
      const std::vector<Idle> commands = {
        {"CreateNewTractGroup", boolIdle("CreateNewTractGroup")},
        {"EditActiveROIs", boolIdle("EditActiveROIs")},
        {"Duplicate", boolIdle("Duplicate")},
        {"ShuffleFibers", boolIdle("ShuffleFibers")},
        {"TogglePeaks", boolIdle("TogglePeaks")},
        {"CutWithMeSenpai!", boolIdle("CutWithMeSenpai!")},
        {"MirrorFibers", intIdle("MirrorFibers", -1)},
        {"Save", stringIdle("Save")},
        {"Cut", stringIdle("Cut")},
        {"Create", stringIdle("Create")},
      };
      const std::vector<Idle> categoryCommands = {
        {"ShuffleColor", intIdle("ShuffleColor", 0)},
        {"ColorType", intIdle("ColorType", -1)},
        {"color", [](const mitk::DataNode *node) {
           float rgb[3] = {-1.f, -1.f, -1.f};
           // A node without a colour, or whose red is -1, holds no colour request.
           return !node->GetColor(rgb) || rgb[0] == -1.f;
         }},
      };
      for (mitk::DataNode *node : All([](const mitk::DataNode *) { return true; }))
      {
        std::string category;
        const bool isCategory = node->GetStringProperty("CategoryGroup", category);
        // The category-only list is a null pointer for other nodes, so only categories are checked
        // for colour requests.
        for (const auto &list : {&commands, isCategory ? &categoryCommands : nullptr})
          if (list)
            for (const Idle &command : *list)
              if (!command.idle(node))
                return Failure{"commands", "\"" + node->GetName() + "\" is left with its command \"" + command.key +
                                             "\" set"};
      }
      return std::nullopt;
    }

    // With the view open: one node carries "Anat", the anatomy the form shows, and every
    // active-ROI node bears its region's name.
    std::optional<Failure> CheckReferenceAndNames()
    {
      const mitk::DataNode::Pointer shown = S().Form().cboAnatImage->GetSelectedNode();
      const auto marked = All([](const mitk::DataNode *node) { return node->IsOn("Anat", nullptr, false); });
      // Exactly one node carries "Anat" and it is the shown one; with nothing shown, no node may
      // carry it.
      const bool right = shown ? (marked.size() == 1 && marked.front() == shown.GetPointer()) : marked.empty();
      if (!right)
      {
        std::string names;
        for (const mitk::DataNode *node : marked)
          names += " \"" + node->GetName() + "\"";
        return Failure{"reference", "the form shows \"" + (shown ? shown->GetName() : std::string("-")) +
                                      "\" where \"Anat\" marks" + (names.empty() ? std::string(" none") : names)};
      }
      for (mitk::DataNode *active : ActiveROIs())
      {
        std::string link;
        active->GetStringProperty("ROI_UUID", link);
        const mitk::DataNode *region = link.empty() ? nullptr : Identified(link);
        // A link to a missing region is reported by the filtering check, not here.
        if (region && region->GetName() != active->GetName())
          return Failure{"names", "the active-ROI node \"" + active->GetName() + "\" does not bear its region's name \"" +
                                    region->GetName() + "\""};
      }
      return std::nullopt;
    }

    // "RTT": every region selected is in the storage; once it is ready, each has its output, a
    // helper node in the storage, drawn in 2D exactly when "2D" is pressed (with "Fiber Analysis"
    // open); the peak image it tracks from is one shown as peaks.
    std::optional<Failure> CheckTracking()
    {
      if (!S().rtt)
        return std::nullopt;
      const NuroRTTView &rtt = *S().rtt;
      const mitk::DataNode *peaks = rtt.GetPeaksNode();
      // The peak image "RTT" uses must still be in the storage and pass the maxima predicate.
      if (peaks && (!Storage()->Exists(peaks) || !Zelto::Fiber::GetMaximaPredicate(false)->CheckNode(peaks)))
        return Failure{"rtt", "\"RTT\" tracks from a peak image that is gone or shown plainly"};
      const mitk::DataNode::Pointer mask = rtt.GetControls().cboTrackingMaskImage->GetSelectedNode();
      // Outputs are only expected once a peak image and a mask image are both chosen; before that,
      // only the selected regions' presence is checked.
      const bool ready = peaks && mask && dynamic_cast<const mitk::Image *>(mask->GetData());
      // With "Fiber Analysis" closed there is no "2D" button, and the 2D check is skipped.
      const bool pressed2D = S().IsOpen() && S().Form().mappers2DSettings->GetForm().btn2D->isChecked();
      for (const mitk::DataNode *region : rtt.GetSelectedROIs())
      {
        if (!Storage()->Exists(region))
          return Failure{"rtt", "\"RTT\" keeps a region that is gone"};
        if (!ready)
          continue;
        const NuroRTTView::RTTData *data = rtt.GetRTTData(region);
        if (!data || !data->outputNode || !Storage()->Exists(data->outputNode))
          return Failure{"rtt", "\"RTT\" has no output for \"" + region->GetName() + "\""};
        if (!data->outputNode->IsOn("helper object", nullptr, false))
          return Failure{"rtt", "the output of \"" + region->GetName() + "\" is no helper node"};
        if (S().IsOpen() && m_Config.On("check-2d"))
          for (mitk::BaseRenderer *renderer : Zelto::View::Get2DRenderers())
            if (data->outputNode->IsVisible(renderer) != pressed2D)
              return Failure{"rtt", "the output of \"" + region->GetName() + "\" is " + (pressed2D ? "not " : "") +
                                      "drawn in a 2D window with \"2D\" " + (pressed2D ? "pressed" : "released")};
      }
      return std::nullopt;
    }

    // What the view makes of the session: the reference anatomy, each tractogram's visible
    // streamlines, each tract group's record. Sorted, so that the order nodes came in does not count.
    std::vector<std::string> ViewState()
    {
      std::vector<std::string> lines;
      const mitk::DataNode::Pointer shown = S().Form().cboAnatImage->GetSelectedNode();
      lines.push_back("reference " + (shown ? shown->GetName() : std::string("-")));
      auto &filtering = S().Filtering();
      for (mitk::DataNode *tractogram : Tractograms())
      {
        const auto &visible = ActionTest::BundleOf(tractogram)->GetVisibleFibers();
        // A tractogram's tick and the ids it counts as visible.
        lines.push_back(tractogram->GetName() + (Visible(tractogram) ? " shown" : " hidden") + " shows " +
                        Text(Ids(visible.begin(), visible.end())));
        for (mitk::DataNode *group : Children(tractogram))
        {
          if (GroupName(group) != "TractGroup")
            continue;
          std::string line = tractogram->GetName() + "/" + group->GetName() + (Visible(group) ? " shown" : " hidden");
          if (!filtering.HasTractGroup(tractogram, group))
          {
            lines.push_back(line + " without record");
            continue;
          }
          std::multiset<std::string> records;
          // A multiset of the lines' records, so two workbenches that list them in different
          // orders still compare equal.
          for (const auto &[region, record] : filtering.GetTractGroup(tractogram, group).lines)
            records.insert(std::string(record.active ? "active" : "inactive") + " mode " +
                           std::to_string(record.mode) + (record.isNot ? " NOT" : "") + " node " +
                           (record.node ? record.node->GetName() : std::string("-")));
          for (const std::string &record : records)
            line += " [" + record + "]";
          lines.push_back(line);
        }
      }
      // Sorted, so nodes that came in a different order still compare line for line.
      std::sort(lines.begin(), lines.end());
      return lines;
    }

    // The view opened again over the session is in the state of a new workbench that opened the
    // session's scene (with the view open before); the run goes on in that workbench.
    std::optional<Failure> SameAsAFreshWorkbench()
    {
      if (!m_Config.On("check-fresh"))
        return std::nullopt;
      // the view opened again is right in itself first
      if (auto failure = Check())
        return failure;
      const QString file =
        m_Folder.filePath(QStringLiteral("crossroads-%1-%2-fresh.zscene").arg(m_Seed).arg(m_Files.size()));
      m_Files << file;
      if (!S().window->SaveScene(file))
        return Failure{"fresh", "the scene was not saved"};
      // The reopened view's state is taken before the session is replaced.
      const std::vector<std::string> reopened = ViewState();
      m_Session.reset();
      // The new Session opens the view in its constructor, before the scene is opened.
      m_Session = std::make_unique<Session>();
      SeedFiltering();
      // OpenFiles is expected to report one file opened.
      if (S().window->OpenFiles({file}) != 1)
        return Failure{"fresh", "the scene did not open in a new workbench"};
      const std::vector<std::string> fresh = ViewState();
      if (fresh == reopened)
        return std::nullopt;
      std::ostringstream difference;
      // After sorting, lines are compared by position; a side with fewer lines shows "(none)".
      for (std::size_t i = 0; i < std::max(fresh.size(), reopened.size()); ++i)
      {
        const std::string x = i < reopened.size() ? reopened[i] : std::string("(none)");
        const std::string y = i < fresh.size() ? fresh[i] : std::string("(none)");
        if (x != y)
          difference << "\n    reopened: " << x << "\n    fresh:    " << y;
      }
      return Failure{"fresh", "the view opened again differs from a new workbench that opened the session:" +
                                difference.str()};
    }

    // --- Scenes

    // One line per node in storage order, and each tractogram's selection before the length
    // window and thinning.
    std::vector<std::string> Describe()
    {
      std::vector<std::string> lines;
      // the views' helper nodes are no part of the session
      for (mitk::DataNode *node : All([](const mitk::DataNode *n) { return !n->IsOn("helper object", nullptr, false); }))
      {
        std::ostringstream line;
        const mitk::DataNode *parent = Parent(node);
        line << node->GetName() << " under " << (parent ? parent->GetName() : std::string("-"));
        // a peak image opened from a scene is shown as peaks, hidden, whatever it showed
        const bool peaks = node == PeaksImage();
        // Visibility is listed unless "scene-visibility" is off, never for the peak image, and
        // always for tract groups and active-ROI nodes.
        if ((m_Config.On("scene-visibility") && !peaks) || GroupName(node) == "TractGroup" ||
            GroupName(node) == "ActiveROI")
          line << (Visible(node) ? " shown" : " hidden");
        const std::string kind = GroupName(node);
        if (!kind.empty())
          line << " " << kind;
        int mode = -1;
        if (node->GetIntProperty("SegmentSelection", mode))
          line << " mode " << mode;
        bool isNot = false;
        // NOT appears only when set and true; a false NOT and a missing one describe alike.
        if (node->GetBoolProperty("NOT", isNot))
          line << (isNot ? " NOT" : "");
        if (const auto solid = SolidOf(node))
        {
          // Six significant digits, so values read back from a scene compare with the saved ones.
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
          // A tractogram's selection before the length window and thinning, "all" without a group,
          // and a broken link's text appended.
          line << " selects " << (selected ? Text(*selected) : std::string("all")) << problem;
        }
        lines.push_back(line.str());
      }
      return lines;
    }

    std::optional<Failure> SceneRoundTrip(bool intoSession)
    {
      // The seed and the number of files so far make every scene file of a run a new name.
      const QString file = m_Folder.filePath(QStringLiteral("crossroads-%1-%2.zscene").arg(m_Seed).arg(m_Files.size()));
      m_Files << file;
      const std::vector<std::string> before = Describe();
      if (!S().window->SaveScene(file))
        return Failure{"scene", "the scene was not saved"};
      if (!intoSession)
      {
        // the new workbench as this one is: the view open or closed
        const bool open = S().IsOpen();
        m_Session.reset();
        m_Session = std::make_unique<Session>();
        // The new workbench opens the view in its constructor, so it is closed again to match the
        // saved session.
        if (!open)
          S().Close();
        SeedFiltering();
      }
      if (S().window->OpenFiles({file}) != 1)
        return Failure{"scene", "the scene did not open"};
      // A scene opened into the session adds to it, so there is no before and after to compare;
      // the step's Check covers the result.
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
    // The folder belongs to the test and outlives every run.
    QTemporaryDir &m_Folder;
    QStringList m_Files;
    std::unique_ptr<Session> m_Session;
    // Advances at each reseed of the filtering, so views opened one after another draw different
    // numbers.
    unsigned int m_Reseeds = 0;
    int m_Loaded = 0;
    int m_Surfaces = 0;
    // The reference anatomy the user chose (kept across views closed, scenes and workbenches).
    mitk::DataNode::Pointer m_Reference;
    std::string m_ReferenceName;
    // Read by Check to tolerate what only follows opening the view or choosing an anatomy.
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
    // Texts left by an earlier run must not fail this one.
    Run::m_Dialogs.texts.clear();
    Run run(config, seed, folder);
    return run.Play(steps);
  }

  // The shortest sequence found that still fails the same check: chunks of steps deleted, from
  // large to single steps, while the failure stays.
  std::vector<Step> Shrink(const Config &config, unsigned int seed, std::vector<Step> steps, const std::string &check,
                           QTemporaryDir &folder, Failure &last)
  {
    // Chunks halve from half the length down to one: 10 steps try chunks of 5, 2 and 1, each
    // replayed in a new workbench.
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
          // Only a failure of the same check counts; a different one leaves the chunk in place.
          if (failure && failure->second.check == check)
          {
            // Steps after the one that failed are dropped, and the chunk is tried again at the
            // same start, which now holds the next steps.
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
    // Settings go to a temporary folder for the whole process, so the runs neither read nor write
    // the user's own settings.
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
  // Loads the module of file readers and writers, which saving and opening scenes use.
  us::ModuleLoader io(ZELTO_IO_LIBRARY, "ZeltoIO");
  const Crossroads::Config config = Crossroads::Config::FromEnvironment();
  mitk::DialogProvider::SetInstance(&Crossroads::Run::m_Dialogs);
  Zelto::Fiber::ActiveROIsDialogBox::LinesToAutoSetup = &Crossroads::Run::m_Presets;
  std::vector<std::string> errors;
  // Every log message of error level or above, during any seed, makes the test fail at the end.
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
    // The steps up to and including the one that failed.
    std::vector<Crossroads::Step> failing(steps.begin(),
                                          steps.begin() + static_cast<std::ptrdiff_t>(failure->first + 1));
    Crossroads::Failure last = failure->second;
    failing = Crossroads::Shrink(config, seed, failing, failure->second.check, folder, last);
    std::ostringstream report;
    // The report names the environment that replays just this seed, with its shortest failing
    // steps and their four numbers.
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

  // The previous log sink and the two hooks are put back so later tests run without them.
  mitk::SetLogSink(previousSink);
  Zelto::Fiber::ActiveROIsDialogBox::LinesToAutoSetup = nullptr;
  mitk::DialogProvider::SetInstance(nullptr);
}
