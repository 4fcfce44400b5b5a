// Result tabs of the main window: lazy loading of the AT and dense tabs,
// the bounding-box editing with its file, and the diagnostic match view.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QListWidget>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <boost/filesystem.hpp>
#include <cstring>
#include <osg/PolygonMode>
#include <osg/StateSet>

#include "gui/core/engine_input_file.h"
#include "gui/core/file_problems.h"
#include "gui/core/project_file.h"
#include "gui/core/result_tabs.h"
#include "gui/fake_user_dialogs.h"
#include "gui/nimbrel.h"
#include "gui/nimbrel_results_test_fixture.h"
#include "gui/scene_view_test_fixture.h"
#include "util/fifo_test_helpers.h"
#include "util/temp_folder_test_fixture.h"
#include "util/write_failure_test_helpers.h"

namespace zephal {

namespace fs = boost::filesystem;

namespace {

ProjectTreeEntry Recon(int number, std::vector<StepItem> steps) {
  ProjectTreeEntry entry;
  entry.number = number;
  entry.steps = std::move(steps);
  return entry;
}

ProjectTreeEntry AtRecon(int number, int models) {
  return Recon(number,
               {ResultStep(1, kStepDone), ResultStep(2, kStepDone, models)});
}

TEST_F(NimbrelResultsTest, TheAtTabLoadsOncePerReconstruction) {
  OpenProject({AtRecon(1, 2), AtRecon(2, 1)});
  Write(Project("Cameras1_0.txt"), "1 PINHOLE 10 10 1 1 5 5\r\n");
  Write(Project("Cameras1_1.txt"),
        "1 PINHOLE 10 10 1 1 5 5\r\n"
        "2 FOO 10 10 1\r\n");
  Write(Project("Images1_1.txt"), "4 1 0 0 0 0 0 0 2 b c.png\r\n\r\n");
  Write(Project("Cameras2_0.txt"), "7 RADIAL 4 4 1 2 2 0 0\r\n");
  ClickTab(3);
  Select(1);
  EXPECT_FALSE(Ui().tabWidget_down->isVisibleTo(window_.get()));
  ASSERT_EQ(Models().size(), 2u);
  EXPECT_EQ(Items(ModelSelector()), (QStringList{"1", "2"}));
  EXPECT_EQ(Models()[1].cameras.size(), 2u);
  EXPECT_EQ(Models()[1].images.at(4).name, "b c.png");

  // A second click does not read the lists again.
  Write(Project("Cameras1_0.txt"), "");
  ClickTab(3);
  EXPECT_EQ(Models()[0].cameras.size(), 1u);

  // Another reconstruction loads at once while its tab is shown.
  Select(2);
  ASSERT_EQ(Models().size(), 1u);
  EXPECT_EQ(Models()[0].cameras.at(7).model_id, 3);
  EXPECT_EQ(Items(ModelSelector()), QStringList{"1"});
  ClickTab(0);
  Select(1);
  EXPECT_EQ(Models()[0].cameras.count(7), 1u);
  ClickTab(3);
  EXPECT_TRUE(Models()[0].cameras.empty());
}

TEST_F(NimbrelResultsTest, ResultsAreAvailableByTheStepsOfAReconstruction) {
  struct Case {
    ProjectTreeEntry recon;
    bool sparse;
    bool dense;
  };
  const Case kCases[] = {
      {Recon(1, {ResultStep(1, kStepDone), ResultStep(2, kStepFailed, 2)}),
       false, false},
      {AtRecon(2, 2), true, false},
      {Recon(3, {ResultStep(1, kStepDone), ResultStep(2, kStepDone, 2),
                 ResultStep(3, kStepFailed)}),
       true, false},
      {Recon(4, {ResultStep(1, kStepDone), ResultStep(2, kStepDone, 2),
                 ResultStep(3, kStepDone), ResultStep(4, kStepDone, 3)}),
       true, true},
  };
  std::vector<ProjectTreeEntry> recons;
  for (const Case& c : kCases) recons.push_back(c.recon);
  OpenProject(recons);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    Select(static_cast<int>(i) + 1);
    EXPECT_EQ(SparseStale() != 0, c.sparse) << i;
    EXPECT_EQ(DenseStale() != 0, c.dense) << i;
    EXPECT_EQ(ModelSelector()->isEnabled(), c.sparse) << i;
    EXPECT_EQ(Spin(5)->isEnabled(), c.sparse) << i;
  }
  EXPECT_EQ(DenseFormat(), 3);
  ClickTab(4);
  EXPECT_EQ(Items(ProductSelector()), (QStringList{"1", "2"}));
  EXPECT_EQ(DenseStale(), 0);

  // The photo root has no results.
  Select(0);
  EXPECT_EQ(SparseStale(), 0);
  EXPECT_FALSE(ModelSelector()->isEnabled());
}

TEST_F(NimbrelResultsTest, EditingABoundRewritesTheBoxFile) {
  OpenProject({AtRecon(1, 2)});
  Write(Project("AABB1.txt"),
        "1.234567 9.876543 -1.000000 1.000000 -2.000000 2.000000\r\n"
        "3.000000 4.000000 0.000000 0.500000 0.000000 0.500000\r\n");
  Select(1);
  ClickTab(3);
  ASSERT_EQ(ModelSelector()->currentIndex(), 0);
  EXPECT_DOUBLE_EQ(Spin(0)->value(), 1.234567);
  EXPECT_DOUBLE_EQ(Spin(1)->value(), 9.876543);
  // Loading showed the box without changing it or the file.
  EXPECT_EQ(Boxes()[0][0], 1.234567);
  EXPECT_EQ(Contents(Path(Project("AABB1.txt"))).substr(0, 8), "1.234567");

  Spin(0)->setValue(5.0);
  EXPECT_DOUBLE_EQ(Spin(1)->minimum(), 5.01);
  EXPECT_EQ(Contents(Path(Project("AABB1.txt"))),
            "5.000000 9.876543 -1.000000 1.000000 -2.000000 2.000000\r\n"
            "3.000000 4.000000 0.000000 0.500000 0.000000 0.500000\r\n");

  // The second model's box lies below the limits left by that edit: it is
  // shown as stored, and the file stays as it was.
  ModelSelector()->setCurrentIndex(1);
  EXPECT_DOUBLE_EQ(Spin(1)->value(), 4.0);
  EXPECT_DOUBLE_EQ(Spin(0)->value(), 3.0);
  EXPECT_EQ(Boxes()[1], (BoundingBox{3, 4, 0, 0.5, 0, 0.5}));
  EXPECT_EQ(Contents(Path(Project("AABB1.txt"))).substr(0, 8), "5.000000");

  Spin(5)->setValue(0.25);
  EXPECT_DOUBLE_EQ(Spin(4)->maximum(), 0.24);
  EXPECT_EQ(Contents(Path(Project("AABB1.txt"))),
            "5.000000 9.876543 -1.000000 1.000000 -2.000000 2.000000\r\n"
            "3.000000 4.000000 0.000000 0.500000 0.000000 0.250000\r\n");
}

TEST_F(NimbrelResultsTest, AnEditThatCannotBeSavedKeepsTheBoxFile) {
  OpenProject({AtRecon(1, 1)});
  const std::string kFile =
      "1.000000 2.000000 -1.000000 1.000000 -2.000000 2.000000\r\n";
  Write(Project("AABB1.txt"), kFile);
  Select(1);
  ClickTab(3);
  // The file-size limit stands for a full disk.
  WithFileSizeLimit(1, [this] {
    Spin(0)->setValue(1.5);
    Spin(0)->setValue(1.6);
    Spin(3)->setValue(0.5);
  });
  EXPECT_EQ(Contents(Path(Project("AABB1.txt"))), kFile);
  // Each bound the user entered was refused with its box.
  EXPECT_EQ(dialogs_.messages,
            std::vector<std::string>(
                3, SaveFailedText(ProjectQPath("AABB1.txt"), "File too large")
                       .toStdString()));
  // The box, the spin boxes and their limits are the stored ones again.
  EXPECT_EQ(Boxes()[0], (BoundingBox{1, 2, -1, 1, -2, 2}));
  EXPECT_DOUBLE_EQ(Spin(0)->value(), 1.0);
  EXPECT_DOUBLE_EQ(Spin(3)->value(), 1.0);
  EXPECT_DOUBLE_EQ(Spin(1)->minimum(), 1.01);
  EXPECT_DOUBLE_EQ(Spin(2)->maximum(), 0.99);
  Spin(0)->setValue(1.7);
  EXPECT_EQ(Contents(Path(Project("AABB1.txt"))).substr(0, 8), "1.700000");
  // Without the file, nothing is written, and the bound is refused rather
  // than shown as entered: the box stays as the window last read it.
  fs::remove(Path(Project("AABB1.txt")));
  Spin(0)->setValue(1.8);
  EXPECT_DOUBLE_EQ(Spin(0)->value(), 1.7);
  EXPECT_EQ(Boxes()[0][0], 1.7);
  EXPECT_FALSE(fs::exists(Path(Project("AABB1.txt"))));
}

TEST_F(NimbrelResultsTest, ABoxFileThatHoldsNoBoxesIsRefusedAndKept) {
  OpenProject({AtRecon(1, 2)});
  const std::string kFile =
      "1.000000 2.000000 -1.000000 1.000000 -2.000000 2.000000\r\n"
      "nan 4.000000 0.000000 0.500000 0.000000 0.500000\r\n";
  Write(Project("AABB1.txt"), kFile);
  Select(1);
  ClickTab(3);
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_NE(dialogs_.messages[0].find("AABB1.txt 第 2 行"), std::string::npos)
      << dialogs_.messages[0];
  EXPECT_TRUE(Boxes().empty());
  // An edit finds no box, so the file stays as it was.
  Spin(0)->setValue(0.5);
  EXPECT_EQ(Contents(Path(Project("AABB1.txt"))), kFile);
}

TEST_F(NimbrelResultsTest, NoResultsOfAnotherReconstructionOrProjectStay) {
  OpenProject(
      {Recon(1, {ResultStep(1, kStepDone), ResultStep(2, kStepDone, 2),
                 ResultStep(3, kStepDone), ResultStep(4, kStepDone, 1)}),
       Recon(2, {ResultStep(1, kStepDone)})});
  Write(Project("AABB1.txt"),
        "1.5 2.5 -1 1 -2 2\r\n"
        "3 4 0 0.5 0 0.5\r\n");
  auto expect_empty_at_panel = [this](const char* when) {
    EXPECT_TRUE(Items(ModelSelector()).isEmpty()) << when;
    EXPECT_TRUE(Models().empty()) << when;
    for (int bound = 0; bound < kBoxBoundCount; ++bound) {
      EXPECT_EQ(Spin(bound)->value(), 0.0) << when << " " << bound;
      EXPECT_FALSE(Spin(bound)->isEnabled()) << when << " " << bound;
    }
  };
  Select(1);
  ClickTab(4);
  ClickTab(3);
  ASSERT_EQ(Items(ModelSelector()), (QStringList{"1", "2"}));
  ASSERT_EQ(Items(ProductSelector()), (QStringList{"1", "2"}));
  ASSERT_DOUBLE_EQ(Spin(0)->value(), 1.5);

  // A reconstruction without AT results shows no models and no box.
  Select(2);
  expect_empty_at_panel("without AT results");

  Select(1);
  ASSERT_EQ(Items(ModelSelector()), (QStringList{"1", "2"}));
  CloseProject();
  expect_empty_at_panel("after closing");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(Items(ProductSelector()).isEmpty());
  // The match view has no reconstruction to show.
  DisplayMatch();
  EXPECT_EQ(MatchTable()->rowCount(), 0);
}

TEST_F(NimbrelResultsTest, AnUnreadablePhotoSetEmptiesThePhotoTable) {
  OpenProject({AtRecon(1, 1), AtRecon(2, 1)});
  Select(1);
  EXPECT_EQ(PhotoTable()->rowCount(), 4);
  Write(Project("工程2.xml"), "<ProjectChild");
  Select(2);
  EXPECT_EQ(PhotoTable()->rowCount(), 0);
}

TEST_F(NimbrelResultsTest, OutputFolderOpensOnlyWithAProjectAndTheFolder) {
  OpenFolderOutput();
  EXPECT_TRUE(dialogs_.opened.empty());
  EXPECT_TRUE(dialogs_.messages.empty());
  OpenProject({});
  // No dense run has made the folder yet: it is named, not handed on.
  OpenFolderOutput();
  EXPECT_TRUE(dialogs_.opened.empty());
  EXPECT_EQ(dialogs_.messages,
            std::vector<std::string>{
                DenseOutputFolderProblem(QString::fromStdString(Path("proj")))
                    .toStdString()});
  EXPECT_NE(dialogs_.messages[0].find(Path(Project("输出模型"))),
            std::string::npos);
  fs::create_directories(Path(Project("输出模型")));
  OpenFolderOutput();
  EXPECT_EQ(dialogs_.opened,
            std::vector<std::string>{Path(Project("输出模型"))});
}

TEST_F(NimbrelResultsTest, DenseViewSwitchesTexturesAndWireFrame) {
  MvsPanel().checkBox->setChecked(true);
  MvsPanel().checkBox->setChecked(false);
  for (unsigned int unit = 0; unit < 4; ++unit) {
    EXPECT_EQ(MvsCameraState()->getTextureMode(unit, GL_TEXTURE_2D),
              osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE);
  }
  // Checked again, the camera gives the texture switch back to the scene.
  MvsPanel().checkBox->setChecked(true);
  EXPECT_EQ(MvsCameraState()->getTextureMode(3, GL_TEXTURE_2D),
            osg::StateAttribute::INHERIT);

  const auto polygon_mode = [this] {
    auto* attribute = dynamic_cast<osg::PolygonMode*>(
        MvsCameraState()->getAttribute(osg::StateAttribute::POLYGONMODE));
    return attribute == nullptr ? -1
                                : static_cast<int>(attribute->getMode(
                                      osg::PolygonMode::FRONT_AND_BACK));
  };
  MvsPanel().checkBox_2->setChecked(false);
  MvsPanel().checkBox_2->setChecked(true);
  EXPECT_EQ(polygon_mode(), osg::PolygonMode::LINE);
  MvsPanel().checkBox_2->setChecked(false);
  EXPECT_EQ(polygon_mode(), osg::PolygonMode::FILL);
}

TEST_F(NimbrelResultsTest, TheDenseViewNamesAFileOfAProductItRefused) {
  OpenProject({Recon(1, {ResultStep(1, kStepDone), ResultStep(2, kStepDone, 1),
                         ResultStep(3, kStepDone), ResultStep(4, kStepDone)})});
  fs::create_directories(Path(Project("输出模型")));
  // The product's material file is another user's FIFO: the model is shown
  // without its material, and the read does not wait.
  Write(Project("输出模型/Product1_0.obj"),
        "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  const std::string material = Path(Project("输出模型/model.mtl"));
  PlantedFifo fifo(material);
  ASSERT_TRUE(fifo.made());
  Select(1);
  ClickTab(4);
  EXPECT_TRUE(DenseSceneShown());
  EXPECT_EQ(LastLogLine(),
            ReadFailedText(QString::fromStdString(material),
                           "it is a FIFO (named pipe), not a file")
                .toStdString());
  EXPECT_FALSE(fifo.guard_opened()) << "the window waited for the FIFO";
}

TEST_F(NimbrelResultsTest, TheDenseViewNamesADamagedProduct) {
  // The dense run wrote PLY products (format 1).
  OpenProject(
      {Recon(1, {ResultStep(1, kStepDone), ResultStep(2, kStepDone, 1),
                 ResultStep(3, kStepDone), ResultStep(4, kStepDone, 1)})});
  fs::create_directories(Path(Project("输出模型")));
  // A product cut short, as a killed dense run leaves it: its reader would
  // read past its records.
  const std::string product = Write(
      Project("输出模型/Product1_0.ply"),
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
      "property float y\nproperty float z\nelement face 1\n"
      "property list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n");
  Select(1);
  ClickTab(4);
  EXPECT_FALSE(DenseSceneShown());
  EXPECT_EQ(LastLogLine(),
            ReadFailedText(QString::fromStdString(product),
                           "the file is damaged: the data ends before vertex "
                           "3 of 3")
                .toStdString());
}

std::string Int32(int32_t value) {
  std::string bytes(sizeof(value), '\0');
  std::memcpy(&bytes[0], &value, sizeof(value));
  return bytes;
}

std::string Keypoints(const std::vector<std::pair<float, float>>& points) {
  std::string bytes = Int32(static_cast<int32_t>(points.size()));
  for (const auto& [x, y] : points) {
    const float record[4] = {x, y, 1, 0};
    bytes.append(reinterpret_cast<const char*>(record), sizeof(record));
  }
  return bytes;
}

void WritePhoto(const std::string& path, int width, int height,
                Qt::GlobalColor colour) {
  QImage photo(width, height, QImage::Format_RGB888);
  photo.fill(colour);
  ASSERT_TRUE(photo.save(QString::fromStdString(path), "PNG"));
}

class MatchViewTest : public NimbrelResultsTest {
 protected:
  // Reconstruction 1 over a.png, b.png, c.png and d.png, of which b.png
  // gave no features: images 0, 1 and 2 are photographs 0, 2 and 3. Image 0
  // has the keypoints (50, 50), (10, 90), (150, 10); image 1 (30, 20),
  // (60, 90), (90, 60). Pair (0, 1) has three matches, pair (1, 2) none.
  void SetUpRun(const std::string& matrix) {
    OpenProject({AtRecon(1, 1)});
    WritePhoto(Path(Project("a.png")), 200, 100, Qt::gray);
    WritePhoto(Path(Project("b.png")), 200, 100, Qt::yellow);
    WritePhoto(Path(Project("c.png")), 100, 100, Qt::darkGray);
    Write(Project("extractresult1.txt"), "3\r\n0 2 3 ");
    Write(Project("kp1.txt"),
          Int32(3) + Keypoints({{50, 50}, {10, 90}, {150, 10}}) +
              Keypoints({{30, 20}, {60, 90}, {90, 60}}) + Keypoints({{5, 5}}));
    Write(Project("MatchedResult1.txt"),
          "2\r\n0 1 3\r\n0 0 1 1 2 2 \r\n1 2 0\r\n\r\n");
    Write(Project("F1.txt"),
          "2\r\n0 1 \r\n" + matrix + "\r\n0 5 \r\n" + matrix + "\r\n");
    Select(1);
  }

  QImage Render() {
    CBitmapWidget* widget = Ui().widget_4;
    // Fixed: the tab's layout would otherwise size it on the first grab.
    widget->setFixedSize(400, 100);
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB888);
  }

  // Pixels of the colour in the columns [x0, x1).
  static int CountColour(const QImage& image, int x0, int x1, QColor colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = x0; x < x1; ++x) {
        if (image.pixelColor(x, y) == colour) ++count;
      }
    }
    return count;
  }
  static bool NearColour(const QImage& image, int x, int y, QColor colour) {
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        if (image.pixelColor(x + dx, y + dy) == colour) return true;
      }
    }
    return false;
  }
};

// F = [[0 0 1] [0 0 1] [0 0 -80]], column after column: the epipolar line
// of any point of the first photograph is x + y = 80 in the second; in the
// first it is degenerate (a = b = 0) and not drawn.
const char kMatrix[] = "0 0 0 0 0 0 1 1 -80 ";

TEST_F(MatchViewTest, NothingIsShownBeforeAnAtResultWasSelected) {
  DisplayMatch();
  EXPECT_EQ(MatchTable()->rowCount(), 0);
  EXPECT_TRUE(MatchKeypoints().empty());
}

TEST_F(MatchViewTest, ListsThePairsAndTheMatchesOfTheSelectedPair) {
  SetUpRun(kMatrix);
  DisplayMatch();
  QStandardItemModel* table = MatchTable();
  ASSERT_EQ(table->rowCount(), 2);
  EXPECT_EQ(table->item(0, 0)->text(), "0");
  EXPECT_EQ(table->item(0, 1)->text(), "1");
  EXPECT_EQ(table->item(0, 2)->text(), "3");
  EXPECT_EQ(Items(Ui().comboBox), (QStringList{"0 0", "1 1", "2 2", ""}));
  EXPECT_EQ(Ui().comboBox->currentIndex(), 0);
  // The pair (0, 5) lies beyond the three images.
  EXPECT_EQ(MatchStore().size(), 1u);
  // Image 1 is the third photograph.
  ASSERT_EQ(MatchPhotoPaths().size(), 3u);
  EXPECT_EQ(MatchPhotoPaths()[1], ProjectQPath("c.png"));

  Ui().tableView_2->selectRow(1);
  EXPECT_EQ(Items(Ui().comboBox), QStringList{""});
}

TEST_F(MatchViewTest, DrawsTheMatchAndItsEpipolarLine) {
  SetUpRun(kMatrix);
  DisplayMatch();
  // Match 0: (50, 50) in a.png, (30, 20) in c.png. The left photograph
  // fills 200 x 100 at scale 1, the right one 200 x 100 at scale (2, 1).
  const QImage one = Render();
  const QColor green(0, 255, 0);
  const QColor blue(0, 0, 255);
  // (The right photograph's line starts at its left edge, so its pen
  // reaches a pixel or two into the left one.)
  EXPECT_EQ(CountColour(one, 0, 196, green), 0);
  EXPECT_GT(CountColour(one, 200, 400, green), 100);
  // x + y = 80 in c.png runs through (40, 40): widget (200 + 80, 40).
  EXPECT_TRUE(NearColour(one, 280, 40, green));
  EXPECT_FALSE(NearColour(one, 280, 80, green));
  // The match line from (50, 50) to (200 + 2 * 30, 20), blue.
  EXPECT_TRUE(NearColour(one, 155, 35, blue));
  EXPECT_EQ(one.pixelColor(100, 70), QColor(Qt::gray));
  EXPECT_EQ(one.pixelColor(390, 70), QColor(Qt::darkGray));

  // All matches: blue, red and white, without epipolar lines.
  Ui().comboBox->setCurrentIndex(3);
  const QImage all = Render();
  EXPECT_EQ(CountColour(all, 0, 400, green), 0);
  EXPECT_TRUE(NearColour(all, 155, 35, blue));
  EXPECT_TRUE(NearColour(all, (10 + 320) / 2, 90, Qt::red));
  EXPECT_TRUE(NearColour(all, (150 + 380) / 2, (10 + 60) / 2, Qt::white));
}

TEST_F(MatchViewTest, DamagedFilesShowWhatTheyHold) {
  SetUpRun(kMatrix);
  DisplayMatch();
  // Without a match list the table keeps its pairs while keypoints and
  // matrices are replaced: the matches now point past the keypoints read.
  fs::remove(Path(Project("MatchedResult1.txt")));
  Write(Project("kp1.txt"),
        Int32(2) + Keypoints({{50, 50}}) + Int32(0x7fffffff));
  Write(Project("F1.txt"), "2\r\n0 1 \r\n0 0 nan\r\n");
  DisplayMatch();
  ASSERT_EQ(MatchTable()->rowCount(), 2);
  EXPECT_EQ(MatchKeypoints().size(), 1u);
  EXPECT_TRUE(MatchStore().empty());
  Ui().comboBox->setCurrentIndex(3);
  const QImage all = Render();
  EXPECT_EQ(all.pixelColor(100, 70), QColor(Qt::gray));
  EXPECT_EQ(CountColour(all, 0, 400, QColor(Qt::blue)), 0);

  // A damaged match list shows no pairs.
  Write(Project("MatchedResult1.txt"), "2147483647\r\n0 1 1\r\n0 0 \r\n");
  DisplayMatch();
  EXPECT_EQ(MatchTable()->rowCount(), 0);
  EXPECT_EQ(CountColour(Render(), 0, 400, QColor(Qt::gray)), 0);
}

TEST_F(NimbrelResultsTest, PreviewStretchesThePhotographToThreeFifths) {
  OpenProject({});
  WritePhoto(Path(Project("a.png")), 40, 30, Qt::red);
  ClickTab(2);
  ASSERT_EQ(Ui().tableView->selectionModel()->selectedRows().size(), 1);
  CBitmapWidget* widget = Ui().widget_3;
  widget->setFixedSize(100, 60);
  const QImage image =
      widget->grab().toImage().convertToFormat(QImage::Format_RGB888);
  EXPECT_EQ(image.pixelColor(58, 59), QColor(Qt::red));
  EXPECT_NE(image.pixelColor(61, 30), QColor(Qt::red));
}

}  // namespace
}  // namespace zephal
