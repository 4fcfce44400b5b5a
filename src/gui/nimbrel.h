#ifndef ZEPHAL_GUI_NIMBREL_H_
#define ZEPHAL_GUI_NIMBREL_H_

// The main window of the desktop application. It owns the main form, the two
// result side panels, the settings dialogs, the models of the photo and match
// tables, the 3D views, the running job and the recent-project list, and
// receives every user action as one of its slots.
//
// The slot bodies live in one file per area: nimbrel.cc (start, close, Help
// menu, forwards), nimbrel_project.cc (projects and reconstructions),
// nimbrel_photos.cc (photographs and groups), nimbrel_jobs.cc (engine and
// dense runs), nimbrel_results.cc (result tabs, boxes, match view) and
// nimbrel_views.cc (3D views).

#include <QItemSelection>
#include <QMainWindow>
#include <QModelIndex>
#include <QString>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/project_folder_lock.h"
#include "engine/status_protocol.h"
#include "gui/at_setting_dialog.h"
#include "gui/boost_comm.h"
#include "gui/core/bounding_boxes.h"
#include "gui/core/config_file.h"
#include "gui/core/engine_input_file.h"
#include "gui/core/file_edit.h"
#include "gui/core/file_edit_wait.h"
#include "gui/core/file_save.h"
#include "gui/core/group_camera.h"
#include "gui/core/job_outcome.h"
#include "gui/core/match_files.h"
#include "gui/core/project_file.h"
#include "gui/core/recon_in_use.h"
#include "gui/core/result_model.h"
#include "gui/core/run_log.h"
#include "gui/core/step_items.h"
#include "gui/engine_job.h"
#include "gui/mvs_setting_dialog.h"
#include "gui/scene_read/scene_read.h"
#include "gui/scene_read_bar.h"
#include "gui/scene_viewer.h"
#include "ui_mvs_side_panel.h"
#include "ui_nimbrel.h"
#include "ui_sfm_side_panel.h"
#include "util/tick_clock.h"

class QCloseEvent;
class QStandardItemModel;
class QTreeWidgetItem;

namespace zephal {

class UserDialogs;

// An edit of the file at `path` by `step`, as EditFile makes it.
using EditFileFunction = std::function<FileEditReport(
    const QString& path, const EditStepOf& step, const SeenFile* seen,
    const FileEditOptions& options)>;

// What the window takes from its surroundings. The program fills it from the
// desktop (NimbrelSetup::ForThisProgram); tests point the folders elsewhere
// and answer the dialogs themselves.
struct NimbrelSetup {
  // Ctrl was held while the program started: keep the diagnostic match views.
  bool diagnostic_mode = false;
  // Folder of Config.txt.
  QString config_folder;
  // Folder of the program: the manual and the engine lie there.
  QString program_folder;
  // Home folder; new projects go to its "Lumeth工程" until Config.txt names
  // another folder.
  QString home_folder;
  // Answers message boxes and runs modal dialogs; not owned. Null: the real
  // Qt dialogs.
  UserDialogs* dialogs = nullptr;
  // The status queues of the jobs (tests give each window names of its
  // own), how often a running job is polled, and how long a stopped
  // program may take to end before it is killed.
  StatusQueueNames job_queues;
  // False when the caller holds the machine-wide lock of those names.
  bool lock_job_queues = true;
  int job_poll_interval_ms = 1000;
  int job_stop_wait_ms = 5000;
  // How the window makes an edit of a file (gui/core/file_edit.h), on the
  // edit's own thread (gui/core/file_edit_wait.h) with the options that
  // carry its cancel; null: EditFile. Tests give one that fails before it
  // reads, as an edit that waited in vain for the file's lock does, or one
  // that waits until they let it go on.
  EditFileFunction edit_file;
  // How long an edit goes on before the window shows that it waits.
  int edit_wait_shown_after_ms = 500;
  // How the 3D views read the file they show, on a reading thread
  // (gui/scene_read/window/read_job.h); null: ReadSceneFile. Tests give one
  // that goes on until they let it end.
  SceneReadFunction read_scene;
  // The clock by which the views show how long a read has taken; null:
  // the machine's steady clock.
  TickClock steady_clock;

  // The user's configuration folder, the running program's folder and the
  // user's home folder.
  static NimbrelSetup ForThisProgram(bool diagnostic_mode);
};

class Nimbrel : public QMainWindow {
  Q_OBJECT
  friend class NimbrelProjectTest;
  friend class NimbrelJobTest;
  friend class NimbrelPhotosTest;
  friend class NimbrelResultsTest;
  friend class NimbrelViewsTest;
  friend class NimbrelTwoWindowsTest;
  friend class NimbrelUnreadableFilesTest;
  friend class NimbrelAfterEditTest;
  friend class NimbrelSceneReadsTest;
  friend class NimbrelEditWaitTest;

 public:
  explicit Nimbrel(const NimbrelSetup& setup);
  ~Nimbrel() override;

  bool diagnosticMode() const { return diagnosticMode_; }
  const QString& defaultRootDir() const { return defaultRootDir_; }
  const std::vector<std::string>& recentProjects() const {
    return recentProjects_;
  }

 protected:
  void closeEvent(QCloseEvent* event) override;

  // The slots in the order in which the window declares them.
 private slots:
  void openfolderoutput();
  void texturecheckbox(int state);
  void margincheckbox(int state);
  void UpdateSfm(int nID);
  void ClearUI();
  void HandleTreeSelectionChanged(int nFlag);
  void sfmSpinbox(double value);
  void sfmSpinbox2(double value);
  void sfmSpinbox3(double value);
  void sfmSpinbox4(double value);
  void sfmSpinbox5(double value);
  void sfmSpinbox6(double value);
  void sfmcomboBoxSelected(int index);
  void mvscomboBoxSelected(int index);
  void NewProject();
  void OpenProject();
  void OpenProjectWith();
  void CloseProject();
  void ActionHelp();
  void ActionCode();
  void ActionAbout();
  void ProductSFM();
  void ProductMVS();
  void CancelProduct();
  void treeClicked(QTreeWidgetItem* item, int column);
  void UpdateUserFocal(const QModelIndex& topLeft,
                       const QModelIndex& bottomRight);
  void AddPhotos();
  void AddPhotosDir();
  void DeletePhotos();
  void AddGroup();
  void DeleteGroup();
  void DeleteAllGroups();
  void TreeLeftRightClicked(QTreeWidgetItem* item, int column);
  void DisplayMatch();
  void DeleteRecon();
  void tableViewSelected(const QItemSelection& q1, const QItemSelection& q2);
  void tableViewSelected2(const QItemSelection& q1, const QItemSelection& q2);
  void comboBoxSelected(int nIndex);
  void tabMainClicked(int index);
  void treeSelectionChanged();

 private:
  // Constructor steps.
  void CreateSceneViews(const TickClock& clock);
  void CreateSidePanels();
  void ArrangePickedCameraFields();
  void ReadConfig();
  void LabelRecentButtons();
  void PlaceWindow();
  void ShareSplitters();
  void CreateTableModels();
  void RemoveDiagnosticTabs();
  void Connect();

  // nimbrel_views.cc
  void SetUpSfmViewer();
  void SetUpMvsViewer();
  // Reload set: starts the read of the scene file at `path` for the AT
  // view (StartSceneRead), which SfmSceneRead shows with the boxes of
  // boxList_ once it ended; reload 0: redraws only the boxes, at once,
  // also while a read goes on.
  void LoadSfmScene(SceneViewer* viewer, const QString& path, int reload);
  // Starts the read of the dense product at `path`, which MvsSceneRead
  // shows with the boxes of boxList_ once it ended.
  void LoadMvsScene(SceneViewer* viewer, const QString& path);
  // Empties the view of `viewer` and reads `path` for it off the window's
  // thread, letting a read it had go; the bar above the view names the
  // file and offers to cancel the read until it ends.
  void StartSceneRead(SceneViewer* viewer, const QString& path);
  // The read of the AT view's scene ended: the scene is shown, or else
  // named with its reason in one message with the AT result's other files
  // that could not be read (sparseUnread_).
  void SfmSceneRead(const QString& path, const SceneFileRead& read);
  // The read of a dense product ended: it is shown, or the view stays
  // empty.
  void MvsSceneRead(const QString& path, const SceneFileRead& read);
  // The user cancelled the read of the view of `viewer`: it stays empty,
  // the log pane says so, and the next click on its tab reads again.
  void CancelSceneRead(SceneViewer* viewer);
  // The read of the view of `viewer`, when one goes on, is no longer
  // wanted: it is let go unseen and the view emptied.
  void DropSceneRead(SceneViewer* viewer);
  SceneReadJob& ReadJobOf(SceneViewer* viewer);
  SceneReadBar* ReadBarOf(SceneViewer* viewer);
  // A line in the log pane for each file a shown scene names that the file
  // rule refused (the scene is shown without it).
  void LogRefusedSceneFiles(const std::vector<RefusedFile>& refused);
  // The line in the log pane of what the file at `path` holds that the
  // views left out, when it holds any.
  void LogLeftOutSceneContent(const QString& path,
                              const std::vector<std::string>& left_out);
  // The log pane's lines for what the later reads of a shown scene refused,
  // could not read, left out or did not load.
  void LogLaterReadNews(const LaterReadNews& news);
  // The message of the AT result of reconstruction `recon_number` whose
  // files of `unread` could not be read; nothing when there are none.
  void TellUnreadAtResult(int recon_number, const QStringList& unread);
  // Lets the read of the view go (DropSceneRead), removes the scene and
  // the boxes from the view and renders one frame.
  void ClearSceneView(SceneViewer* viewer);
  // The model chosen in the AT panel's model selector, null for none.
  const ResultModel* ShownModel() const;
  bool ShownModelHoldsImage(int image_id) const;
  // A pick of the AT view: shows the camera and outlines the picked one.
  void CameraPicked(int image_id, osg::Node* node);
  // No camera is picked any more; the outlined one is filled again.
  void ForgetPickedCamera();
  // The AT panel's fields of the picked camera, path first.
  std::array<QLineEdit*, 8> PickedCameraFields() const;

  // nimbrel_results.cc: the one bounding-box update behind the six spin
  // boxes; bound 0 X minimum, 1 X maximum, 2 Y minimum, 3 Y maximum,
  // 4 Z minimum, 5 Z maximum.
  void UpdateBoxBound(int bound, double value);
  // The boxes and the spin boxes as `boxes` (what the bounding-box file
  // holds) give them.
  void ShowBoxes(const std::vector<BoundingBox>& boxes);
  // The spin boxes and their limits as box `index` of boxList_ gives them,
  // at 0 where it has none.
  void ShowBoxOfModel(int index);
  // Reads the bounding-box file of reconstruction `recon_number` into
  // `boxes` (ReadShownFile): false when it is missing (`missing`, with
  // `error` empty) or cannot be read (`error` naming it).
  bool ReadBoxFileNow(int recon_number, std::vector<BoundingBox>* boxes,
                      bool* missing, QString* error);
  // The six spin boxes of the bounding-box panel by bound.
  std::array<QDoubleSpinBox*, kBoxBoundCount> BoxSpinBoxes() const;
  // Hands the photo table and the match data to the picture widgets.
  void SetUpPictureWidgets();
  // Fills the photo table from 工程.xml (negative number) or 工程%d.xml, or
  // empties it when the file cannot be read.
  void ShowPhotoSet(int recon_number);
  // Loads the AT tab: starts the read of the scene of sparseResultRecon_
  // and reads the cameras and images of each of its models.
  void LoadSparseResults();
  // The AT panel without models: no model to select, the box fields at 0.
  void EmptyAtPanel();
  // Both result panels as a window without a project shows them.
  void EmptyResultPanels();
  // The run page without a run: no progress, status or time.
  void EmptyRunPage();
  // Keeps the run page as the job that just ended left it, as the page of
  // the job's reconstruction.
  void KeepRunPageOfJob();
  // Shows the run page of reconstruction `recon_number` as its last run of
  // this session left it; empty when it had none.
  void ShowRunPageOf(int recon_number);

  // nimbrel_project.cc: opens (1) the project of projectFilePath_ or sets
  // up a new one there (0); true when the project was loaded.
  bool LoadProject(int open);
  // Reads the folder's 工程.prj as ReadProjectFile does (ReadShownFile).
  bool ReadProjectTree(std::vector<ProjectTreeEntry>* entries, QString* error);
  // Saves the outcomes that ResolveUnseenRuns gave (`resolved`, from
  // `stored`) in 工程.prj as it is now: each reconstruction that still has
  // the steps stored at the open.
  void SaveResolvedRuns(const std::vector<ProjectTreeEntry>& stored,
                        const std::vector<ProjectTreeEntry>& resolved);
  // Opens the project file `path`; a failed open keeps the project state.
  void OpenProjectFile(const QString& path);
  // Makes `change` in the window's default folder and recent projects and
  // in Config.txt as it is now (EditShownFile), the window then taking
  // those that the file holds; false, after telling the user, when it
  // cannot be saved.
  bool SaveConfigChange(const std::function<void(AppConfig* config)>& change);
  // Saves `path` with `write` (false when it failed, `save` saying why and
  // how) and returns whether it succeeded. A file saved in place (its folder
  // takes no new file) is said in the log pane, once per file. A failed save
  // is told to the user with the reason, what became of the file that was
  // there, and `consequence`, what the failure stopped (empty: nothing), and
  // added to the log pane every time. Without a consequence, and when the
  // file is as it was, the box comes once until the file is saved again, so
  // that a full disk does not raise a box at every status record of a run;
  // a file the failed save changed is always shown.
  bool CheckSave(const QString& path,
                 const std::function<bool(FileSave* save)>& write,
                 const QString& consequence = QString());
  // How CheckSave tells a save of `path` that succeeded (`saved`) or not;
  // `was_there`: a file was there before it.
  // A failed save of an edit the user made (`by_user`) is shown every time.
  void TellSaveOutcome(const QString& path, const FileSave& save, bool saved,
                       bool was_there, const QString& consequence,
                       bool by_user = false);
  // nimbrel_photos.cc: the group combo boxes from the photo table.
  void RebuildGroups();
  // The paths of the photographs selected in the photo table, in the order
  // of their selection.
  QStringList SelectedPhotoPaths() const;
  // Selects the rows of the photo table whose path is one of `paths`, in
  // that order.
  void SelectPhotoRows(const QStringList& paths);
  // Adds the photographs of `paths` to the photo set that the engine input
  // file holds, puts them into groups and sorts it (EditPhotoSet).
  void ImportPhotos(const QStringList& paths);
  // The folder in which the photo dialogs open.
  QString PhotoDialogFolder() const;

  // nimbrel_tree.cc: the project tree and its file. Step items keep their
  // values under the roles kStepRoleBase + k.
  // Writes `tree` as the 工程.prj of a new project; a failure is told with
  // `consequence`, what it stopped (CheckSave).
  bool WriteProjectFile(const std::vector<ProjectTreeEntry>& tree,
                        const QString& consequence);
  // Saves the steps that the tree shows for reconstruction `item` in
  // 工程.prj as it is now (EditProjectFile); what the save made of the file
  // is returned.
  FileEditResult SaveReconSteps(const QTreeWidgetItem* item);
  // Replaces the step items of a top-level item.
  void ReadStepItems(const std::vector<StepItem>& steps, QTreeWidgetItem* item);
  std::vector<StepItem> StepItemsOf(const QTreeWidgetItem* item) const;
  // The AT and dense step updates on a reconstruction item, from
  // sfmStepSettings_ and mvsStepSettings_; phases as the core's.
  void UpdateSfmSteps(QTreeWidgetItem* item, int phase, int model_count,
                      int status);
  void UpdateMvsSteps(QTreeWidgetItem* item, int phase, int a, int b);
  // Enables the AT, dense and cancel buttons from the current tree item.
  void UpdateProductButtons();
  // Where the user selected a reconstruction, the tree shows the steps
  // 工程.prj holds now (ShowProjectTreeNow): another window's run may have
  // ended since the window read it.
  void ShowSelectedReconNow();
  // The number of a top-level item ("重建12" gives 12; the photo root 0).
  int ReconNumberOfItem(const QTreeWidgetItem* item) const;
  // The folder of the open project (the parent of projectFilePath_).
  QString ProjectFolder() const;

  // nimbrel_input_file.cc: the engine input file and the photo table.
  // The engine input file that the photo table shows: 工程%d.xml of the
  // selected reconstruction (currentRecon_ > 0), else 工程.xml; and the
  // number of its reconstruction (negative: the project's 工程.xml).
  QString PhotoTableFilePath() const;
  int PhotoTableReconNumber() const;
  // Fills the photo table from 工程.xml (negative number) or 工程%d.xml
  // (ReadShownFile); a file that is missing or cannot be read leaves the
  // table as it is (false), `error` (when given) naming one that cannot
  // be read with the reason.
  bool ReadEngineInputFile(int recon_number, QString* error = nullptr);
  // Only the user-focal column stays editable.
  void LockPhotoTableColumns();
  // The display texts of the photo table, row by row.
  std::vector<PhotoRow> PhotoTableRows() const;
  void AppendPhotoRow(const PhotoRow& row);

  // nimbrel_jobs.cc: starting jobs and showing them (EngineJob runs them).
  // The top-level item of the current tree item (the first top-level item
  // when none is current); null without a project.
  QTreeWidgetItem* SelectedReconItem() const;
  // The running job's reconstruction item (null when it is gone).
  QTreeWidgetItem* JobReconItem() const;
  // The queues of a job about to start; null, after telling the user, when
  // they cannot be created.
  std::unique_ptr<BoostComm> CreateJobQueues();
  void LockWindowForJob(const char* log_line);
  // Adds a line to the log pane and scrolls to it.
  void AddLogLine(const QString& line);
  // Shows the message and writes it to the log pane.
  void TellAndLog(const QString& message);
  // Whether reconstruction `number` may be deleted or run again, decided on
  // the steps 工程.prj holds now (`stored`, which the tree then shows) and
  // on the project folder's lock: not while an engine holds the folder,
  // nor when the file cannot be read or no longer holds it (told to the
  // user); where a step is stored running and the lock cannot tell, the
  // user is asked.
  bool StoredReconFreeOfEngine(int number, ReconAction action,
                               std::vector<StepItem>* stored);
  // Saves the steps `steps` of a run in 工程.prj as it is now: a new
  // reconstruction, numbered from the file and the folder (`number` then
  // says which), or reconstruction `number`, as long as it still has the
  // steps `stored` that its checks saw and (with `probe_folder`) no engine
  // holds the folder. False, after telling the user, when the run must not
  // start.
  bool ClaimRecon(bool new_recon, const std::vector<StepItem>& stored,
                  const std::vector<StepItem>& steps, bool probe_folder,
                  int* number);
  // Whether `tree`, 工程.prj as an edit reads it, still holds reconstruction
  // `number` with the steps `decided` on which an action was decided (else
  // `changed` says why), and (with `probe_folder`) no engine holds the
  // folder; false with why otherwise.
  bool ReconStillFree(const std::vector<ProjectTreeEntry>& tree, int number,
                      const std::vector<StepItem>& decided, ReconAction action,
                      const QString& changed, bool probe_folder, QString* why);
  // Removes reconstruction `number` from 工程.prj, as long as it still has
  // the steps `stored` that the checks saw and no engine holds the folder;
  // false, after telling the user, when it must stay.
  bool ClaimDelete(int number, const std::vector<StepItem>& stored);
  // Undoes ClaimRecon for a run that did not start, unless the
  // reconstruction was changed since.
  void ReleaseClaim(bool new_recon, int number,
                    const std::vector<StepItem>& stored,
                    const std::vector<StepItem>& steps);
  // Saves the steps of the job's reconstruction (SaveReconSteps); whether
  // they were saved.
  bool SaveJobReconSteps();
  // Takes the project folder's lock for a dense run of reconstruction
  // `recon_number` (DecideDenseRunLock); false, after telling the user, when
  // the run must not start. `lock` stays null where the file system has no
  // locks.
  bool LockFolderForDenseRun(int recon_number,
                             std::unique_ptr<ProjectFolderLock>* lock);
  // Whether Dovrel lies in the program folder; tells the user when not.
  bool DenseProgramInstalled();
  // Whether the project folder takes new files, as a run's results need;
  // tells the user when not.
  bool ProjectFolderWritable();
  // Appends the start line of the run of `tokens` to its log file at
  // `path` (made when missing), with the steps the reconstruction has
  // before the run; tells the user when it cannot be written.
  bool RunLogStarted(const QString& path,
                     const std::vector<std::string>& tokens,
                     const std::vector<StepItem>& steps_before);
  // Whether the photo table, or else the project's 工程.xml read into it
  // now, holds the photographs a new reconstruction needs; tells the user
  // when not, naming the file when it cannot be read.
  bool ProjectPhotoSetTakesNewRecon();
  // Gives a new reconstruction `recon_number` its engine input file, a copy
  // of the project's 工程.xml; false, after telling the user, when it
  // cannot be read or written.
  bool CopyProjectInputFile(int recon_number);
  // Enables or disables what a job must not change while it runs.
  void SetJobControlsLocked(bool locked);
  // Starts the job of `options` (the program named by its file name in the
  // program folder) on `comm`; `folder_lock` goes to the program (see
  // EngineJob).
  void StartJob(std::unique_ptr<BoostComm> comm, EngineJobOptions options,
                std::unique_ptr<ProjectFolderLock> folder_lock = nullptr);
  // What the window shows of the running job: a record's text, progress and
  // steps; the time; and its outcome, after which the window has no job.
  void ShowJobRecord(const StatusEffect& effect);
  void ShowJobTime(qint64 elapsed_ms);
  void ShowJobOutcome(const JobOutcome& outcome);
  // Adds the end line to the run's log when 工程.prj could not be saved
  // with the run's outcome (RunEndLine), with the steps the window shows
  // now (RunStepsAfterLine); a log that takes no line is said in the log
  // pane.
  void KeepUnsavedRunEnd(const QString& log_path, const JobOutcome& outcome);
  // The steps of the job's reconstruction as `outcome` leaves them.
  void ApplyJobOutcomeSteps(const JobOutcome& outcome,
                            const EngineJobOptions& job, QTreeWidgetItem* item);
  // Gives each reconstruction of a project being opened whose steps are
  // stored running the outcome its run left (UnseenRun), with the log
  // pane's lines of what was found in `lines`; whether a step changed.
  bool ResolveUnseenRuns(std::vector<ProjectTreeEntry>* entries,
                         QStringList* lines);

  // nimbrel_edits.cc: the edits of the files the window writes whole, each
  // made on what the file holds at that moment (gui/core/file_edit.h), and
  // what the window shows of them then.
  // Reads the file at `path` for the window to show, remembering what it
  // saw of it for the next edit (seenFiles_): false when it is missing
  // (`missing`) or cannot be read (`error` naming it with the reason).
  bool ReadShownFile(const QString& path, QByteArray* bytes, bool* missing,
                     QString* error);
  // Edits the file at `path` by `step` and tells how it went
  // (TellEditOutcome). Inside the wait for another edit the edit is
  // refused, with words.
  FileEditReport EditShownFile(const QString& path, const EditStepOf& step,
                               const QString& consequence, bool by_user);
  // nimbrel_edit_wait.cc: makes the edit of the file at `path` by `step` on
  // its own thread (editWait_), the window's thread waiting in an event
  // loop: a dialog shows a long wait and offers to cancel it, and the
  // running job's records are held meanwhile. `seen` as EditFile takes it.
  FileEditReport WaitForEdit(const QString& path, const EditStepOf& step,
                             const SeenFile* seen);
  // After an edit: the window closes when a close came during its wait.
  void CloseIfAskedDuringEdit();
  // A file changed by another program since the window read it is said in
  // the log pane; a file that cannot be read, or a change that no longer
  // applies, in a message box and the log pane, with `consequence` (else
  // "这次修改没有保存。"); the box comes once until the file is saved again
  // unless the user made the edit (`by_user`) or `consequence` says what
  // the refusal stopped. A failed save is told as CheckSave tells it.
  void TellEditOutcome(const QString& path, const FileEditReport& report,
                       const QString& consequence, bool by_user);
  using ProjectTreeChange =
      std::function<bool(std::vector<ProjectTreeEntry>* tree, QString* why)>;
  // Edits 工程.prj by `change` (false with why: it no longer applies),
  // after which the tree shows what the file holds; where the file cannot
  // be read or the save failed, the tree stays as it was.
  FileEditResult EditProjectFile(const ProjectTreeChange& change,
                                 const QString& consequence = QString(),
                                 bool by_user = false);
  // Reads 工程.prj as it is now into `entries`, the tree then showing it;
  // false, after telling the user with `consequence`, when it cannot be
  // read.
  bool ReadProjectTreeNow(std::vector<ProjectTreeEntry>* entries,
                          const QString& consequence);
  // Reads 工程.prj as it is now into `entries`, the tree then showing it,
  // and says in the log pane when another program changed it since the
  // window read it; false with `error` when it cannot be read.
  bool ShowProjectTreeNow(std::vector<ProjectTreeEntry>* entries,
                          QString* error);
  // The top-level item of reconstruction `number`; null when none.
  QTreeWidgetItem* ReconItemOfNumber(int number) const;
  // Shows the reconstructions of `entries` in the tree, in their order:
  // items that stay keep their identity and selection, currentRecon_ its
  // reconstruction (-1 when it is gone).
  void ShowProjectTree(const std::vector<ProjectTreeEntry>& entries);
  using PhotoSetChange =
      std::function<bool(std::vector<PhotoRow>* rows, QString* why)>;
  // Whether reconstruction `number` (0 or less: none), whose files the
  // window shows, is one that 工程.prj no longer holds: then, after telling
  // the user (with `consequence`; empty: the edit was not saved), the tree
  // shows the file. A 工程.prj that cannot be read says nothing of it.
  bool ShownReconGone(int number, const QString& consequence);
  // ShownReconGone of the reconstruction whose photo set the photo table
  // shows.
  bool PhotoSetReconGone(const QString& consequence);
  // Edits the photo table's engine input file by `change`, after which the
  // photo table and the group boxes show what the file holds, the
  // photographs of `selected_paths` selected; where the file cannot be
  // read, the table stays as it was. Whether it was saved.
  bool EditPhotoSet(const PhotoSetChange& change,
                    const QStringList& selected_paths,
                    const QString& consequence = QString());
  // Shows `rows` in the photo table: cell by cell where it holds the same
  // photographs in the same order, else anew (true).
  bool ShowPhotoRows(const std::vector<PhotoRow>& rows);
  // The items of the add box.
  QStringList AddBoxTexts() const;

  // Where the window lives.
  QString configFolder_;
  QString programFolder_;
  std::unique_ptr<UserDialogs> ownDialogs_;
  UserDialogs* dialogs_ = nullptr;

  // Application-wide values.
  bool diagnosticMode_ = false;
  // Full path of the open project's project file; empty while none is open.
  QString projectFilePath_;
  // Default folder for new projects.
  QString defaultRootDir_;

  ATSettingDialog atSettingDialog_;
  // The settings that the next AT and dense step updates record; the run
  // starts set them from their settings dialogs.
  SfmStepSettings sfmStepSettings_;
  MvsStepSettings mvsStepSettings_;
  MVSSettingDialog mvsSettingDialog_;
  // The selected top-level item of the project tree; while a job runs, the
  // job's reconstruction.
  int currentRecon_ = -1;
  // What the jobs take from the setup.
  StatusQueueNames jobQueues_;
  bool lockJobQueues_ = true;
  int jobPollIntervalMs_ = 1000;
  int jobStopWaitMs_ = 5000;
  // How an edit of a file is made (NimbrelSetup::edit_file), and the wait
  // for it; set while the window closes once the edit that waits has ended.
  EditFileFunction editFile_;
  int editWaitShownAfterMs_ = 500;
  FileEditWait editWait_;
  bool closeAfterEdit_ = false;
  // The running job; null while none runs. The job that ended last stays
  // until the next one starts (ShowJobOutcome).
  std::unique_ptr<EngineJob> job_;
  std::unique_ptr<EngineJob> endedJob_;
  // What the result tabs show (-1: nothing yet).
  int sparseResultRecon_ = -1;
  int resultModelCount_ = 0;
  int denseResultRecon_ = -1;
  int denseResultFormat_ = -1;
  QStandardItemModel* matchModel_ = nullptr;
  QStandardItemModel* photoModel_ = nullptr;
  std::map<int, GroupCamera> groupCameras_;
  QString lastPhotoFolder_;
  // Set while UpdateUserFocal copies a focal length to the rows of a group,
  // whose own change notifications then change nothing further.
  bool updatingUserFocal_ = false;
  // Recent project-file paths as UTF-8, oldest first.
  std::vector<std::string> recentProjects_;
  // The run page of each reconstruction (by number) that ran in this
  // session, as its last run left it.
  struct RunPage {
    int progress = 0;
    QString status;
    QString time;
  };
  std::map<int, RunPage> runPages_;
  // The files whose last save failed, with the reason told to the user.
  std::map<QString, QString> failedSaves_;
  // The files said in the log pane to be saved in place.
  std::set<QString> filesSavedInPlace_;
  // What the window last read of or wrote to each file it edits: an edit
  // that finds something else says that another program changed the file.
  std::map<QString, SeenFile> seenFiles_;
  CSceneWidget* sfmView_ = nullptr;
  CSceneWidget* mvsView_ = nullptr;
  QWidget* sfmPanel_ = nullptr;
  QWidget* mvsPanel_ = nullptr;
  Ui::QWidget_1 sfmPanelUi_;
  Ui::QWidget_2 mvsPanelUi_;
  // The top-level tree item on which the context menu was last opened.
  QTreeWidgetItem* contextItem_ = nullptr;
  SceneViewer sfmViewer_;
  SceneViewer mvsViewer_;
  // The reads of the files the two views show, and the bars above the
  // views that show them.
  SceneReadJob sfmRead_;
  SceneReadJob mvsRead_;
  SceneReadBar* sfmReadBar_ = nullptr;
  SceneReadBar* mvsReadBar_ = nullptr;
  // While the AT view reads the scene of reconstruction sparseReadRecon_:
  // the files of its models that could not be read, named in one message
  // with the scene once its read ended.
  int sparseReadRecon_ = -1;
  QStringList sparseUnread_;
  int sparseViewStale_ = 0;
  int denseViewStale_ = 0;
  // Set while a bounding box is copied into the spin boxes.
  int boxLoading_ = 0;
  // Image picked in the AT 3D view, -1 for none.
  int pickedImage_ = -1;
  // The camera geode drawn as a wire frame for pickedImage_.
  osg::ref_ptr<osg::Node> pickedNode_;
  // The reconstruction shown in the AT result tab: per model its cameras and
  // images, and its bounding box (box k belongs to model k).
  std::vector<ResultModel> modelList_;
  std::vector<BoundingBox> boxList_;
  // The match view's data (DisplayMatch): the pairs of MatchedResult%d.txt,
  // the keypoints of kp%d.txt, the matrices of F%d.txt and the photograph of
  // each image index.
  std::vector<MatchPair> matchPairs_;
  std::vector<FeatureKeypoints> matchKeypoints_;
  FundamentalStore matchStore_;
  std::vector<QString> matchPhotoPaths_;
  Ui::NimbrelClass ui_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_NIMBREL_H_
