// What the reading program makes of files that claim what their bytes
// cannot hold, and of sound ones a check could misjudge, each read in a
// reading process of its own as the 3D views read it
// (gui/scene_read/reader/read_budget_hooks.h): the time to its verdict
// (real time), the memory the process took beyond what it held at the
// read's start (memory_taken_mb, as the window samples it), and the verdict
// in the label ("read", "damaged: ...", "stopped at the cap", the pictures
// drawn and the files named refused). Program 0 is this build's
// lumeth-scene-check; program 1 the one the environment variable
// ZEPHAL_OLD_SCENE_CHECK names (another build, for a figure before a
// change), skipped without it. Every read is capped at 3 GB, a guard for a
// shared machine: a read stopped there took at least that much.
//
// The files: a root whose ProxyNodes name a 40 x 40 grid then a 300 x 300
// one (plain, compressed, two ProxyNodes, the larger first); an OBJ model
// and an OSGB scene naming a 3.6 KB JPEG claiming 16000 x 16000, a model
// naming one of 143 KB claiming 30000 x 30000 and one naming eight of 15
// KB claiming 26000 x 26000; tiles holding a DDS, an HDR and a KTX picture
// claiming 60000 x 60000; compressed scenes whose first object claims 2^40
// bytes with 4 GB of zeros after it, and of version 111 with 4 GB of zeros
// after the scene.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <osg/NodeVisitor>
#include <osg/StateSet>
#include <osgDB/FileNameUtils>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "gui/scene_read/reader/inside_claim_files.h"
#include "gui/scene_read/shared/read_budget.h"
#include "gui/scene_read/shared/read_result.h"
#include "gui/scene_read/window/gate.h"
#include "gui/scene_read/window/handover.h"
#include "gui/scene_read/window/reader_process.h"
#include "gui/scene_read/window/sound_products.h"
#include "scene_bench_files.h"
#include "util/file_opening.h"
#include "util/file_writing.h"

namespace zephal {
namespace {

namespace claims = inside_claims;

constexpr int64_t kMegabyte = 1 << 20;
constexpr int64_t kCap = 3072 * kMegabyte;

const BenchFolder& Folder() {
  static const BenchFolder folder("zephal-evidence-bench");
  return folder;
}

std::string PathOf(const std::string& name) {
  return Folder().path() + "/" + name;
}

// Writes `bytes` at the bench folder's `name`; its path. A file that cannot
// be written ends the bench.
std::string Write(const std::string& name, const std::string& bytes) {
  const std::string path = PathOf(name);
  try {
    WriteFileContents(path, bytes);
  } catch (const FileWriteError&) {
    std::abort();
  }
  return path;
}

std::string Must(const std::string& path) {
  if (path.empty()) std::abort();
  return path;
}

std::string Must(bool written, const std::string& path) {
  return Must(written ? path : std::string());
}

// The files of the cases, written once.
struct EvidenceCase {
  const char* name;
  std::string (*write)();
};

std::string GridsThroughProxies(bool compressed,
                                std::vector<std::vector<int>> proxies) {
  std::vector<std::vector<std::string>> names;
  for (const std::vector<int>& sides : proxies) {
    names.emplace_back();
    for (const int side : sides) {
      const std::string name =
          "grid" + std::to_string(side) + (compressed ? "z" : "") + ".osgb";
      if (access(PathOf(name).c_str(), F_OK) != 0 &&
          !WriteOsgbMesh(PathOf(name), side, compressed)) {
        std::abort();
      }
      names.back().push_back(name);
    }
  }
  const std::string root = "root" + std::to_string(proxies.size()) +
                           (compressed ? "z" : "") +
                           std::to_string(proxies[0][0]) + ".osgb";
  return Must(WriteProxies(PathOf(root), names), PathOf(root));
}

// A JPEG of `side` x `side` pixels of every shade claiming `claimed` a side,
// at `name`.
void JpegClaiming(const std::string& name, int side, int claimed) {
  Write(name,
        claims::JpegClaiming(claims::WrittenPicture("jpg", side, side, false),
                             claimed, claimed));
}

const EvidenceCase kCases[] = {
    {"b then c through one ProxyNode",
     [] {
       return GridsThroughProxies(false, {{40, 300}});
     }},
    {"the same, compressed",
     [] {
       return GridsThroughProxies(true, {{40, 300}});
     }},
    {"b and c through two ProxyNodes",
     [] {
       return GridsThroughProxies(false, {{40}, {300}});
     }},
    {"c then b through one ProxyNode",
     [] {
       return GridsThroughProxies(false, {{300, 40}});
     }},
    {"an OBJ naming a JPEG claiming 16000 x 16000",
     [] {
       JpegClaiming("a.jpg", 40, 16000);
       return Must(WriteObjNaming(PathOf("a.obj"), {"a.jpg"}));
     }},
    {"an OSGB naming a JPEG claiming 16000 x 16000",
     [] {
       JpegClaiming("b.jpg", 40, 16000);
       return Must(WriteOsgbNaming(PathOf("b.osgb"), "b.jpg", "UseExternal"),
                   PathOf("b.osgb"));
     }},
    {"an OBJ naming a JPEG claiming 30000 x 30000",
     [] {
       JpegClaiming("c.jpg", 290, 30000);
       return Must(WriteObjNaming(PathOf("c.obj"), {"c.jpg"}));
     }},
    {"an OBJ naming eight JPEGs claiming 26000 x 26000",
     [] {
       std::vector<std::string> pictures;
       for (int i = 0; i < 8; ++i) {
         pictures.push_back("d" + std::to_string(i) + ".jpg");
         JpegClaiming(pictures.back(), 88, 26000);
       }
       return Must(WriteObjNaming(PathOf("d.obj"), pictures));
     }},
    {"a DDS claiming 60000 x 60000 inside",
     [] {
       return Write(
           "e.osgb",
           claims::TileHolding(
               Write("e.dds", claims::PictureClaiming("dds", 60000, 60000)),
               false));
     }},
    {"an HDR claiming 60000 x 60000 inside",
     [] {
       return Write("f.osgb",
                    claims::TileHolding(
                        Write("f.hdr", claims::HdrPicture(60000, 4)), false));
     }},
    {"a KTX claiming 60000 x 60000 inside",
     [] {
       return Write(
           "g.osgb",
           claims::TileHolding(
               Write("g.ktx", claims::PictureClaiming("ktx", 60000, 60000)),
               false));
     }},
    {"compressed, claiming 2^40 bytes, 4 GB of zeros",
     [] {
       return Write("h.osgb", claims::CompressedOsgbClaiming(
                                  uint64_t{1} << 40, 4096 * kMegabyte, 161));
     }},
    {"compressed, version 111, 4 GB of zeros after its scene",
     [] {
       return Write("i.osgb",
                    claims::CompressedOsgb(true, 4096 * kMegabyte, 111));
     }},
};

// The pictures a scene draws.
class PicturesDrawn : public osg::NodeVisitor {
 public:
  PicturesDrawn() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
  void apply(osg::Drawable& drawable) override {
    Count(drawable.getStateSet());
  }
  void apply(osg::Node& node) override {
    Count(node.getStateSet());
    traverse(node);
  }
  int pictures = 0;

 private:
  void Count(const osg::StateSet* state) {
    if (state == nullptr) return;
    const osg::StateAttribute* texture =
        state->getTextureAttribute(0, osg::StateAttribute::TEXTURE);
    if (texture != nullptr && texture->asTexture() != nullptr &&
        texture->asTexture()->getImage(0) != nullptr &&
        texture->asTexture()->getImage(0)->data() != nullptr) {
      ++pictures;
    }
  }
};

// The verdict on a read, in few words.
std::string VerdictOf(const SceneReaderOutcome& outcome,
                      const SceneFileRead& read) {
  using Kind = SceneReaderOutcome::Kind;
  switch (outcome.kind) {
    case Kind::kPastShare:
      return "stopped at the cap";
    case Kind::kEnded:
      return "the reader ended (status " +
             std::to_string(outcome.status.ShellCode()) + ")";
    case Kind::kRunaway:
      return "stopped as a runaway";
    case Kind::kNoProgress:
      return "stopped without progress";
    case Kind::kAnswered:
      break;
    default:
      return "not read apart";
  }
  if (read.scene == nullptr) {
    return IsDamagedFileReason(read.reason)
               ? "damaged: " +
                     read.reason.substr(DamagedFileReason("").size(), 60)
               : read.reason.substr(0, 60);
  }
  PicturesDrawn drawn;
  read.scene->accept(drawn);
  return "read, " + std::to_string(drawn.pictures) + " pictures, " +
         std::to_string(read.refused.size()) + " named refused";
}

void BM_WhatAReadMakesOfAClaim(benchmark::State& state) {
  const EvidenceCase& evidence = kCases[state.range(0)];
  const char* old_program = std::getenv("ZEPHAL_OLD_SCENE_CHECK");
  if (state.range(1) == 1 && old_program == nullptr) {
    state.SkipWithError("ZEPHAL_OLD_SCENE_CHECK names no program");
    return;
  }
  const std::string program =
      state.range(1) == 0 ? ZEPHAL_SCENE_CHECK : old_program;
  const std::string path = evidence.write();
  std::string reason;
  const int file = OpenFileToRead(path, &reason);
  if (file < 0) {
    state.SkipWithError(reason.c_str());
    return;
  }
  SceneReaderLimits limits = ReaderLimitsOf(file, path);
  limits.memory_cap = kCap;
  std::string verdict;
  int64_t taken = 0;
  for (auto _ : state) {
    std::string error;
    const std::unique_ptr<SceneReaderProcess> process =
        SceneReaderProcess::Start(program, &error);
    if (process == nullptr) {
      state.SkipWithError(error.c_str());
      break;
    }
    SceneReadRequest request;
    request.file = path;
    request.file_descriptor = file;
    request.handover_descriptor = MakeSceneHandoverFile();
    const SceneReaderOutcome outcome = process->Read(request, limits, nullptr);
    const SceneFileRead read =
        outcome.kind == SceneReaderOutcome::Kind::kAnswered && outcome.code == 0
            ? ReadSceneHandover(request.handover_descriptor)
            : SceneFileRead();
    close(request.handover_descriptor);
    verdict = VerdictOf(outcome, read);
    taken = outcome.memory_taken;
  }
  close(file);
  state.SetLabel(std::string(evidence.name) + " (" +
                 std::to_string(limits.file_bytes) + " B): " + verdict);
  state.counters["memory_taken_mb"] =
      static_cast<double>(taken) / static_cast<double>(kMegabyte);
}
BENCHMARK(BM_WhatAReadMakesOfAClaim)
    ->ArgsProduct({benchmark::CreateDenseRange(0, std::size(kCases) - 1, 1),
                   {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zephal
