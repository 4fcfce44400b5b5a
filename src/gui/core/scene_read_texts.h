#ifndef ZEPHAL_GUI_CORE_SCENE_READ_TEXTS_H_
#define ZEPHAL_GUI_CORE_SCENE_READ_TEXTS_H_

// What the 3D views say about the file they read: the line above a view
// while it reads (the file, and how long the read has taken once it is a
// long one), the button that cancels the read, and the log pane's lines of
// a cancelled read, of what a file holds that the views leave out and of a
// file a paged scene names that they do not load.

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace zephal {

// The button beside a view that reads.
extern const char kCancelSceneReadText[];

// From how long a read has taken on, the line shows the time.
constexpr int64_t kSceneReadTimeShownFromMs = 1000;

// "正在读取“<path>”…", with the whole seconds the read has taken (minutes
// and seconds from one minute on) once it has taken
// kSceneReadTimeShownFromMs.
QString SceneReadingText(const QString& path, int64_t elapsed_ms);

// The log pane's line when the user cancelled the read of `path`: the view
// stays empty.
QString SceneReadCancelledText(const QString& path);

// The log pane's line for the kinds of content of `path` (each a short
// phrase) that the views do not draw and left out; empty for none.
QString SceneLeftOutText(const QString& path,
                         const std::vector<std::string>& left_out);

// The log pane's line for a file that a paged scene names below one of its
// nodes and that the view did not load: one of the files above that node
// (`above_itself`: the scene would nest without end), or one that would
// nest the scene's nodes deeper than `deepest` levels.
QString PagedFileNotLoadedText(const QString& path, bool above_itself,
                               int deepest);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_SCENE_READ_TEXTS_H_
