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
#include <osg/Geometry>
#include <osg/PolygonMode>
#include <osgDB/WriteFile>

#include "gui/fake_user_dialogs.h"
#include "gui/nimbrel.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {

// Friend of the window: reaches the views, the model list and the panel.
class NimbrelViewsTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    NimbrelSetup setup;
    setup.config_folder = QString::fromStdString(Path("config"));
    setup.program_folder = QString::fromStdString(Path("bin"));
    setup.home_folder = QString::fromStdString(Path("home"));
    setup.dialogs = &dialogs_;
    window_ = std::make_unique<Nimbrel>(setup);
    window_->resize(1200, 900);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    window_->ui_.tabWidget_main->setCurrentIndex(3);
    ASSERT_FALSE(View()->grabFramebuffer().isNull());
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

  // Camera geodes of images 7 (on the view axis) and 9 (beside it) as
  // squares of side 2 at depth 0.
  QString WriteScene() {
    osg::ref_ptr<osg::Group> group = new osg::Group;
    for (const auto& camera : {std::make_pair(7, 0.0f), {9, 4.0f}}) {
      osg::ref_ptr<osg::Geometry> square = new osg::Geometry;
      osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
      const float x = camera.second;
      corners->push_back({x - 1, -1, 0});
      corners->push_back({x + 1, -1, 0});
      corners->push_back({x + 1, 1, 0});
      corners->push_back({x - 1, 1, 0});
      square->setVertexArray(corners.get());
      square->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, 4));
      osg::ref_ptr<osg::Geode> geode = new osg::Geode;
      geode->setName("image" + std::to_string(camera.first));
      geode->addDrawable(square.get());
      group->addChild(geode.get());
    }
    const std::string path = Path("sfm1.osgb");
    EXPECT_TRUE(osgDB::writeNodeFile(*group, path));
    return QString::fromStdString(path);
  }

  CSceneWidget* View() { return window_->sfmView_; }
  bool Reload() {
    return window_->LoadSfmScene(&window_->sfmViewer_, scene_, 1);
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

  // Clicks where the world point appears in the view and renders the frame
  // that handles the click.
  void ClickAt(const osg::Vec3d& world, Qt::MouseButton button) {
    const osg::Camera* camera = window_->sfmViewer_.viewer->getCamera();
    const osg::Vec3d window =
        world * camera->getViewMatrix() * camera->getProjectionMatrix() *
        camera->getViewport()->computeWindowMatrix();
    const double ratio = View()->devicePixelRatioF();
    const QPoint point(
        static_cast<int>(window.x() / ratio),
        static_cast<int>((camera->getViewport()->height() - window.y()) /
                         ratio));
    ASSERT_TRUE(View()->rect().contains(point));
    QTest::mouseClick(View(), button, Qt::NoModifier, point);
    Render();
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

}  // namespace
}  // namespace zephal
