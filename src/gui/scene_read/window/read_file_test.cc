// Reading the files the 3D views show: every product format through the
// rule's opener, and no wait on a FIFO at a product's name or at the name
// of a file the product names, whose other user's link is not followed.

#include "gui/scene_read/window/read_file.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Material>
#include <osg/NodeVisitor>
#include <osg/PagedLOD>
#include <osg/ProxyNode>
#include <osg/Texture2D>
#include <osgDB/Registry>
#include <osgDB/WriteFile>
#include <string>
#include <thread>
#include <vector>

#include "gui/scene_read/window/later_reads.h"
#include "gui/scene_read/window/read_share.h"
#include "gui/scene_read/window/test_scenes.h"
#include "util/fifo_test_helpers.h"
#include "util/other_user_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// The vertices of every geometry below a node, and the diffuse colour of
// the last material met.
class SceneSummary : public osg::NodeVisitor {
 public:
  SceneSummary() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

  void apply(osg::Drawable& drawable) override {
    Note(drawable.getStateSet());
    if (const osg::Geometry* geometry = drawable.asGeometry()) {
      if (const osg::Array* vertices = geometry->getVertexArray()) {
        vertex_count += vertices->getNumElements();
      }
    }
  }
  void apply(osg::Node& node) override {
    Note(node.getStateSet());
    traverse(node);
  }

  unsigned int vertex_count = 0;
  osg::Vec4 diffuse;
  // The width of the last texture met; 0 for none.
  int texture_width = 0;

 private:
  void Note(const osg::StateSet* state) {
    const auto* material =
        state == nullptr
            ? nullptr
            : dynamic_cast<const osg::Material*>(
                  state->getAttribute(osg::StateAttribute::MATERIAL));
    if (material != nullptr) {
      diffuse = material->getDiffuse(osg::Material::FRONT);
    }
    const auto* texture =
        state == nullptr
            ? nullptr
            : dynamic_cast<const osg::Texture*>(
                  state->getTextureAttribute(0, osg::StateAttribute::TEXTURE));
    if (texture != nullptr && texture->getImage(0) != nullptr) {
      texture_width = texture->getImage(0)->s();
    }
  }
};

// An image of `width` x 1 red pixels.
osg::ref_ptr<osg::Image> RedImage(int width) {
  osg::ref_ptr<osg::Image> image = new osg::Image;
  image->allocateImage(width, 1, 1, GL_RGB, GL_UNSIGNED_BYTE);
  for (int i = 0; i < width; ++i) {
    unsigned char* pixel = image->data(i, 0);
    pixel[0] = 255;
    pixel[1] = pixel[2] = 0;
  }
  return image;
}

// A textured triangle whose materials lie in the file `materials` names.
std::string ObjNamingMaterials(const std::string& materials) {
  return "mtllib " + materials +
         "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
         "usemtl red\nf 1/1 2/2 3/3\n";
}
const char kRedMaterial[] = "newmtl red\nKd 1 0 0\nmap_Kd tex.png\n";
const osg::Vec4 kRed(1, 0, 0, 1);
constexpr int kTextureWidth = 2;

class SceneFileTest : public TempFolderTest {
 protected:
  // A scene in `folder` whose `what` ("material file", "texture", "image of
  // a node", "child of a proxy") is `name`; its path, empty when it cannot
  // be written.
  std::string WriteSceneNaming(const std::string& what, const std::string& name,
                               const std::string& folder);

  // An OBJ model in `folder` whose material file names a texture, each
  // file written unless it is named in `left_out`; the model's path.
  std::string WriteTexturedObj(const std::string& folder,
                               const std::vector<std::string>& left_out) {
    boost::filesystem::create_directories(Path(folder));
    const auto wanted = [&](const std::string& name) {
      return std::find(left_out.begin(), left_out.end(), name) ==
             left_out.end();
    };
    if (wanted("model.mtl")) Write(folder + "/model.mtl", kRedMaterial);
    if (wanted("tex.png")) {
      EXPECT_TRUE(osgDB::writeImageFile(*RedImage(kTextureWidth),
                                        Path(folder + "/tex.png")));
    }
    return Write(folder + "/model.obj", ObjNamingMaterials("model.mtl"));
  }

  static SceneSummary Summary(const osg::ref_ptr<osg::Node>& scene) {
    SceneSummary summary;
    if (scene != nullptr) scene->accept(summary);
    return summary;
  }
};

// The refusal of a file the scene names, as a test prints it.
std::vector<std::string> Texts(const std::vector<RefusedFile>& refused) {
  std::vector<std::string> texts;
  for (const RefusedFile& file : refused) {
    texts.push_back(file.path + ": " + file.reason);
  }
  return texts;
}

TEST_F(SceneFileTest, EveryProductFormatIsRead) {
  // The PLY and STL readers read by name only, the others from a stream.
  ASSERT_TRUE(osgDB::writeNodeFile(*Triangle(), Path("scene.osgb")));
  ASSERT_TRUE(osgDB::writeNodeFile(*Triangle(), Path("Product1_0.stl")));
  Write("Product1_0.ply",
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
        "property float y\nproperty float z\nelement face 1\n"
        "property list uchar int vertex_indices\nend_header\n"
        "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  // An OBJ model names its materials' file, which lies beside it and names
  // a texture.
  const std::string obj = WriteTexturedObj("textured", {});
  for (const std::string& path : {Path("scene.osgb"), Path("Product1_0.stl"),
                                  Path("Product1_0.ply"), obj}) {
    SCOPED_TRACE(path);
    const SceneFileRead read =
        ReadSceneFile(QString::fromStdString(path), nullptr);
    ASSERT_NE(read.scene, nullptr) << read.reason;
    EXPECT_EQ(read.reason, "");
    EXPECT_TRUE(read.refused.empty());
    const SceneSummary summary = Summary(read.scene);
    EXPECT_EQ(summary.vertex_count, 3u);
    if (path == obj) {
      EXPECT_EQ(summary.diffuse, kRed);
      EXPECT_EQ(summary.texture_width, kTextureWidth);
    }
  }
}

TEST_F(SceneFileTest, WhatCannotBeOpenedIsNamedWithoutWaiting) {
  // A FIFO at a product's name would keep the read waiting for a writer,
  // with the window frozen; the guard ends such a wait.
  PlantedFifo fifo(Path("sfm1.osgb"));
  ASSERT_TRUE(fifo.made());
  Write("Product1_0.xyz", "0 0 0\n");
  struct Case {
    const char* name;
    const char* reason;
  };
  const Case kCases[] = {
      {"sfm1.osgb", "it is a FIFO (named pipe), not a file"},
      {"sfm2.osgb", "No such file or directory"},
      {"Product1_0.xyz", "no OpenSceneGraph reader for \".xyz\" files"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const SceneFileRead read =
        ReadSceneFile(QString::fromStdString(Path(c.name)), nullptr);
    EXPECT_EQ(read.scene, nullptr);
    EXPECT_EQ(read.reason, c.reason);
  }
  EXPECT_FALSE(fifo.guard_opened()) << "the read waited for the FIFO";
}

// What is left of the textured model without one of its files.
struct NamedFileCase {
  const char* name;
  osg::Vec4 diffuse;
  int texture_width;
};
const NamedFileCase kNamedFileCases[] = {
    {"model.mtl", osg::Vec4(), 0},
    {"tex.png", kRed, 0},
};

TEST_F(SceneFileTest, AFifoAtANamedFileIsRefusedByNameWithoutWaiting) {
  // OpenSceneGraph's reader would open the FIFO itself and wait for its
  // other end; the model is read without that file.
  for (const NamedFileCase& c : kNamedFileCases) {
    SCOPED_TRACE(c.name);
    const std::string folder = std::string("fifo-") + c.name;
    const std::string obj = WriteTexturedObj(folder, {c.name});
    const std::string fifo_path = Path(folder + "/" + c.name);
    PlantedFifo fifo(fifo_path);
    ASSERT_TRUE(fifo.made());
    const SceneFileRead read =
        ReadSceneFile(QString::fromStdString(obj), nullptr);
    ASSERT_NE(read.scene, nullptr) << read.reason;
    EXPECT_EQ(Texts(read.refused),
              std::vector<std::string>{
                  fifo_path + ": it is a FIFO (named pipe), not a file"});
    const SceneSummary summary = Summary(read.scene);
    EXPECT_EQ(summary.vertex_count, 3u);
    EXPECT_EQ(summary.diffuse, c.diffuse);
    EXPECT_EQ(summary.texture_width, c.texture_width);
    EXPECT_FALSE(fifo.guard_opened()) << "the read waited for the FIFO";
  }
}

TEST_F(SceneFileTest, AnotherUsersLinkAtANamedFileIsNotFollowed) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root may make a link of another user";
  }
  // A third user's link in another user's folder that everyone may write
  // leads to a private file of the reading user: a material of another
  // colour, a texture of another width.
  const std::string secret_material =
      Write("secret.mtl", "newmtl red\nKd 0 0 1\nmap_Kd tex.png\n");
  const std::string secret_texture = Path("secret.png");
  ASSERT_TRUE(osgDB::writeImageFile(*RedImage(5), secret_texture));
  for (const std::string& secret : {secret_material, secret_texture}) {
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  }
  for (const NamedFileCase& c : kNamedFileCases) {
    SCOPED_TRACE(c.name);
    const std::string folder = std::string("link-") + c.name;
    const std::string obj = WriteTexturedObj(folder, {c.name});
    ASSERT_EQ(chown(Path(folder).c_str(), kOtherUserId, kOtherGroupId), 0);
    ASSERT_EQ(chmod(Path(folder).c_str(), 01777), 0);
    const std::string link = Path(folder + "/" + c.name);
    const std::string& secret =
        std::string(c.name) == "model.mtl" ? secret_material : secret_texture;
    std::string why;
    ASSERT_TRUE(PlantLinkOfThirdUser(secret, link, &why)) << why;
    const SceneFileRead read =
        ReadSceneFile(QString::fromStdString(obj), nullptr);
    ASSERT_NE(read.scene, nullptr) << read.reason;
    EXPECT_EQ(Texts(read.refused),
              std::vector<std::string>{link + ": " + PlantedLinkRefusal(link)});
    const SceneSummary summary = Summary(read.scene);
    EXPECT_EQ(summary.diffuse, c.diffuse);
    EXPECT_EQ(summary.texture_width, c.texture_width);
  }
}

// A port of 127.0.0.1 that counts the connections made to it and ends each
// at once, so that a read that connects gets an error instead of waiting
// for an answer.
class LoopbackListener {
 public:
  LoopbackListener() {
    socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    listening_ = socket_ >= 0 && bind(socket_, generic, size) == 0 &&
                 listen(socket_, 16) == 0 &&
                 getsockname(socket_, generic, &size) == 0 &&
                 pipe2(wake_, O_CLOEXEC) == 0;
    port_ = ntohs(address.sin_port);
    if (listening_) thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackListener() {
    if (thread_.joinable()) {
      EXPECT_EQ(write(wake_[1], "x", 1), 1);
      thread_.join();
    }
    for (const int descriptor : {socket_, wake_[0], wake_[1]}) {
      if (descriptor >= 0) close(descriptor);
    }
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool listening() const { return listening_; }
  int connections() const { return connections_; }
  // The address of `file` on this port through `scheme`.
  std::string Url(const std::string& scheme, const std::string& file) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + "/" + file;
  }

 private:
  void Serve() {
    for (;;) {
      pollfd events[2] = {{socket_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(events, 2, -1) < 0) continue;
      if (events[1].revents != 0) return;
      const int connection = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      ++connections_;
      close(connection);
    }
  }

  int socket_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  bool listening_ = false;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// A scene of one triangle whose state names the image at `name`, written
// with the image's name alone; its path.
bool WriteSceneNamingImage(const std::string& path, const std::string& name) {
  osg::ref_ptr<osg::Image> image = RedImage(kTextureWidth);
  image->setFileName(name);
  osg::ref_ptr<osg::Group> scene = Triangle();
  scene->getOrCreateStateSet()->setTextureAttribute(
      0, new osg::Texture2D(image.get()));
  return osgDB::writeNodeFile(*scene, path,
                              new osgDB::Options("WriteImageHint=UseExternal"));
}

// A scene whose ProxyNode names the node at `name`.
bool WriteSceneNamingProxyChild(const std::string& path,
                                const std::string& name) {
  osg::ref_ptr<osg::ProxyNode> proxy = new osg::ProxyNode;
  proxy->setFileName(0, name);
  osg::ref_ptr<osg::Group> scene = Triangle();
  scene->addChild(proxy.get());
  return osgDB::writeNodeFile(*scene, path);
}

// A scene whose PagedLOD shows a triangle and names the child `name` in
// `folder`, for any distance.
bool WriteSceneNamingPagedChild(const std::string& path,
                                const std::string& folder,
                                const std::string& name) {
  osg::ref_ptr<osg::PagedLOD> paged = new osg::PagedLOD;
  paged->setDatabasePath(folder);
  paged->addChild(Triangle().get(), 0, 1e7);
  paged->setFileName(1, name);
  paged->setRange(1, 0, 1e7);
  return osgDB::writeNodeFile(*paged, path);
}

std::string SceneFileTest::WriteSceneNaming(const std::string& what,
                                            const std::string& name,
                                            const std::string& folder) {
  if (what == "material file") {
    return Write(folder + "/model.obj", ObjNamingMaterials(name));
  }
  if (what == "texture") {
    Write(folder + "/model.mtl", "newmtl red\nKd 1 0 0\nmap_Kd " + name + "\n");
    return Write(folder + "/model.obj", ObjNamingMaterials("model.mtl"));
  }
  const std::string scene = Path(folder + "/scene.osgt");
  const bool written = what == "image of a node"
                           ? WriteSceneNamingImage(scene, name)
                           : WriteSceneNamingProxyChild(scene, name);
  return written ? scene : std::string();
}

TEST_F(SceneFileTest, ANetworkAddressInASceneIsRefusedByNameUnasked) {
  // osgDB would hand such a name to its curl plugin, which connects and
  // waits for an answer with no limit; the scene is read without the file.
  struct Case {
    const char* what;
    std::string scheme;
    const char* file;
    osg::Vec4 diffuse;
  };
  const Case kCases[] = {
      {"material file", "http", "m.mtl", osg::Vec4()},
      {"texture", "http", "t.png", kRed},
      {"texture", "https", "t.png", kRed},
      {"texture", "ftp", "t.png", kRed},
      {"texture", "file", "t.png", kRed},
      {"image of a node", "http", "t.png", osg::Vec4()},
      {"child of a proxy", "http", "child.osgt", osg::Vec4()},
  };
  int number = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.what) + " " + c.scheme);
    LoopbackListener listener;
    ASSERT_TRUE(listener.listening());
    const std::string folder = "case" + std::to_string(++number);
    boost::filesystem::create_directories(Path(folder));
    const std::string url = listener.Url(c.scheme, c.file);
    const std::string scene = WriteSceneNaming(c.what, url, folder);
    ASSERT_FALSE(scene.empty());
    const SceneFileRead read =
        ReadSceneFile(QString::fromStdString(scene), nullptr);
    ASSERT_NE(read.scene, nullptr) << read.reason;
    EXPECT_EQ(Texts(read.refused),
              std::vector<std::string>{
                  url + ": it is a network address, which the 3D views never "
                        "open"});
    const SceneSummary summary = Summary(read.scene);
    EXPECT_EQ(summary.vertex_count, 3u);
    EXPECT_EQ(summary.diffuse, c.diffuse);
    EXPECT_EQ(summary.texture_width, 0);
    EXPECT_EQ(listener.connections(), 0);
  }
}

// The later-read options that the first PagedLOD of `scene` hands to the
// pager.
const osgDB::Options* PagerOptionsOf(osg::Node* scene) {
  osg::Group* group = scene == nullptr ? nullptr : scene->asGroup();
  auto* paged = dynamic_cast<osg::PagedLOD*>(group);
  if (paged == nullptr) return nullptr;
  return dynamic_cast<const osgDB::Options*>(paged->getDatabaseOptions());
}

TEST_F(SceneFileTest, APagedChildAtANetworkAddressIsRefusedWhenThePagerAsks) {
  // The viewer's database pager reads a PagedLOD's child long after the
  // scene was read, with the node's options (osgDB's own, without them).
  LoopbackListener listener;
  ASSERT_TRUE(listener.listening());
  // The node names the folder of its children, which comes before the
  // child's name.
  const std::string url = listener.Url("http", "child.osgt");
  ASSERT_TRUE(WriteSceneNamingPagedChild(
      Path("scene.osgt"), listener.Url("http", ""), "child.osgt"));
  const SceneFileRead read =
      ReadSceneFile(QString::fromStdString(Path("scene.osgt")), nullptr);
  ASSERT_NE(read.scene, nullptr) << read.reason;
  const osgDB::Options* options = PagerOptionsOf(read.scene.get());
  // As the pager reads the child.
  auto* paged = static_cast<osg::PagedLOD*>(read.scene.get());
  osgDB::ReaderWriter::ReadResult child = osgDB::Registry::instance()->readNode(
      paged->getDatabasePath() + paged->getFileName(1), options, false);
  EXPECT_EQ(child.getNode(), nullptr);
  EXPECT_EQ(listener.connections(), 0);
  const auto* later = dynamic_cast<const LaterReadsUnderRule*>(
      options == nullptr ? nullptr : options->getReadFileCallback());
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(Texts(later->refused()),
            std::vector<std::string>{
                url + ": it is a network address, which the 3D views never "
                      "open"});
}

TEST_F(SceneFileTest, CancellingTheLaterReadsEndsThemAtOnce) {
  // The pager's thread reads a child that its reader (the tests' stand-in,
  // gui/scene_read/reader/fake_reader_main.cc) takes ten minutes over, as
  // the view closes: the read ends well before.
  SceneCheckOptions check;
  check.program = ZEPHAL_FAKE_SCENE_READER;
  const osg::ref_ptr<osgDB::Options> options =
      LaterReadOptions(nullptr, folder_.string(), check);
  auto* later =
      dynamic_cast<LaterReadsUnderRule*>(options->getReadFileCallback());
  ASSERT_NE(later, nullptr);
  const std::string child = Path("wait600000-child.osgb");
  ASSERT_TRUE(osgDB::writeNodeFile(*Triangle(), child));
  osgDB::ReaderWriter::ReadResult result;
  std::thread pager([&] {
    result = osgDB::Registry::instance()->readNode(child, options.get(), false);
  });
  // Its reader has begun.
  for (int look = 0; look < 6000 && !boost::filesystem::exists(child + ".pid");
       ++look) {
    usleep(10000);
  }
  const auto cancelled = std::chrono::steady_clock::now();
  later->CancelAll();
  pager.join();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled,
            std::chrono::minutes(1));
  EXPECT_EQ(result.getNode(), nullptr);
  // Nothing was refused; a child asked for since is not read.
  EXPECT_TRUE(later->refused().empty());
  ASSERT_TRUE(osgDB::writeNodeFile(*Triangle(), Path("child.osgb")));
  EXPECT_EQ(osgDB::Registry::instance()
                ->readNode(Path("child.osgb"), options.get(), false)
                .getNode(),
            nullptr);
}

// The descriptors this process holds open.
std::vector<std::string> OpenDescriptors() {
  std::vector<std::string> descriptors;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/self/fd")) {
    descriptors.push_back(entry.path().filename().string());
  }
  std::sort(descriptors.begin(), descriptors.end());
  return descriptors;
}

TEST_F(SceneFileTest, AReadLeavesNoDescriptorNorPrivateFolder) {
  // The model, its material file and its texture are held open, and reach
  // the readers by the names of their descriptors, only while the read
  // lasts; the window keeps nothing of a read, beyond its reading
  // processes.
  const std::string obj = WriteTexturedObj("textured", {});
  Write("Product1_0.ply",
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
        "property float y\nproperty float z\nelement face 1\n"
        "property list uchar int vertex_indices\nend_header\n"
        "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  const std::string temporary = Path("tmp");
  ASSERT_TRUE(boost::filesystem::create_directory(temporary));
  const TemporaryFolderAs temporary_folder(temporary);
  ASSERT_EQ(QDir::tempPath().toStdString(), temporary);
  // A reading program started under that folder, its starts counted.
  SceneCheckOptions check;
  check.program = Write(
      "reader", "#!/bin/sh\necho started >> '" + Path("starts") + "'\nexec '" +
                    SceneCheckProgramBesideThis() + "' \"$@\"\n");
  ASSERT_EQ(chmod(check.program.c_str(), 0700), 0);
  for (const std::string& path : {obj, Path("Product1_0.ply")}) {
    SCOPED_TRACE(path);
    // The first reads start the process that reads and the one that
    // stands ready for the next, and load the readers' plugins.
    for (int i = 0; i < 2; ++i) {
      ASSERT_NE(
          ReadSceneFile(QString::fromStdString(path), nullptr, check).scene,
          nullptr);
    }
    for (int look = 0; look < 6000 && Contents(Path("starts")).size() <
                                          std::string("started\n").size() * 2;
         ++look) {
      usleep(10000);
    }
    const std::vector<std::string> descriptors = OpenDescriptors();
    const SceneFileRead read =
        ReadSceneFile(QString::fromStdString(path), nullptr, check);
    ASSERT_NE(read.scene, nullptr) << read.reason;
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
  EXPECT_EQ(FileNamesIn(temporary), std::vector<std::string>());
}

TEST_F(SceneFileTest, ATileStoppedAtTheShareIsReadOnceUntilItIsReplaced) {
  // A paged tile whose read the reads' share stops (the tests' stand-in
  // reader takes 96 MB as it reads it, beside a share of 32 MB), asked for
  // again at every frame: read once and named once, until the file is
  // replaced, even written again in place to the same size with its time
  // of modification set back; a new read of the product tries it anew.
  constexpr int64_t kMegabyte = 1 << 20;
  SceneReadShare share([] { return MachineMemory{64 * kMegabyte, -1}; });
  SceneCheckOptions check;
  check.program = ZEPHAL_FAKE_SCENE_READER;
  check.share = &share;
  const osg::ref_ptr<osgDB::Options> options =
      LaterReadOptions(nullptr, folder_.string(), check);
  const auto* later =
      dynamic_cast<LaterReadsUnderRule*>(options->getReadFileCallback());
  ASSERT_NE(later, nullptr);
  const std::string tile = Path("growreading-tile.osgb");
  ASSERT_TRUE(osgDB::writeNodeFile(*Triangle(), tile));
  const auto ask = [&tile](const osgDB::Options* with) {
    return osgDB::Registry::instance()->readNode(tile, with, false).getNode();
  };
  for (int request = 0; request < 3; ++request) {
    EXPECT_EQ(ask(options.get()), nullptr);
  }
  EXPECT_EQ(later->reads(), 1);
  ASSERT_EQ(later->refused().size(), 1u);
  EXPECT_EQ(later->refused()[0].path, tile);
  EXPECT_EQ(later->refused()[0].reason, SceneReadMemoryShortReason(32));

  struct stat before;
  ASSERT_EQ(stat(tile.c_str(), &before), 0);
  const std::string bytes = Contents(tile);
  {
    std::ofstream again(tile, std::ios::binary | std::ios::trunc);
    again << bytes;
  }
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, tile.c_str(), times, 0), 0);
  struct stat after;
  ASSERT_EQ(stat(tile.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  for (int request = 0; request < 3; ++request) {
    EXPECT_EQ(ask(options.get()), nullptr);
  }
  EXPECT_EQ(later->reads(), 2);
  EXPECT_EQ(later->refused().size(), 1u);

  const osg::ref_ptr<osgDB::Options> anew =
      LaterReadOptions(nullptr, folder_.string(), check);
  EXPECT_EQ(ask(anew.get()), nullptr);
  EXPECT_EQ(
      dynamic_cast<LaterReadsUnderRule*>(anew->getReadFileCallback())->reads(),
      1);
}

}  // namespace
}  // namespace zephal
