#ifndef ZEPHAL_GUI_CORE_STEP_ITEMS_H_
#define ZEPHAL_GUI_CORE_STEP_ITEMS_H_

// The step items of a reconstruction in the project tree: child i of a
// reconstruction item is step level i + 1 (1 features, 2 bundle adjustment,
// 3 dense point cloud, 4 mesh and texture). Each holds up to seven integer
// values, its text and its tooltip; the window keeps them as item data under
// the roles kStepRoleBase + k.

#include <QString>
#include <array>
#include <vector>

namespace zephal {

// Qt::UserRole + 1: the role of a step's first value.
constexpr int kStepRoleBase = 257;
constexpr int kStepValueCount = 7;

// Step status values.
constexpr int kStepDone = 0;
constexpr int kStepFailed = 1;
constexpr int kStepCancelled = 2;
constexpr int kStepRunning = 3;

// Positions of the values. Every level has the status first.
constexpr int kStatusValue = 0;
// Level 1.
constexpr int kModeValue = 1;
constexpr int kPairNumberValue = 2;
// Level 2.
constexpr int kFastValue = 1;
constexpr int kModelValue = 2;
constexpr int kReconCountValue = 3;
constexpr int kAdjustFocalValue = 4;
constexpr int kAdjustPrincipalPointValue = 5;
constexpr int kAdjustDistortionValue = 6;
// Level 4 and any level after it.
constexpr int kOutputValue = 1;
constexpr int kVertexValue = 2;
constexpr int kFaceValue = 3;

extern const char* const kStepStatusTexts[4];
// Engine camera-model codes by the AT settings' camera-model index.
extern const char* const kCameraModelCodes[3];
// Dense output formats by the dense settings' format index.
extern const char* const kOutputFormats[4];

using StepValues = std::array<int, kStepValueCount>;

struct StepItem {
  StepValues values{};
  QString text;
  QString tooltip;
};

// The settings of the AT run that its steps record (index values of the AT
// settings dialog's combo boxes; 0 means on for the switches).
struct SfmStepSettings {
  int stage = 0;  // 1: bundle adjustment only
  int pairing = 0;
  int window = 1;
  int camera_model = 0;
  int fast = 0;
  int focal = 0;
  int principal_point = 0;
  int distortion = 0;
};

// The settings of the dense run that its steps record.
struct MvsStepSettings {
  int stage = 0;  // 1: mesh only
  int format = 0;
};

// The number of previous photographs of sequential pairing that the AT
// settings' sequence-length index stands for ("3" to "20"); 0 outside.
int SequenceLengthOfIndex(int window_index);

// Texts of the steps: the status text of a value outside 0-3 is its number,
// the code or format text of a value outside its table is empty.
QString StepStatusText(int status);
QString FeatureStepText(int status);
QString FeatureStepTooltip(int mode, int pair_number);
QString AdjustmentStepText(int status, int model_count);
QString AdjustmentStepTooltip(const StepValues& values);
QString DenseStepText(int status);
QString MeshStepText(int level, int status);
// The mesh step shows a full-width colon while it is made at the start of a
// run, an ASCII one once a run has ended or the project was read.
QString MeshStepTooltip(int output, bool while_starting);

// A step of the given level (1-based; above 3 a mesh step showing `level`)
// with its text and the tooltip shown after reading a project.
StepItem MakeStepItem(int level, const StepValues& values);

// The AT step update. Phases: 0 start, 2 features done, 3 final with
// `model_count` and `status`, 4 cancelled; other phases change nothing. A
// final status other than done also gives it to every step still running.
void UpdateSfmSteps(const SfmStepSettings& settings, int phase, int model_count,
                    int status, std::vector<StepItem>* steps);

// The dense step update. Phases: 0 start with vertex `a` and face `b`, 2
// point cloud done, 3 final with status `b` (given to every step still
// running when it is not done), 4 cancelled.
void UpdateMvsSteps(const MvsStepSettings& settings, int phase, int a, int b,
                    std::vector<StepItem>* steps);

// The running step of a run whose program ended without its final record
// is marked failed; when no step is running, a failed bundle adjustment
// step (AT run) or mesh step (dense run) records the run.
void MarkRunFailed(bool sparse_run, const SfmStepSettings& sfm_settings,
                   const MvsStepSettings& mvs_settings,
                   std::vector<StepItem>* steps);

// The steps a run that its program refused before any work leaves (it
// changed no file): those the reconstruction had before it, `before`. A
// reconstruction that had none (a new one) has nothing to keep: its
// `running` steps, those the run started with, read failed.
std::vector<StepItem> StepsAfterRefusedRun(const std::vector<StepItem>& before,
                                           std::vector<StepItem> running);

// Whether a dense run can start on a reconstruction with these steps: a
// successful bundle adjustment as the last of two steps, or three or more
// steps. Never on the project's photo root.
bool DenseRunAllowed(bool is_photo_root, const std::vector<StepItem>& steps);

// The number in a reconstruction item's text ("重建12" gives 12): the
// decimal value from its first digit to the end; 0 without a digit.
int ReconNumberOfText(const QString& text);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_STEP_ITEMS_H_
