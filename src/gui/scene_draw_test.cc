// Scene files whose geometries draw values they do not hold, which
// OpenSceneGraph's draw and bound read past (a colour bound overall with
// none, runs of 1000000 and -999997 vertices over 3, a first vertex below
// 0): the AT view of a real viewer names each damaged and goes on drawing.

#include <gtest/gtest.h>

#include <QImage>
#include <QOpenGLContext>
#include <QTest>
#include <functional>
#include <osg/Geometry>
#include <osg/PrimitiveRestartIndex>
#include <osgDB/WriteFile>
#include <string>

#include "gui/scene_view_test_fixture.h"
#include "gui/scene_viewer.h"
#include "gui/scene_widget.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// A red triangle before the home camera of the AT view, in a geode, with
// what `spoil` does to it.
osg::ref_ptr<osg::Group> RedTriangle(
    const std::function<void(osg::Geometry*)>& spoil) {
  osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
  corners->push_back({-4, -4, 0});
  corners->push_back({4, -4, 0});
  corners->push_back({0, 4, 0});
  osg::ref_ptr<osg::Geometry> triangle = new osg::Geometry;
  triangle->setVertexArray(corners.get());
  osg::ref_ptr<osg::Vec4Array> red = new osg::Vec4Array;
  red->push_back({1, 0, 0, 1});
  triangle->setColorArray(red.get(), osg::Array::BIND_OVERALL);
  triangle->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3));
  spoil(triangle.get());
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  geode->addDrawable(triangle.get());
  osg::ref_ptr<osg::Group> group = new osg::Group;
  group->addChild(geode.get());
  return group;
}

void SetPrimitives(osg::Geometry* geometry, osg::PrimitiveSet* primitives) {
  geometry->setPrimitiveSet(0, primitives);
}

class SceneDrawTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ASSERT_TRUE(ShowExposed(&widget_, kWidth, kHeight));
    ASSERT_TRUE(SetUpSfmViewer(&viewer_, &widget_, {}));
    ASSERT_FALSE(widget_.grabFramebuffer().isNull())
        << "no OpenGL context: run on a display (xvfb-run)";
  }

  // The centre pixel of the widget's frame, drawn now.
  QRgb Centre() {
    const QImage frame = widget_.grabFramebuffer();
    return frame.pixel(frame.width() / 2, frame.height() / 2);
  }

  // Writes `scene` to the file `name` and shows it: whether it was shown,
  // and that the words are those of a file damaged for `damage` (none when
  // empty).
  bool WriteAndShow(const osg::Node& scene, const std::string& name,
                    const std::string& damage) {
    const std::string path = Path(name);
    EXPECT_TRUE(osgDB::writeNodeFile(scene, path));
    std::string reason;
    const bool shown =
        ShowSfmFile(&viewer_, QString::fromStdString(path), {}, &reason);
    EXPECT_EQ(shown, damage.empty());
    EXPECT_EQ(reason, damage.empty() ? "" : "the file is damaged: " + damage);
    return shown;
  }

  CSceneWidget widget_;
  SceneViewer viewer_;
};

TEST_F(SceneDrawTest, AGeometryThatDrawsWhatItDoesNotHoldIsNamedDamaged) {
  struct Case {
    const char* what;
    std::function<void(osg::Geometry*)> spoil;
    std::string reason;  // empty: drawn
  };
  const Case kCases[] = {
      {"sound", [](osg::Geometry*) {}, ""},
      {"colours overall, none",
       [](osg::Geometry* g) {
         g->setColorArray(new osg::Vec4Array, osg::Array::BIND_OVERALL);
       },
       "a geometry binds colours overall but gives none"},
      {"normals overall, none",
       [](osg::Geometry* g) {
         g->setNormalArray(new osg::Vec3Array, osg::Array::BIND_OVERALL);
       },
       "a geometry binds normals overall but gives none"},
      {"normals per primitive set, none",
       [](osg::Geometry* g) {
         g->setNormalArray(new osg::Vec3Array,
                           osg::Array::BIND_PER_PRIMITIVE_SET);
       },
       "a geometry gives 0 normals for 1 primitive sets"},
      {"secondary colours overall, none",
       [](osg::Geometry* g) {
         g->setSecondaryColorArray(new osg::Vec3Array,
                                   osg::Array::BIND_OVERALL);
       },
       "a geometry binds secondary colours overall but gives none"},
      {"fog coordinates overall, none",
       [](osg::Geometry* g) {
         g->setFogCoordArray(new osg::FloatArray, osg::Array::BIND_OVERALL);
       },
       "a geometry binds fog coordinates overall but gives none"},
      {"runs of 1000000 and -999997 vertices",
       [](osg::Geometry* g) {
         osg::ref_ptr<osg::DrawArrayLengths> runs =
             new osg::DrawArrayLengths(GL_TRIANGLE_STRIP, 0);
         runs->push_back(1000000);
         runs->push_back(-999997);
         SetPrimitives(g, runs.get());
       },
       "a geometry draws a run of -999997 vertices"},
      {"1000003 vertices from vertex -1000000",
       [](osg::Geometry* g) {
         SetPrimitives(g, new osg::DrawArrays(GL_TRIANGLES, -1000000, 1000003));
       },
       "a geometry draws from vertex -1000000"},
  };
  int number = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const bool shown =
        WriteAndShow(*RedTriangle(c.spoil),
                     "sfm" + std::to_string(++number) + ".osgb", c.reason);
    // The frame that would have read past the values, drawn.
    EXPECT_EQ(Centre(), shown ? qRgb(255, 0, 0) : qRgb(51, 51, 51));
  }
}

// A strip of 1000 vertices' two squares, left and right of the home
// camera's centre, that the restart index 0xffff separates; a strip drawn
// through it would cover the centre.
osg::ref_ptr<osg::Group> RestartedStrips(
    const std::function<void(osg::Group*, osg::Geode*)>& restart) {
  osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array(1000);
  const float xs[] = {-4, -1, 1, 4};
  for (int square = 0; square < 2; ++square) {
    for (int side = 0; side < 2; ++side) {
      const float x = xs[2 * square + side];
      (*corners)[4 * square + 2 * side] = {x, -2, 0};
      (*corners)[4 * square + 2 * side + 1] = {x, 2, 0};
    }
  }
  osg::ref_ptr<osg::Geometry> strips = new osg::Geometry;
  strips->setVertexArray(corners.get());
  osg::ref_ptr<osg::Vec4Array> red = new osg::Vec4Array;
  red->push_back({1, 0, 0, 1});
  strips->setColorArray(red.get(), osg::Array::BIND_OVERALL);
  osg::ref_ptr<osg::DrawElementsUShort> numbers =
      new osg::DrawElementsUShort(GL_TRIANGLE_STRIP);
  for (const int number : {0, 1, 2, 3, 0xffff, 4, 5, 6, 7}) {
    numbers->push_back(static_cast<uint16_t>(number));
  }
  strips->addPrimitiveSet(numbers.get());
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  geode->addDrawable(strips.get());
  osg::ref_ptr<osg::Group> group = new osg::Group;
  group->addChild(geode.get());
  restart(group.get(), geode.get());
  return group;
}

// Restart on, with the index `index`, in `state`.
void RestartOn(osg::StateSet* state, unsigned int index) {
  state->setMode(GL_PRIMITIVE_RESTART, osg::StateAttribute::ON);
  state->setAttribute(new osg::PrimitiveRestartIndex(index));
}

TEST_F(SceneDrawTest, StripsARestartIndexSeparatesAreDrawnApart) {
  struct Case {
    const char* what;
    std::function<void(osg::Group*, osg::Geode*)> restart;
    std::string reason;  // empty: drawn
  };
  const Case kCases[] = {
      {"on in the geode's state",
       [](osg::Group*, osg::Geode* geode) {
         RestartOn(geode->getOrCreateStateSet(), 0xffff);
       },
       ""},
      {"on in the group's state",
       [](osg::Group* group, osg::Geode*) {
         RestartOn(group->getOrCreateStateSet(), 0xffff);
       },
       ""},
      {"off", [](osg::Group*, osg::Geode*) {},
       "a geometry draws vertex 65535 of 1000"},
      {"on, another index",
       [](osg::Group*, osg::Geode* geode) {
         RestartOn(geode->getOrCreateStateSet(), 999);
       },
       "a geometry draws vertex 65535 of 1000"},
  };
  int number = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const bool shown =
        WriteAndShow(*RestartedStrips(c.restart),
                     "restart" + std::to_string(++number) + ".osgb", c.reason);
    // Red on either side of the centre, and not between.
    const QImage frame = widget_.grabFramebuffer();
    const int middle = frame.height() / 2;
    int left = 0;
    int right = 0;
    for (int x = 0; x < frame.width(); ++x) {
      if (frame.pixel(x, middle) != qRgb(255, 0, 0)) continue;
      (x < frame.width() / 2 ? left : right) += 1;
    }
    EXPECT_EQ(left > 0 && right > 0, shown);
    EXPECT_EQ(frame.pixel(frame.width() / 2, middle), qRgb(51, 51, 51));
  }
}

}  // namespace
}  // namespace zephal
