// The first showing of a large product in the dense view beside a later
// frame of the same product, in one run, on the X display the bench runs
// on (xvfb-run gives one, with software OpenGL), for each product P:
//   BM_FirstShowingOfP  the longest turn of the window's thread from the
//       read's outcome to the frame that drew the product (counters: turns
//       taken, ms until the product was drawn, the longest turn before that
//       frame and the frame itself);
//   BM_LaterFrameOfP/whole:{0,1}  a frame of the product once drawn, at the
//       view's home (which sees a corner of the benches' products) and with
//       the whole product in view (counter: MB the shown copy holds, its
//       arrays and lists);
//   BM_WholeFirstFrameOfP  the reference of before: the product joined the
//       view at once and its first frame compiled its display lists whole.
//   BM_ReleaseOfSmallGeometries/whole:0  the longest turn of the window's
//       thread from the next read's beginning, as the view lets the shown
//       product go, to the frame that drew the next product, a square
//       (counters: turns taken, ms until the product was freed, that frame);
//       whole:1 the reference of before: the product freed whole in a turn.
// Mesh: the PLY product of 1024 x 1024 squares (2.1 M triangles); LargeMesh:
// that of 2048 x 2048 squares (8.4 M triangles); TexturedObj: the model of
// 512 x 512 squares with its 2048 x 2048 texture; SmallGeometries: the OSGB
// of 100,000 small geometries, a triangle each in a transform of its own;
// each read once through the reading program, as the window reads them;
// LargePicture: a square drawn with a tile's picture of 4096 x 4096 RGB,
// mipmapped, built as the window builds its texture. Each showing draws a
// fresh copy of the product.
//   BM_FirstShowingPartsOfSmallGeometries/objects:N  the longest part of
//       the first showing of SmallGeometries made N objects at most a part
//       (and 4 MB, as the view's), the part alone, without the event loop
//       (counters: parts, ms of all of them, the median part's ms); N of
//       1073741824 stands for no count.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osg/Texture2D>
#include <osg/observer_ptr>
#include <osgGA/CameraManipulator>
#include <string>
#include <vector>

#include "bench_application.h"
#include "gui/scene_first_draw.h"
#include "gui/scene_read/scene_read.h"
#include "gui/scene_viewer.h"
#include "gui/scene_widget.h"
#include "scene_bench_files.h"

namespace zephal {
namespace {

using Clock = BenchClock;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// The dense view, shown.
struct View {
  View() {
    widget.resize(kWidth, kHeight);
    widget.show();
    for (int turn = 0; turn < 100 && !widget.isValid(); ++turn) {
      QCoreApplication::processEvents();
    }
    SetUpMvsViewer(&viewer, &widget);
    // The dense view draws its root once it showed a read.
    viewer.viewer->setSceneData(viewer.root.get());
    widget.grabFramebuffer();
    // Painted into the window through the event loop, as the window is
    // before it shows a read: the toolkit makes the programs that compose
    // the widget's frame into the window at the first such paint.
    widget.update();
    for (int turn = 0; turn < 10; ++turn) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  }
  CSceneWidget widget;
  SceneViewer viewer;
};

// What the window built of the product at `path`, read once.
osg::ref_ptr<osg::Node> ProductScene(const std::string& path) {
  SceneCheckOptions check;
  check.program = ZEPHAL_SCENE_CHECK;
  const SceneFileRead read =
      ReadSceneFile(QString::fromStdString(path), nullptr, check);
  if (read.scene == nullptr) abort();
  return read.scene;
}

const osg::ref_ptr<osg::Node>& Mesh() {
  static const osg::ref_ptr<osg::Node> mesh =
      ProductScene(ProductOf("ply", 1024));
  return mesh;
}

const osg::ref_ptr<osg::Node>& LargeMesh() {
  static const osg::ref_ptr<osg::Node> mesh =
      ProductScene(ProductOf("ply", 2048));
  return mesh;
}

const osg::ref_ptr<osg::Node>& SmallGeometries() {
  static const osg::ref_ptr<osg::Node> scene = [] {
    const auto& names = kProductsWithInsides;
    const int index =
        static_cast<int>(std::find(std::begin(names), std::end(names),
                                   std::string("geometries-100000.osgb")) -
                         std::begin(names));
    return ProductScene(ProductWithInsides(index));
  }();
  return scene;
}

const osg::ref_ptr<osg::Node>& TexturedObj() {
  static const osg::ref_ptr<osg::Node> model = ProductScene(ModelOf(512));
  return model;
}

// A tile of one picture of the largest the window takes, 4096 x 4096 RGB,
// as the window builds its texture, on a square before the view.
const osg::ref_ptr<osg::Node>& LargePicture() {
  static const osg::ref_ptr<osg::Node> tile = [] {
    osg::ref_ptr<osg::Image> picture = new osg::Image;
    picture->allocateImage(4096, 4096, 1, GL_RGB, GL_UNSIGNED_BYTE);
    unsigned char* byte = picture->data();
    for (unsigned int i = 0; i < picture->getTotalSizeInBytes(); ++i) {
      byte[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
    }
    osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D(picture);
    texture->setResizeNonPowerOfTwoHint(false);
    texture->setInternalFormat(GL_RGB8);
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(osg::createTexturedQuadGeometry(
        osg::Vec3(-4, -4, 0), osg::Vec3(8, 0, 0), osg::Vec3(0, 8, 0)));
    geode->getOrCreateStateSet()->setTextureAttributeAndModes(0, texture);
    return osg::ref_ptr<osg::Node>(geode);
  }();
  return tile;
}

// A deep copy that copies a state, or an attribute of one, once however
// many share it, as the window builds them: a plain deep copy would give
// each part of a large geometry a texture of its own.
class SharingCopy : public osg::CopyOp {
 public:
  SharingCopy() : osg::CopyOp(osg::CopyOp::DEEP_COPY_ALL) {}

  osg::StateSet* operator()(const osg::StateSet* state) const override {
    if (state == nullptr) return nullptr;
    osg::ref_ptr<osg::Object>& copy = copies_[state];
    if (copy == nullptr) copy = osg::CopyOp::operator()(state);
    return static_cast<osg::StateSet*>(copy.get());
  }

  osg::StateAttribute* operator()(
      const osg::StateAttribute* attribute) const override {
    if (attribute == nullptr) return nullptr;
    osg::ref_ptr<osg::Object>& copy = copies_[attribute];
    if (copy == nullptr) copy = osg::CopyOp::operator()(attribute);
    return static_cast<osg::StateAttribute*>(copy.get());
  }

 private:
  mutable std::map<const osg::Object*, osg::ref_ptr<osg::Object>> copies_;
};

osg::ref_ptr<osg::Node> CopyOf(const osg::Node& scene) {
  return static_cast<osg::Node*>(scene.clone(SharingCopy()));
}

// Geometries drawn from display lists, as the window built them before.
class ToDisplayLists : public osg::NodeVisitor {
 public:
  ToDisplayLists() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
  void apply(osg::Drawable& drawable) override {
    drawable.setUseVertexBufferObjects(false);
    drawable.setUseDisplayList(true);
  }
};

// Has the view look at the whole of `product` from the dense view's side:
// every frame then draws all of it, where the view's home, for products
// about the origin, may see a corner of one far from it.
void LookAtWhole(View* view, const osg::Node& product) {
  const osg::BoundingSphere bound = product.getBound();
  osgGA::CameraManipulator* manipulator =
      view->viewer.viewer->getCameraManipulator();
  manipulator->setHomePosition(
      bound.center() - osg::Vec3d(0, 0, 2.5 * bound.radius()), bound.center(),
      osg::Vec3d(0, -1, 0), false);
  view->viewer.viewer->home();
}

// Empties the view and lets OpenGL free what the scene had, once the view
// freed the scenes it let go of.
void Empty(View* view) {
  EmptySceneView(&view->viewer);
  while (ReleasesScenes(view->viewer)) QCoreApplication::processEvents();
  for (int frame = 0; frame < 3; ++frame) view->widget.grabFramebuffer();
}

// Takes `scene`, which the bench joined to the view's root itself, out of
// the view, lets go of it and empties the view.
void TakeOut(View* view, osg::ref_ptr<osg::Node>* scene) {
  view->viewer.root->removeChild(scene->get());
  *scene = nullptr;
  Empty(view);
}

void FirstShowing(benchmark::State& state, const osg::Node& product) {
  if (ApplicationOrSkip(state) == nullptr) return;
  View view;
  double turns = 0;
  double drawn_ms = 0;
  double part_ms = 0;
  double frame_ms = 0;
  for (auto _ : state) {
    SceneFileRead read;
    read.scene = CopyOf(product);
    const Clock::time_point start = Clock::now();
    double longest = 0;
    const auto turn = [&](const auto& work) {
      const Clock::time_point begun = Clock::now();
      work();
      longest = std::max(longest, MsSince(begun));
      ++turns;
    };
    turn([&] { ShowMvsSceneRead(&view.viewer, read, {}); });
    while (DrawsFirstShowing(view.viewer)) {
      turn([] { QCoreApplication::processEvents(); });
    }
    part_ms = std::max(part_ms, longest);
    // The frame that draws it, its pixels read: the whole of its draw.
    const Clock::time_point frame = Clock::now();
    turn([&] { view.widget.grabFramebuffer(); });
    frame_ms += MsSince(frame);
    drawn_ms += MsSince(start);
    state.SetIterationTime(longest / 1000);
    state.PauseTiming();
    // As the window lets the shown product go when the next read begins,
    // not in the next one's showing.
    BeginMvsSceneRead(&view.viewer);
    read.scene = nullptr;
    Empty(&view);
    state.ResumeTiming();
  }
  state.counters["turns"] = turns / state.iterations();
  state.counters["drawn_ms"] = drawn_ms / state.iterations();
  // The longest turn before the frame that draws it, and that frame.
  state.counters["part_ms"] = part_ms;
  state.counters["frame_ms"] = frame_ms / state.iterations();
}

// The memory the process has allocated, in MB: what OpenGL holds of a
// scene lies there too, with software OpenGL.
double AllocatedMb() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1 << 20);
}

// At the view's home, or with the whole product in view (range(0) 1).
void LaterFrame(benchmark::State& state, const osg::Node& product) {
  if (ApplicationOrSkip(state) == nullptr) return;
  View view;
  const double before_mb = AllocatedMb();
  SceneFileRead read;
  read.scene = CopyOf(product);
  ShowMvsSceneRead(&view.viewer, read, {});
  if (state.range(0) == 1) LookAtWhole(&view, product);
  while (DrawsFirstShowing(view.viewer)) QCoreApplication::processEvents();
  view.widget.grabFramebuffer();
  // What the shown copy of the product holds: its arrays and its lists.
  state.counters["shown_mb"] = AllocatedMb() - before_mb;
  for (auto _ : state) {
    const Clock::time_point begun = Clock::now();
    view.widget.grabFramebuffer();
    state.SetIterationTime(MsSince(begun) / 1000);
  }
}

// The next product the view goes to once it let the shown one go: one
// square, whose showing costs next to nothing.
osg::ref_ptr<osg::Node> Square() {
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  geode->addDrawable(osg::createTexturedQuadGeometry(
      osg::Vec3(-1, -1, 0), osg::Vec3(2, 0, 0), osg::Vec3(0, 2, 0)));
  return geode;
}

// The view goes from the shown product to the next, as the window does: the
// next read begins (the view lets the product go), the turns of the window's
// event loop go on until the product is gone, and the next product, read,
// is shown and drawn. Timed: the longest turn of all. With range(0) 1, the
// reference of before: the product freed whole in one turn once the view let
// go of it (the bench holds it until then).
void Release(benchmark::State& state, const osg::Node& product) {
  if (ApplicationOrSkip(state) == nullptr) return;
  View view;
  double turns = 0;
  double gone_ms = 0;
  double frame_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    osg::observer_ptr<osg::Node> shown;
    osg::ref_ptr<osg::Node> held;
    {
      SceneFileRead read;
      read.scene = CopyOf(product);
      shown = read.scene;
      if (state.range(0) == 1) held = read.scene;
      ShowMvsSceneRead(&view.viewer, read, {});
      while (DrawsFirstShowing(view.viewer)) QCoreApplication::processEvents();
      view.widget.grabFramebuffer();
    }
    state.ResumeTiming();
    double longest = 0;
    const auto turn = [&](const auto& work) {
      const Clock::time_point begun = Clock::now();
      work();
      longest = std::max(longest, MsSince(begun));
      ++turns;
    };
    const Clock::time_point start = Clock::now();
    SceneFileRead next;
    turn([&] { BeginMvsSceneRead(&view.viewer); });
    if (held.valid()) {
      // The view lets go of what another holds at once, whole.
      while (ReleasesScenes(view.viewer)) {
        turn([] { QCoreApplication::processEvents(); });
      }
      turn([&] { held = nullptr; });
    }
    while (shown.valid()) turn([] { QCoreApplication::processEvents(); });
    gone_ms += MsSince(start);
    next.scene = Square();
    turn([&] { ShowMvsSceneRead(&view.viewer, next, {}); });
    while (DrawsFirstShowing(view.viewer)) {
      turn([] { QCoreApplication::processEvents(); });
    }
    const Clock::time_point frame = Clock::now();
    turn([&] { view.widget.grabFramebuffer(); });
    frame_ms += MsSince(frame);
    state.SetIterationTime(longest / 1000);
    state.PauseTiming();
    BeginMvsSceneRead(&view.viewer);
    next.scene = nullptr;
    Empty(&view);
    state.ResumeTiming();
  }
  state.counters["turns"] = turns / state.iterations();
  // Until the product was gone, and the frame that drew the next one.
  state.counters["gone_ms"] = gone_ms / state.iterations();
  state.counters["frame_ms"] = frame_ms / state.iterations();
}

// The parts alone, of range(0) objects at most, in the view's context.
void FirstShowingParts(benchmark::State& state, const osg::Node& product) {
  if (ApplicationOrSkip(state) == nullptr) return;
  View view;
  WidgetGraphicsWindow* window = view.viewer.graphicsWindow.get();
  SceneFirstDrawPart part;
  part.objects = static_cast<size_t>(state.range(0));
  double parts = 0;
  double all_ms = 0;
  double median_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    osg::ref_ptr<osg::Node> scene = CopyOf(product);
    state.ResumeTiming();
    if (!window->makeCurrent()) abort();
    window->getState()->setFrameStamp(view.viewer.viewer->getFrameStamp());
    SceneFirstDraw first_draw(scene.get(), part);
    std::vector<double> times;
    double longest = 0;
    const Clock::time_point start = Clock::now();
    for (bool done = false; !done;) {
      const Clock::time_point begun = Clock::now();
      done = first_draw.MakeNextPart(window->getState());
      times.push_back(MsSince(begun));
      longest = std::max(longest, MsSince(begun));
      ++parts;
    }
    all_ms += MsSince(start);
    std::nth_element(times.begin(), times.begin() + times.size() / 2,
                     times.end());
    median_ms += times[times.size() / 2];
    state.SetIterationTime(longest / 1000);
    state.PauseTiming();
    // Shown once, then emptied: OpenGL frees the lists of what went.
    view.viewer.root->addChild(scene.get());
    view.widget.grabFramebuffer();
    TakeOut(&view, &scene);
    state.ResumeTiming();
  }
  state.counters["parts"] = parts / state.iterations();
  state.counters["all_ms"] = all_ms / state.iterations();
  state.counters["median_ms"] = median_ms / state.iterations();
}

void WholeFirstFrame(benchmark::State& state, const osg::Node& product) {
  if (ApplicationOrSkip(state) == nullptr) return;
  View view;
  for (auto _ : state) {
    state.PauseTiming();
    osg::ref_ptr<osg::Node> scene = CopyOf(product);
    ToDisplayLists lists;
    scene->accept(lists);
    state.ResumeTiming();
    const Clock::time_point begun = Clock::now();
    view.viewer.root->addChild(scene.get());
    view.widget.grabFramebuffer();
    state.SetIterationTime(MsSince(begun) / 1000);
    state.PauseTiming();
    TakeOut(&view, &scene);
    state.ResumeTiming();
  }
}

void BM_FirstShowingOfMesh(benchmark::State& state) {
  FirstShowing(state, *Mesh());
}
void BM_LaterFrameOfMesh(benchmark::State& state) {
  LaterFrame(state, *Mesh());
}
void BM_WholeFirstFrameOfMesh(benchmark::State& state) {
  WholeFirstFrame(state, *Mesh());
}
void BM_FirstShowingOfLargeMesh(benchmark::State& state) {
  FirstShowing(state, *LargeMesh());
}
void BM_LaterFrameOfLargeMesh(benchmark::State& state) {
  LaterFrame(state, *LargeMesh());
}
void BM_WholeFirstFrameOfLargeMesh(benchmark::State& state) {
  WholeFirstFrame(state, *LargeMesh());
}
void BM_FirstShowingOfTexturedObj(benchmark::State& state) {
  FirstShowing(state, *TexturedObj());
}
void BM_LaterFrameOfTexturedObj(benchmark::State& state) {
  LaterFrame(state, *TexturedObj());
}
void BM_WholeFirstFrameOfTexturedObj(benchmark::State& state) {
  WholeFirstFrame(state, *TexturedObj());
}
void BM_FirstShowingOfSmallGeometries(benchmark::State& state) {
  FirstShowing(state, *SmallGeometries());
}
void BM_LaterFrameOfSmallGeometries(benchmark::State& state) {
  LaterFrame(state, *SmallGeometries());
}
void BM_WholeFirstFrameOfSmallGeometries(benchmark::State& state) {
  WholeFirstFrame(state, *SmallGeometries());
}
void BM_ReleaseOfSmallGeometries(benchmark::State& state) {
  Release(state, *SmallGeometries());
}
void BM_FirstShowingPartsOfSmallGeometries(benchmark::State& state) {
  FirstShowingParts(state, *SmallGeometries());
}
void BM_FirstShowingOfLargePicture(benchmark::State& state) {
  FirstShowing(state, *LargePicture());
}
void BM_LaterFrameOfLargePicture(benchmark::State& state) {
  LaterFrame(state, *LargePicture());
}
void BM_WholeFirstFrameOfLargePicture(benchmark::State& state) {
  WholeFirstFrame(state, *LargePicture());
}

void Showing(benchmark::internal::Benchmark* benchmark) {
  benchmark->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}
BENCHMARK(BM_FirstShowingOfMesh)->Apply(Showing);
BENCHMARK(BM_LaterFrameOfMesh)
    ->Apply(Showing)
    ->ArgName("whole")
    ->Arg(0)
    ->Arg(1);
BENCHMARK(BM_WholeFirstFrameOfMesh)->Apply(Showing);
BENCHMARK(BM_FirstShowingOfLargeMesh)->Apply(Showing);
BENCHMARK(BM_LaterFrameOfLargeMesh)
    ->Apply(Showing)
    ->ArgName("whole")
    ->Arg(0)
    ->Arg(1);
BENCHMARK(BM_WholeFirstFrameOfLargeMesh)->Apply(Showing);
BENCHMARK(BM_FirstShowingOfTexturedObj)->Apply(Showing);
BENCHMARK(BM_LaterFrameOfTexturedObj)
    ->Apply(Showing)
    ->ArgName("whole")
    ->Arg(0)
    ->Arg(1);
BENCHMARK(BM_WholeFirstFrameOfTexturedObj)->Apply(Showing);
BENCHMARK(BM_FirstShowingOfSmallGeometries)->Apply(Showing);
BENCHMARK(BM_LaterFrameOfSmallGeometries)
    ->Apply(Showing)
    ->ArgName("whole")
    ->Arg(0)
    ->Arg(1);
BENCHMARK(BM_WholeFirstFrameOfSmallGeometries)->Apply(Showing);
BENCHMARK(BM_ReleaseOfSmallGeometries)
    ->Apply(Showing)
    ->ArgName("whole")
    ->Arg(0)
    ->Arg(1);
BENCHMARK(BM_FirstShowingPartsOfSmallGeometries)
    ->Apply(Showing)
    ->ArgName("objects")
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(1 << 30);
BENCHMARK(BM_FirstShowingOfLargePicture)->Apply(Showing);
BENCHMARK(BM_LaterFrameOfLargePicture)
    ->Apply(Showing)
    ->ArgName("whole")
    ->Arg(0)
    ->Arg(1);
BENCHMARK(BM_WholeFirstFrameOfLargePicture)->Apply(Showing);

}  // namespace
}  // namespace zephal
