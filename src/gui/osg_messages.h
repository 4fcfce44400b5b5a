#ifndef ZEPHAL_GUI_OSG_MESSAGES_H_
#define ZEPHAL_GUI_OSG_MESSAGES_H_

// OpenSceneGraph's messages in the desktop's process. Every message of
// OpenSceneGraph (osg::notify) is written into one stream of the process,
// which its threads share without a lock: two of them writing at once, as
// the database pagers of the two 3D views do when each names a later file it
// could not read (at every frame, for as long as the file is asked for),
// write into the same buffer together. A notify handler of our own cannot
// help: the handler gets the message only after it was written there. The
// window tells what a later read refused or could not read itself, once per
// file (gui/scene_read/window/later_reads.h).

namespace zephal {

// Keeps OpenSceneGraph to its fatal messages (the pager's are warnings),
// unless OSG_NOTIFY_LEVEL chooses a level: a developer who asks for more
// takes the shared stream as it is. Call it before the first thread of
// OpenSceneGraph starts.
void KeepOsgToFatalMessages();

}  // namespace zephal

#endif  // ZEPHAL_GUI_OSG_MESSAGES_H_
