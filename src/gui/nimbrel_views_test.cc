// The AT view in the main window: picking a camera fills the side panel and
// outlines it; reloading, clearing and closing forget it. Needs OpenGL (run
// on a display, as under xvfb-run).

#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QOpenGLContext>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <boost/filesystem.hpp>
#include <cmath>
#include <osg/LightSource>
#include <osg/PagedLOD>
#include <osg/PolygonMode>
#include <osgDB/WriteFile>

#include "gui/core/file_problems.h"
#include "gui/core/scene_read_texts.h"
#include "gui/fake_user_dialogs.h"
#include "gui/nimbrel.h"
#include "gui/nimbrel_setup_test_fixture.h"
#include "gui/panel_fields.h"
#include "gui/scene_read/scene_read.h"
#include "gui/scene_read/window/test_scenes.h"
#include "gui/scene_view_test_fixture.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {

// Friend of the window: reaches the views, the model list and the panel.
class NimbrelViewsTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    window_ = std::make_unique<Nimbrel>(TestNimbrelSetup(folder_, &dialogs_));
    window_->resize(1200, 900);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get(), kHangBoundMs));
    window_->ui_.tabWidget_main->setCurrentIndex(3);
    ASSERT_FALSE(View()->grabFramebuffer().isNull())
        << "no OpenGL context: run on a display (xvfb-run), one that does "
           "not reset (-noreset) while programs run side by side";
    ASSERT_TRUE(View()->context() != nullptr && View()->context()->isValid());

    QImage photo(40, 30, QImage::Format_RGB32);
    photo.fill(Qt::red);
    photo_ = Path("DSC 0007.JPG");
    ASSERT_TRUE(photo.save(QString::fromStdString(photo_), "JPG"));
    window_->modelList_ = {ModelWithImages7And9(), ResultModel()};
    window_->sfmPanelUi_.comboBox->addItem("1");
    window_->sfmPanelUi_.comboBox->addItem("2");
    scene_ = WriteScene();
    ASSERT_TRUE(Reload());
    Render();
  }

  // Image 7 by a RADIAL camera, image 9 by a camera of an unknown model.
  ResultModel ModelWithImages7And9() {
    ResultModel model;
    ResultCamera radial;
    radial.camera_id = 1;
    radial.model_id = 3;
    radial.params = {3600, 2000, 1500, 0.01, -0.002};
    ResultCamera unknown;
    unknown.camera_id = 2;
    unknown.params = {1, 2, 3};
    model.cameras = {{1, radial}, {2, unknown}};
    ResultImage seven;
    seven.image_id = 7;
    seven.camera_id = 1;
    seven.name = photo_;
    seven.tvec = {0, 0, 1};
    ResultImage nine;
    nine.image_id = 9;
    nine.camera_id = 2;
    nine.name = Path("missing.jpg");
    model.images = {{7, seven}, {9, nine}};
    return model;
  }

  // Camera geodes of images 7 (on the view axis) and 9 (beside it).
  QString WriteScene() {
    const std::string path = Path("sfm1.osgb");
    EXPECT_TRUE(WriteCameraSquares(path, {{7, 0.0f}, {9, 4.0f}}));
    return QString::fromStdString(path);
  }

  CSceneWidget* View() { return window_->sfmView_; }
  // Reads the scene again, as a click on the AT tab does, and waits until
  // the view shows it.
  bool Reload() {
    window_->LoadSfmScene(&window_->sfmViewer_, scene_, 1);
    return WaitForSceneReads(window_.get()) &&
           window_->sfmViewer_.scene.valid();
  }
  void ClearUI() { window_->ClearUI(); }
  void CloseProject() { window_->CloseProject(); }
  unsigned SceneViewChildren(bool sfm) {
    return (sfm ? window_->sfmViewer_ : window_->mvsViewer_)
        .root->getNumChildren();
  }
  QImage Preview() {
    return Panel().label_picture->pixmap(Qt::ReturnByValue).toImage();
  }
  void Render() { View()->grabFramebuffer(); }
  // Shows a product in the dense view and waits until it is shown.
  bool LoadProduct(const std::string& path) {
    window_->LoadMvsScene(&window_->mvsViewer_, QString::fromStdString(path));
    return WaitForSceneReads(window_.get()) &&
           window_->mvsViewer_.scene.valid();
  }
  // One frame of each view, the camera of each somewhere else on a circle
  // around the model, as the user turns them.
  void TurnTheViews(int frame) {
    const double angle = 0.01 * frame;
    for (SceneViewer* viewer : {&window_->sfmViewer_, &window_->mvsViewer_}) {
      viewer->viewer->getCameraManipulator()->setByInverseMatrix(
          osg::Matrixd::lookAt(
              osg::Vec3d(10 * std::sin(angle), 0, -10 * std::cos(angle)),
              osg::Vec3d(0, 0, 0), osg::Vec3d(0, -1, 0)));
    }
    window_->sfmView_->grabFramebuffer();
    window_->mvsView_->grabFramebuffer();
  }
  int LogLinesBeginningWith(const std::string& start) {
    int count = 0;
    for (int i = 0; i < window_->ui_.listWidget->count(); ++i) {
      count += window_->ui_.listWidget->item(i)->text().toStdString().rfind(
                   start, 0) == 0;
    }
    return count;
  }

  void ClickAt(const osg::Vec3d& world, Qt::MouseButton button) {
    ClickWorldPoint(View(), window_->sfmViewer_, world, button);
  }

  osg::Node* CameraNode(int image_id) {
    osg::Group* group = window_->sfmViewer_.scene->asGroup();
    for (unsigned i = 0; i < group->getNumChildren(); ++i) {
      if (group->getChild(i)->getName() == "image" + std::to_string(image_id)) {
        return group->getChild(i);
      }
    }
    return nullptr;
  }

  // "line", "fill" or "" (never outlined).
  static std::string Outline(osg::Node* node) {
    const osg::StateSet* state = node->getStateSet();
    const auto* mode =
        state == nullptr
            ? nullptr
            : dynamic_cast<const osg::PolygonMode*>(
                  state->getAttribute(osg::StateAttribute::POLYGONMODE));
    if (mode == nullptr) return "";
    return mode->getMode(osg::PolygonMode::FRONT) == osg::PolygonMode::LINE
               ? "line"
               : "fill";
  }

  std::string Field(QLineEdit* field) { return field->text().toStdString(); }
  Ui::QWidget_1& Panel() { return window_->sfmPanelUi_; }
  QWidget* PanelWidget() { return window_->sfmPanel_; }
  std::array<QLineEdit*, 8> Fields() { return window_->PickedCameraFields(); }
  std::vector<ResultModel>& Models() { return window_->modelList_; }
  int PickedImage() { return window_->pickedImage_; }

  FakeUserDialogs dialogs_;
  std::unique_ptr<Nimbrel> window_;
  std::string photo_;
  QString scene_;
};

namespace {

const osg::Vec3d kImage7(0, 0, 0);
const osg::Vec3d kImage9(4, 0, 0);

TEST_F(NimbrelViewsTest, ALeftClickPicksFillsTheFieldsAndOutlines) {
  ClickAt(kImage7, Qt::LeftButton);
  EXPECT_EQ(PickedImage(), 7);
  EXPECT_EQ(Field(Panel().lineEdit_id), "1(7)");
  EXPECT_EQ(Field(Panel().lineEdit_path), photo_);
  EXPECT_EQ(Field(Panel().lineEdit_model), "径向畸变2系数(R2)");
  EXPECT_EQ(Field(Panel().lineEdit_focallength), "3600");
  EXPECT_EQ(Field(Panel().lineEdit_principlepoints), "2000 1500");
  EXPECT_EQ(Field(Panel().lineEdit_distortion), "0.01 -0.002 ");
  EXPECT_EQ(Field(Panel().lineEdit_rotation), "1 0 0 0 1 0 0 0 1 ");
  EXPECT_EQ(Field(Panel().lineEdit_translate), "0 0 -1 ");
  const QColor shown = Preview().pixelColor(0, 0);
  EXPECT_GE(shown.red(), 250);
  EXPECT_LE(shown.green(), 5);
  EXPECT_EQ(Outline(CameraNode(7)), "line");

  // Image 9's camera model is unknown: ids and pose, no model fields.
  ClickAt(kImage9, Qt::LeftButton);
  EXPECT_EQ(PickedImage(), 9);
  EXPECT_EQ(Field(Panel().lineEdit_id), "2(9)");
  EXPECT_EQ(Field(Panel().lineEdit_model), "");
  EXPECT_EQ(Field(Panel().lineEdit_focallength), "");
  EXPECT_EQ(Field(Panel().lineEdit_rotation), "1 0 0 0 1 0 0 0 1 ");
  EXPECT_EQ(Outline(CameraNode(7)), "fill");
  EXPECT_EQ(Outline(CameraNode(9)), "line");

  // Other buttons pick nothing.
  ClickAt(kImage7, Qt::RightButton);
  ClickAt(kImage7, Qt::MiddleButton);
  EXPECT_EQ(PickedImage(), 9);
  EXPECT_EQ(Field(Panel().lineEdit_id), "2(9)");
}

TEST_F(NimbrelViewsTest, PickedValuesShowFromTheirStartWholeInTheirToolTips) {
  // A camera as a photograph set of a bridge gives one: a deep path, a
  // negative first distortion value, a position of three numbers.
  const std::string folder =
      Path("Lumeth工程/桥梁测量/原始照片/第一天上午的航拍/Photos");
  boost::filesystem::create_directories(folder);
  const std::string photo = folder + "/100_7104.JPG";
  boost::filesystem::copy_file(photo_, photo);
  ResultModel& model = Models()[0];
  model.cameras[1].params = {2985.81, 1416.23, 1064.12, -0.251515, 0.319169};
  model.images[7].name = photo;
  model.images[7].qvec = {0.99619, 0.0435779, -0.0616284, 0.0348995};
  model.images[7].tvec = {-1.23456, 0.234567, -3.45678};
  ClickAt(kImage7, Qt::LeftButton);
  PanelWidget()->grab();

  ASSERT_EQ(Field(Panel().lineEdit_distortion), "-0.251515 0.319169 ");
  for (QLineEdit* field : Fields()) {
    const std::string name = field->objectName().toStdString();
    EXPECT_EQ(field->cursorPosition(), 0) << name;
    EXPECT_EQ(field->toolTip(), field->text()) << name;
  }
  // The usual values fit their fields whole.
  for (QLineEdit* field :
       {Panel().lineEdit_model, Panel().lineEdit_id,
        Panel().lineEdit_focallength, Panel().lineEdit_principlepoints,
        Panel().lineEdit_distortion, Panel().lineEdit_translate}) {
    EXPECT_EQ(ShownFieldText(field), field->text())
        << field->objectName().toStdString();
  }
  // The path keeps its start and its file name.
  const QString path = ShownFieldText(Panel().lineEdit_path);
  EXPECT_EQ(Field(Panel().lineEdit_path), photo);
  EXPECT_TRUE(path.startsWith(QString::fromStdString(photo.substr(0, 4))))
      << path.toStdString();
  EXPECT_TRUE(path.contains(QChar(0x2026))) << path.toStdString();
  EXPECT_TRUE(path.endsWith("7104.JPG")) << path.toStdString();
}

TEST_F(NimbrelViewsTest, CamerasOutsideTheSelectedModelAreNotPicked) {
  Panel().comboBox->setCurrentIndex(1);
  ClickAt(kImage7, Qt::LeftButton);
  EXPECT_EQ(PickedImage(), -1);
  EXPECT_EQ(Field(Panel().lineEdit_id), "");
  EXPECT_EQ(Outline(CameraNode(7)), "");
}

TEST_F(NimbrelViewsTest, ReloadingForgetsThePickedCamera) {
  ClickAt(kImage7, Qt::LeftButton);
  osg::ref_ptr<osg::Node> old_node = CameraNode(7);
  ASSERT_TRUE(Reload());
  EXPECT_EQ(PickedImage(), -1);
  EXPECT_EQ(Outline(old_node.get()), "fill");
  Render();
  // The same camera in the new scene is picked and outlined again.
  ClickAt(kImage7, Qt::LeftButton);
  EXPECT_EQ(PickedImage(), 7);
  EXPECT_EQ(Outline(CameraNode(7)), "line");
}

TEST_F(NimbrelViewsTest, ClearUIEmptiesThePanelAndClosingEmptiesTheViews) {
  ClickAt(kImage7, Qt::LeftButton);
  ClearUI();
  for (QLineEdit* field :
       {Panel().lineEdit_path, Panel().lineEdit_model, Panel().lineEdit_id,
        Panel().lineEdit_focallength, Panel().lineEdit_principlepoints,
        Panel().lineEdit_distortion, Panel().lineEdit_rotation,
        Panel().lineEdit_translate}) {
    EXPECT_EQ(Field(field), "") << field->objectName().toStdString();
  }
  const QImage preview = Preview();
  EXPECT_EQ(preview.size(), Panel().label_picture->size());
  EXPECT_EQ(preview.pixel(0, 0), qRgb(255, 255, 255));

  CloseProject();
  EXPECT_EQ(SceneViewChildren(true), 0u);
  EXPECT_EQ(SceneViewChildren(false), 0u);
  EXPECT_EQ(PickedImage(), -1);
}

// A paged product, as tile producers write it: a PagedLOD per tile, each
// drawing a triangle until the pager loaded its tile (a file beside it).
bool WritePagedProduct(const std::string& path,
                       const std::vector<std::string>& tiles) {
  osg::ref_ptr<osg::Group> product = new osg::Group;
  for (const std::string& tile : tiles) {
    osg::ref_ptr<osg::PagedLOD> paged = new osg::PagedLOD;
    paged->addChild(Triangle().get(), 0, 1e7);
    paged->setFileName(1, tile);
    paged->setRange(1, 0, 1e7);
    product->addChild(paged.get());
  }
  return osgDB::writeNodeFile(*product, path);
}

TEST_F(NimbrelViewsTest, WhatThePagerDoesNotLoadOrLeavesOutIsLoggedOnce) {
  // The AT view's scene names itself below its cameras: drawn as it is.
  ASSERT_TRUE(WritePagedScene(scene_.toStdString(), kSceneDeepestNode - 2,
                              "sfm1.osgb"));
  ASSERT_TRUE(Reload());
  // A dense product of four damaged tiles and one with a light source,
  // which the views do not draw.
  const std::vector<std::string> tiles = {"tile0.osgb", "tile1.osgb",
                                          "tile2.osgb", "tile3.osgb"};
  for (const std::string& tile : tiles) {
    Write(tile, "osgb? no: a tile cut short by a full disk");
  }
  osg::ref_ptr<osg::Group> lit = Triangle();
  lit->addChild(new osg::LightSource);
  ASSERT_TRUE(osgDB::writeNodeFile(*lit, Path("lit.osgb")));
  std::vector<std::string> product_tiles = tiles;
  product_tiles.push_back("lit.osgb");
  ASSERT_TRUE(WritePagedProduct(Path("product.osgb"), product_tiles));
  ASSERT_TRUE(LoadProduct(Path("product.osgb")));

  // Each line begins so.
  std::vector<std::string> lines = {
      PagedFileNotLoadedText(scene_, true, kSceneDeepestNode).toStdString(),
      SceneLeftOutText(QString::fromStdString(Path("lit.osgb")),
                       {"osg::LightSource nodes"})
          .toStdString()};
  for (const std::string& tile : tiles) {
    lines.push_back(
        ReadFailedText(QString::fromStdString(Path(tile)), "").toStdString());
  }
  const auto all_logged = [&] {
    return std::all_of(lines.begin(), lines.end(),
                       [&](const std::string& line) {
                         return LogLinesBeginningWith(line) > 0;
                       });
  };
  // The user turns both views until all is said, and for a while after:
  // the pager asks again at each frame for what it did not get.
  int frames_after = 0;
  const HangBound bound;
  for (int frame = 0; !bound.Passed() && frames_after < 100; ++frame) {
    TurnTheViews(frame);
    QTest::qWait(2);
    if (all_logged()) ++frames_after;
  }
  for (const std::string& line : lines) {
    EXPECT_EQ(LogLinesBeginningWith(line), 1) << line;
  }
}

}  // namespace
}  // namespace zephal
