// The tiles of a paged product arriving in the dense view while the view
// is looked around (a frame after another), beside a later frame of the
// same product, in one run, on the X display the bench runs on (xvfb-run
// gives one, with software OpenGL):
//   BM_PagedTilesArriveMadeAPartPerFrame/<ms>  the longest frame from the
//       read's outcome to the frame that drew every tile, the tiles' GL
//       objects made a part per frame before they join, at least <ms> of
//       each frame (0: the view's own budget);
//   BM_PagedTilesArriveMadeWhenMerged     the reference of before: each
//       tile's GL objects made inside the frame that first draws it.
// Counters: frames until every tile was drawn, ms until then, and the
// median of ten later frames of the same product (later_ms).
// The product: four tiles, each with two 2048 x 2048 JPEG photographs
// inside, as a tile producer writes them; each iteration shows a fresh read
// of it in a fresh view, whose pager reads the tiles anew.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/NodeVisitor>
#include <osg/PagedLOD>
#include <osgDB/WriteFile>
#include <string>
#include <vector>

#include "bench_application.h"
#include "bench_folder.h"
#include "gui/scene_read/scene_read.h"
#include "gui/scene_read/window/sound_products.h"
#include "gui/scene_viewer.h"
#include "gui/scene_widget.h"

namespace zephal {
namespace {

using Clock = BenchClock;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kTiles = 4;
constexpr int kLaterFrames = 10;

// What a PagedLOD draws before its tile joins: one triangle.
osg::ref_ptr<osg::Geode> CoarseTriangle() {
  return Triangle()->getChild(0)->asGeode();
}

// The paged product's root, written once with its tiles.
const std::string& PagedProduct() {
  static const BenchFolder folder("zephal-pager-bench");
  static const std::string root = [] {
    osg::ref_ptr<osg::Group> group = new osg::Group;
    for (int t = 0; t < kTiles; ++t) {
      const std::string tile = "Tile_" + std::to_string(t) + ".osgb";
      if (!WriteTileWithPicturesInside(folder.path() + "/" + tile, 2, 2048,
                                       2048, /*compressed=*/false)) {
        std::abort();
      }
      osg::ref_ptr<osg::PagedLOD> paged = new osg::PagedLOD;
      paged->addChild(CoarseTriangle().get(), 0, 1e7);
      paged->setFileName(1, tile);
      paged->setRange(1, 0, 1e7);
      group->addChild(paged.get());
    }
    const std::string path = folder.path() + "/product.osgb";
    if (!osgDB::writeNodeFile(*group, path)) std::abort();
    return path;
  }();
  return root;
}

// The PagedLODs of a scene.
class PagedUnder : public osg::NodeVisitor {
 public:
  PagedUnder() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
  void apply(osg::PagedLOD& paged) override { found.push_back(&paged); }
  std::vector<osg::PagedLOD*> found;
};

bool EveryTileJoined(const std::vector<osg::PagedLOD*>& tiles) {
  return std::all_of(tiles.begin(), tiles.end(), [](osg::PagedLOD* paged) {
    return paged->getNumChildren() == 2;
  });
}

// `budget_ms` at least of each frame makes the tiles' GL objects (0: the
// view's own); below 0, each tile's are made inside the frame that merges
// it.
void TilesArrive(benchmark::State& state, double budget_ms) {
  if (ApplicationOrSkip(state) == nullptr) return;
  double frames = 0;
  double drawn_ms = 0;
  std::vector<double> later;
  for (auto _ : state) {
    state.PauseTiming();
    CSceneWidget widget;
    widget.resize(kWidth, kHeight);
    widget.show();
    for (int turn = 0; turn < 100 && !widget.isValid(); ++turn) {
      QCoreApplication::processEvents();
    }
    auto viewer = std::make_unique<SceneViewer>();
    SetUpMvsViewer(viewer.get(), &widget);
    if (budget_ms < 0) {
      viewer->viewer->setIncrementalCompileOperation(nullptr);
      viewer->viewer->getDatabasePager()->setIncrementalCompileOperation(
          nullptr);
    } else if (budget_ms > 0) {
      viewer->viewer->getIncrementalCompileOperation()
          ->setMinimumTimeAvailableForGLCompileAndDeletePerFrame(budget_ms /
                                                                 1000);
    }
    const osg::ref_ptr<const osgDB::Options> options =
        BeginMvsSceneRead(viewer.get());
    SceneCheckOptions check;
    check.program = ZEPHAL_SCENE_CHECK;
    const SceneFileRead read = ReadSceneFile(
        QString::fromStdString(PagedProduct()), options.get(), check);
    if (read.scene == nullptr) std::abort();
    PagedUnder paged;
    read.scene->accept(paged);
    if (paged.found.size() != kTiles) std::abort();
    state.ResumeTiming();

    const Clock::time_point start = Clock::now();
    double longest = 0;
    ShowMvsSceneRead(viewer.get(), read, {});
    bool drawn = false;
    while (!drawn) {
      drawn = EveryTileJoined(paged.found);
      const Clock::time_point frame = Clock::now();
      widget.grabFramebuffer();
      longest = std::max(longest, MsSince(frame));
      QCoreApplication::processEvents();
      ++frames;
    }
    drawn_ms += MsSince(start);
    state.SetIterationTime(longest / 1000);

    state.PauseTiming();
    for (int frame = 0; frame < kLaterFrames; ++frame) {
      const Clock::time_point begun = Clock::now();
      widget.grabFramebuffer();
      later.push_back(MsSince(begun));
    }
    viewer.reset();
    state.ResumeTiming();
  }
  std::nth_element(later.begin(), later.begin() + later.size() / 2,
                   later.end());
  state.counters["frames"] = frames / state.iterations();
  state.counters["drawn_ms"] = drawn_ms / state.iterations();
  state.counters["later_ms"] = later[later.size() / 2];
}

void BM_PagedTilesArriveMadeAPartPerFrame(benchmark::State& state) {
  TilesArrive(state, static_cast<double>(state.range(0)));
}
void BM_PagedTilesArriveMadeWhenMerged(benchmark::State& state) {
  TilesArrive(state, -1);
}

void Arriving(benchmark::internal::Benchmark* benchmark) {
  benchmark->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}
BENCHMARK(BM_PagedTilesArriveMadeAPartPerFrame)
    ->Apply(Arriving)
    ->Arg(0)
    ->Arg(2)
    ->Arg(32)
    ->Arg(100);
BENCHMARK(BM_PagedTilesArriveMadeWhenMerged)->Apply(Arriving);

}  // namespace
}  // namespace zephal
