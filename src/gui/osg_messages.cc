/*
 * Lowers OpenSceneGraph's notify level to fatal unless the environment sets one.
 */
#include "gui/osg_messages.h"

#include <cstdlib>
#include <osg/Notify>

namespace zephal {

void KeepOsgToFatalMessages() {
  if (std::getenv("OSG_NOTIFY_LEVEL") != nullptr) return;
  osg::setNotifyLevel(osg::FATAL);
}

}  // namespace zephal
